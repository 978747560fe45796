/*
 * Turns the reason an update ended into one sentence for the user. The constructor stores the case
 * and its detail unchanged; userMessage picks the sentence and adds the detail only where the
 * sentence has a place for it.
 */
#include "updates/model/UpdateError.h"

namespace vantrel {

namespace {

// Qt's and the engine's texts end their own sentences; ours ends it once.
QString withoutFinalStop(QString text)
{
    // Spaces go first, since a blank after the final stop would hide it from the loop: "Host not
    // found. " becomes "Host not found". The loop also removes an ellipsis made of three stops.
    text = text.trimmed();
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

} // namespace

UpdateError::UpdateError(Case which, QString detail)
    : m_case(which)
    , m_detail(std::move(detail))
{ }

// Cases whose sentence has no place for the detail drop it here; callers that want it use
// detail(). For example, unreachable with "Connection refused." ends in "could not be reached:
// Connection refused." with a single stop.
QString UpdateError::userMessage() const
{
    switch (m_case) {
    case Case::unreachable:
        return QStringLiteral("The update server could not be reached: %1.")
            .arg(withoutFinalStop(m_detail));
    case Case::untrustedCertificate:
        return QStringLiteral("The update server\u2019s certificate could not be verified: %1.")
            .arg(withoutFinalStop(m_detail));
    case Case::unreadableAnswer:
        return QStringLiteral(
            "The update server sent an answer that is too large or cannot be read.");
    case Case::insecureRedirect:
        return QStringLiteral("The update server redirected to an address that is not secure.");
    case Case::wrongSize:
        return QStringLiteral("The download is not the announced size.");
    case Case::notSigned:
        return QStringLiteral("The download is not signed by the maker of Vantrel.");
    case Case::unsafeArchive:
        return QStringLiteral("The download contains items that cannot be unpacked safely.");
    case Case::notNewer:
        return QStringLiteral("The download is not newer than this copy of Vantrel.");
    case Case::notInstalled:
        return QStringLiteral(
            "This copy of Vantrel was not installed by its installer and cannot update itself.");
    case Case::notPutInPlace:
        return QStringLiteral("The new version could not be put in place: %1.")
            .arg(withoutFinalStop(m_detail));
    case Case::notStored:
        return QStringLiteral("The download could not be stored: %1.")
            .arg(withoutFinalStop(m_detail));
    case Case::stalled:
        return QStringLiteral("The update server stopped answering.");
    case Case::notOwner:
        // An empty detail has its own sentence, which avoids empty parentheses. The detail is an
        // account name inside the sentence, so it is inserted as it stands, without removing
        // stops.
        if (m_detail.isEmpty())
            return QStringLiteral("Only the account that owns this copy of Vantrel can update it.");
        return QStringLiteral("Only the account that owns this copy of Vantrel (%1) can update it.")
            .arg(m_detail);
    }
    // The switch has no default, so compilers can warn when a new case lacks a sentence. This line
    // is reached only by a value outside the enumeration.
    return {};
}

} // namespace vantrel
