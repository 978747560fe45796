/*
 * Keeps a window's map from document to tab identity in step with its document list, looks tabs up
 * in it, and converts the window to and from JSON. Reading takes the map as stored, so a document
 * may have no tab until normalizeTabIDs has run.
 */
#include "records/RecoveryWindow.h"

#include "records/RecordCoding.h"

#include <QSet>

namespace vantrel {

void RecoveryWindow::normalizeTabIDs()
{
    // An absent map starts out empty and is present afterwards, even for a window without
    // documents.
    QMap<QUuid, QUuid> tabs = tabIDs.value_or(QMap<QUuid, QUuid>());
    for (const QUuid &document : std::as_const(documents)) {
        // Inserting only when missing keeps existing identities and handles repeats: for documents
        // A, A, B with a tab stored for B, one new identity is made, for A.
        if (!tabs.contains(document))
            tabs.insert(document, QUuid::createUuid());
    }
    const QSet<QUuid> present(documents.cbegin(), documents.cend());
    // erase already returns the entry after the removed one, so the loop header must not advance
    // the iterator itself.
    for (auto it = tabs.begin(); it != tabs.end();)
        it = present.contains(it.key()) ? std::next(it) : tabs.erase(it);
    tabIDs = std::move(tabs);
}

std::optional<QUuid> windowTabID(const RecoveryWindow &window, const QUuid &documentID)
{
    if (!window.tabIDs)
        return std::nullopt;
    const auto it = window.tabIDs->constFind(documentID);
    if (it == window.tabIDs->constEnd())
        return std::nullopt;
    return QUuid(*it);
}

JsonValue toJson(const RecoveryWindow &window)
{
    JsonObjectWriter writer;
    writer.set("id", window.id)
        .set("documents", window.documents)
        .set("selected", window.selected)
        .set("isOpen", window.isOpen)
        .set("editorStates", window.editorStates)
        .set("sessionID", window.sessionID)
        .set("tabIDs", window.tabIDs)
        .set("placement", window.placement)
        .set("presentation", window.presentation)
        .set("searchViewID", window.searchViewID);
    return writer.take();
}

RecoveryWindow fromJson(const JsonValue &value, JsonTag<RecoveryWindow>)
{
    const JsonObjectReader reader(value, "RecoveryWindow");
    RecoveryWindow window;
    window.id = reader.required<QUuid>("id");
    window.documents = reader.required<QList<QUuid>>("documents");
    window.selected = reader.optional<QUuid>("selected");
    window.isOpen = reader.required<bool>("isOpen");
    // Both maps keyed by identifier are read from a flat array, hence the explicit decoder: two
    // documents take four elements.
    window.editorStates = reader.optional("editorStates",
        [](const JsonValue &map) { return record_coding::decodeUuidMap<EditorViewState>(map); });
    window.sessionID = reader.optional<QUuid>("sessionID");
    window.tabIDs = reader.optional(
        "tabIDs", [](const JsonValue &map) { return record_coding::decodeUuidMap<QUuid>(map); });
    window.placement = reader.optional<WindowPlacement>("placement");
    window.presentation = reader.optional<WindowPresentation>("presentation");
    window.searchViewID = reader.optional<QUuid>("searchViewID");
    return window;
}

} // namespace vantrel
