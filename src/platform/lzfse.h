#pragma once

// LZFSE compression of stored and synced content: our own codec for the
// published LZFSE stream format (raw, LZVN and LZFSE blocks), so bodies
// written by any conforming implementation stay readable and ours are
// readable by theirs.

#include "platform/VantrelError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vantrel::lzfse {

// Decompression failure: the input is not a well-formed LZFSE stream, or it
// would decode to more bytes than the caller allows.
class LzfseError : public VantrelError
{
public:
    enum class Kind { Malformed, OutputTooLarge };

    LzfseError(Kind kind, QString detail)
        : m_kind(kind)
        , m_detail(std::move(detail))
    { }

    Kind kind() const { return m_kind; }
    // Technical reason, for logs and tests.
    QString detail() const { return m_detail; }

    QString userMessage() const override
    {
        return m_kind == Kind::OutputTooLarge
            ? QStringLiteral("Compressed content is larger than expected (%1).").arg(m_detail)
            : QStringLiteral("Compressed content is damaged (%1).").arg(m_detail);
    }

private:
    Kind m_kind;
    QString m_detail;
};

// Compresses `input` into one complete LZFSE stream (ending with the
// end-of-stream block). Never fails; input that does not compress is stored
// in raw blocks.
QByteArray compress(QByteArrayView input);

// Decodes one complete LZFSE stream. Throws LzfseError when the stream is
// malformed (bytes after its end-of-stream block are ignored) or when it would
// produce more than `maxOutput` bytes.
QByteArray decompress(QByteArrayView input, qsizetype maxOutput);

} // namespace vantrel::lzfse
