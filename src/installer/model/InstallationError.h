#pragma once

#include "platform/VantrelError.h"

#include <QString>

namespace vantrel {

// The installer's failure: one sentence per case for the user. `detail` says
// which entry or which check failed, for standard error and the payload
// tool; it never reaches the user's sentence.
class InstallationError : public VantrelError
{
public:
    enum class Case {
        // The installation was rolled back only in part: the copy installed
        // before stays as "Previous" inside the kept staging folder.
        rollback,
        unsafePath,
        unrelatedApp,
        invalidSignature,
        locationUnavailable,
    };

    explicit InstallationError(Case which, QString detail = {});
    // A rollback that kept the staging folder `keptFolder`.
    static InstallationError rollback(QString keptFolder, QString detail = {});

    Case which() const { return m_case; }
    // With `rollback`: the staging folder that holds the previous copy.
    const QString &keptFolder() const { return m_keptFolder; }
    const QString &detail() const { return m_detail; }

    QString userMessage() const override;

private:
    Case m_case;
    QString m_keptFolder;
    QString m_detail;
};

} // namespace vantrel
