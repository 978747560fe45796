/*
 * Carries a failed installation's case with its diagnostic detail, and turns the case into the
 * sentence shown to the user.
 */
#include "installer/model/InstallationError.h"

namespace vantrel {

InstallationError::InstallationError(Case which, QString detail)
    : m_case(which)
    , m_detail(std::move(detail))
{ }

// The one place that sets the kept folder; an error built through the constructor leaves it empty,
// even with the rollback case.
InstallationError InstallationError::rollback(QString keptFolder, QString detail)
{
    InstallationError error(Case::rollback, std::move(detail));
    error.m_keptFolder = std::move(keptFolder);
    return error;
}

QString InstallationError::userMessage() const
{
    // The switch has no default, so a compiler can warn when a new case lacks its sentence. The
    // support address and download host macros must expand to string literals.
    switch (m_case) {
    case Case::rollback:
        return QStringLiteral("Installation could not finish. The previous copy has been preserved "
                              "in a backup folder beside Vantrel. Contact ")
            + QStringLiteral(VANTREL_SUPPORT_ADDRESS) + QStringLiteral(" for help.");
    case Case::unsafePath:
        return QStringLiteral("This location can\u2019t be used safely. Choose /opt or your "
                              "personal ~/.local/opt folder.");
    case Case::unrelatedApp:
        return QStringLiteral("Another item named vantrel is already here. It has been left "
                              "untouched. Choose a different folder.");
    case Case::invalidSignature:
        return QStringLiteral("This copy of Vantrel could not be verified. Download a fresh copy "
                              "from ")
            + QStringLiteral(VANTREL_DOWNLOAD_HOST) + u'.';
    case Case::locationUnavailable:
        return QStringLiteral("This folder isn\u2019t writable. Choose your personal ~/.local/opt "
                              "folder; no administrator password is needed.");
    }
    // Reached only with a value outside the enumeration.
    return {};
}

} // namespace vantrel
