/*
 * Turns the states of storing, the original file and sync into the words shown for a document.
 * of() condenses them into one label with an optional detail, going from the most urgent state to
 * the calmest and returning at the first that applies. The other functions word the states
 * separately, so accessibleName() can still tell all three when of() names just one.
 */
#include "history/DocumentSafetyStatus.h"

#include "registry/RecoveryBuffer.h"

#include <QCoreApplication>

namespace vantrel {

DocumentSafetyStatus DocumentSafetyStatus::of(
    const RecoveryBuffer &buffer, DocumentCloudState cloud)
{
    const DocumentRetention retention = buffer.retention();
    const bool hasFile = buffer.record().externalPath.has_value();
    const OriginalFileAvailability availability = buffer.originalAvailability();

    // Warnings, the most urgent first: text not stored wins over everything.
    if (retention == DocumentRetention::failed)
        return {QStringLiteral("Not stored"), QStringLiteral("Keep open"), true};
    // Availability counts only for a document that has a file. A changed file comes before sync:
    // together with a sync conflict the label is "File changed".
    if (hasFile && availability == OriginalFileAvailability::changed)
        return {QStringLiteral("File changed"), QStringLiteral("Review original"), true};
    if (hasFile && availability == OriginalFileAvailability::unavailable)
        return {QStringLiteral("File unavailable"), QStringLiteral("Text kept here"), true};
    // This first pass picks out the sync states that need the user; the remaining ones fall
    // through and are worded as a detail further down.
    switch (cloud) {
    case DocumentCloudState::conflict:
        return {QStringLiteral("Sync conflict"), QStringLiteral("Review versions"), true};
    case DocumentCloudState::paused:
        return {QStringLiteral("Sync paused"), std::nullopt, true};
    case DocumentCloudState::failed:
        return {QStringLiteral("Sync needs attention"), std::nullopt, true};
    default:
        break;
    }
    // Tested after the warnings, so a sync conflict stays visible while text is being stored.
    // DocumentSafetyView keeps its room during this state, which returns here without a detail.
    if (retention == DocumentRetention::pending)
        return {QStringLiteral("Storing…"), std::nullopt, false};

    DocumentSafetyStatus status;
    if (!hasFile)
        status.label = QStringLiteral("Stored in Vantrel");
    else if (buffer.fileMatchesSavedVersion())
        status.label = QStringLiteral("File saved");
    else
        status.label = QStringLiteral("Unsaved file changes");
    // States not listed leave the detail unset, and longText() then gives the label alone. A saved
    // file that is synced reads "File saved · Sync up to date".
    switch (cloud) {
    case DocumentCloudState::excluded:
        status.detail = QStringLiteral("Sync excluded");
        break;
    case DocumentCloudState::pending:
        status.detail = QStringLiteral("Waiting to sync");
        break;
    case DocumentCloudState::synced:
        status.detail = QStringLiteral("Sync up to date");
        break;
    default:
        break;
    }
    return status;
}

QString DocumentSafetyStatus::longText() const
{
    return detail ? label + QStringLiteral(" · ") + *detail : label;
}

QString DocumentSafetyStatus::retentionText(DocumentRetention retention)
{
    switch (retention) {
    case DocumentRetention::pending:
        return QCoreApplication::translate("DocumentSafety", "Storing in Vantrel…");
    case DocumentRetention::stored:
        return QCoreApplication::translate("DocumentSafety", "Stored in Vantrel");
    case DocumentRetention::failed:
        // Leaves the switch for the failure text below, which a value outside the named ones would
        // also get instead of passing for stored.
        break;
    }
    return QCoreApplication::translate("DocumentSafety", "Not stored · keep this window open");
}

// The state's title is the sentence.
QString DocumentSafetyStatus::cloudText(DocumentCloudState cloud)
{
    return rawValue(cloud);
}

QString DocumentSafetyStatus::accessibleName(const RecoveryBuffer &buffer, DocumentCloudState cloud)
{
    // One arg() call with three texts fills the places in a single pass, so a "%1" inside one of
    // the texts is not replaced in turn.
    return QCoreApplication::translate("DocumentSafety", "Document safety: %1, %2, %3")
        .arg(retentionText(buffer.retention()), buffer.originalStatusText(), cloudText(cloud));
}

} // namespace vantrel
