#pragma once

#include "records/WindowPresentation.h"

#include "platform/JsonCoding.h"
#include "records/WindowPlacement.h"
#include "text/EditorViewState.h"

#include <QList>
#include <QMap>
#include <QUuid>

#include <optional>

namespace vantrel {

// One saved document window (a row of `windows`). A default-constructed
// record is a new window: a new identifier, no documents, open.
struct RecoveryWindow
{
    QUuid id = QUuid::createUuid();
    // One per tab, in the window's order.
    QList<QUuid> documents;
    std::optional<QUuid> selected;
    bool isOpen = true;
    // Per document, the editor's view state in this window.
    std::optional<QMap<QUuid, EditorViewState>> editorStates;
    std::optional<QUuid> sessionID;
    // Per document of the window, the identity of its tab.
    std::optional<QMap<QUuid, QUuid>> tabIDs;
    // The window's saved frame.
    std::optional<WindowPlacement> placement;
    std::optional<WindowPresentation> presentation;
    std::optional<QUuid> searchViewID;

    // Gives every document of the window exactly one tab identity: existing
    // ones are kept, missing ones made, those of documents no longer in the
    // window removed. A document listed twice shares one tab.
    void normalizeTabIDs();

    friend bool operator==(const RecoveryWindow &, const RecoveryWindow &) = default;
};

// The tab id of `documentID` in `window`, when the window's map has one.
std::optional<QUuid> windowTabID(const RecoveryWindow &window, const QUuid &documentID);

JsonValue toJson(const RecoveryWindow &window);
RecoveryWindow fromJson(const JsonValue &value, JsonTag<RecoveryWindow>);

} // namespace vantrel
