#pragma once

// Helpers that build the window and document records the library model's
// tests hold.

#include "library/model/ClosedVantrelItem.h"
#include "library/model/SessionCheckpoint.h"
#include "library/model/SessionLibrary.h"
#include "library/model/VantrelSession.h"
#include "library/model/WorkspaceMemberWindow.h"
#include "platform/Json.h"
#include "platform/Uuid.h"
#include "records/RecoveryDocument.h"
#include "records/RecoveryWindow.h"
#include "records/WindowPlacement.h"
#include "searchmodel/LiveSearchView.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel::test {

// Gives every listed document of `window` a tab id, keeping those it has.
inline RecoveryWindow &withTabs(RecoveryWindow &window)
{
    if (!window.tabIDs)
        window.tabIDs.emplace();
    for (const QUuid &document : std::as_const(window.documents)) {
        if (!window.tabIDs->contains(document))
            window.tabIDs->insert(document, newUuid());
    }
    return window;
}

inline QUuid tabOf(const RecoveryWindow &window, const QUuid &document)
{
    return window.tabIDs->value(document);
}

// A document record with the fields the library model reads of it.
inline RecoveryDocument documentRecord(const QUuid &id, const QString &title,
    const std::optional<QString> &externalPath, const std::optional<QString> &originPath)
{
    RecoveryDocument document;
    document.id = id;
    document.title = title;
    document.externalPath = externalPath;
    document.originPath = originPath;
    return document;
}

// A saved View with the fields the library model reads of it.
inline LiveSearchView savedView(const QUuid &id, const QString &name)
{
    LiveSearchView view;
    view.id = id;
    view.name = name;
    return view;
}

// A UTC moment from an ISO 8601 text.
inline QDateTime utc(const char *iso)
{
    QDateTime moment = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    return moment.toUTC();
}

// JSON text → value, and a value's object.
inline JsonValue json(const char *text)
{
    return parseJson(QByteArray(text));
}

} // namespace vantrel::test
