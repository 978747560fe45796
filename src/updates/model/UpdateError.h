#pragma once

#include "platform/VantrelError.h"

#include <QString>

namespace vantrel {

// Why a check, download or replacement ended: one sentence for the user.
// `detail` is Qt's or the engine's text where the sentence carries one, or
// which entry or check failed (for standard error only) where it does not.
class UpdateError : public VantrelError
{
public:
    enum class Case {
        unreachable,
        untrustedCertificate,
        unreadableAnswer,
        insecureRedirect,
        wrongSize,
        notSigned,
        unsafeArchive,
        notNewer,
        notInstalled,
        notPutInPlace,
        // The download cannot be written to the disk; `detail` says why.
        notStored,
        // The server sent nothing for the whole transfer timeout.
        stalled,
        // The copy's folder may be written only by another account, named
        // in `detail` (empty when unknown).
        notOwner,
    };

    explicit UpdateError(Case which, QString detail = {});

    Case which() const { return m_case; }
    const QString &detail() const { return m_detail; }
    QString userMessage() const override;

private:
    Case m_case;
    QString m_detail;
};

} // namespace vantrel
