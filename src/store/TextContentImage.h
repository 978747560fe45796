#pragma once

#include "platform/Sha256.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vantrel {

// The UTF-8 bytes of one text as the store cuts and addresses them (its
// content hash and the hashes of its 64 KiB slices), kept between commits of
// a document that is being edited. After an edit only the units from a
// boundary before the first change onwards are encoded again, and only the
// slices from the first changed byte onwards are hashed again; the content
// hash resumes from the hasher's state at that slice. Typing in a large
// document thus costs each commit in proportion to what follows the change,
// not to the whole text.
//
// Not thread-safe: one owner at a time (the store loop of one buffer).
class TextContentImage
{
public:
    // The units at which the image knows its byte offsets: a suffix may start
    // at a multiple of this that does not follow a high surrogate.
    static constexpr qsizetype unitStep = 4096;

    // The largest valid start of a suffix at or before `location` in `text`,
    // whose first `location` units are those of the image's text.
    template <typename Text> static qsizetype suffixStart(const Text &text, qsizetype location)
    {
        qsizetype start = location / unitStep * unitStep;
        while (start > 0 && text.at(start - 1).isHighSurrogate())
            start -= unitStep;
        return start;
    }

    // The empty text.
    TextContentImage();

    // Replaces the text's units from `from` on by `suffix`, `from` being a
    // `suffixStart` of a text whose first `from` units are the image's. False,
    // changing nothing, when the image does not reach that far or a failure
    // left it unusable. Throws the storage error of
    // RecoveryEncoding::checkStorable, changing nothing, for an unpaired
    // surrogate.
    bool replaceSuffix(qsizetype from, const QString &suffix);

    qsizetype units() const { return m_units; }
    const QByteArray &bytes() const { return m_bytes; }
    // sha256Hex of the bytes, and of each 64 KiB slice in order.
    const QString &contentHash() const { return m_contentHash; }
    const QStringList &chunkHashes() const { return m_chunkHashes; }
    // Bytes hashed since the image was made, for measurements and tests.
    qint64 hashedBytes() const { return m_hashedBytes; }

private:
    QByteArray m_bytes;
    qsizetype m_units = 0;
    // The byte offset of each unitStep-th unit; -1 where that unit follows a
    // high surrogate.
    std::vector<qsizetype> m_byteOffsets;
    QStringList m_chunkHashes;
    // The content hasher's state before each slice.
    std::vector<std::unique_ptr<Sha256>> m_sliceStates;
    QString m_contentHash;
    qint64 m_hashedBytes = 0;
    bool m_usable = true;
};

} // namespace vantrel
