#pragma once

// Small stand-ins for the store's window and document records and the search
// model's saved View, with just the fields the library model reads, so the
// model's templates can be tested on their own.

#include "library/model/ClosedVantrelItem.h"
#include "library/model/SessionCheckpoint.h"
#include "library/model/SessionLibrary.h"
#include "library/model/VantrelSession.h"
#include "library/model/WindowPlacement.h"
#include "library/model/WorkspaceMemberWindow.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel::test {

struct TestWindow
{
    QUuid id = newUuid();
    QList<QUuid> documents;
    std::optional<QUuid> selected;
    bool isOpen = true;
    std::optional<QUuid> sessionID;
    std::optional<QHash<QUuid, QUuid>> tabIDs;
    std::optional<WindowPlacement> placement;
    std::optional<QUuid> searchViewID;

    // Gives every listed document a tab id, as the store's normalisation does.
    TestWindow &withTabs()
    {
        tabIDs.emplace();
        for (const QUuid &document : documents) {
            if (!tabIDs->contains(document))
                tabIDs->insert(document, newUuid());
        }
        return *this;
    }

    QUuid tab(const QUuid &document) const { return tabIDs->value(document); }

    friend bool operator==(const TestWindow &, const TestWindow &) = default;
};

inline JsonValue toJson(const TestWindow &window)
{
    JsonObjectWriter writer;
    writer.set("id", window.id);
    writer.set("documents", window.documents);
    writer.set("selected", window.selected);
    writer.set("isOpen", window.isOpen);
    writer.set("sessionID", window.sessionID);
    writer.set("tabIDs", window.tabIDs);
    writer.set("placement", window.placement);
    writer.set("searchViewID", window.searchViewID);
    return writer.take();
}

inline TestWindow fromJson(const JsonValue &value, JsonTag<TestWindow>)
{
    const JsonObjectReader reader(value, "TestWindow");
    TestWindow window;
    window.id = reader.required<QUuid>("id");
    window.documents = reader.required<QList<QUuid>>("documents");
    window.selected = reader.optional<QUuid>("selected");
    window.isOpen = reader.required<bool>("isOpen");
    window.sessionID = reader.optional<QUuid>("sessionID");
    window.tabIDs = reader.optional<QHash<QUuid, QUuid>>("tabIDs");
    window.placement = reader.optional<WindowPlacement>("placement");
    window.searchViewID = reader.optional<QUuid>("searchViewID");
    return window;
}

struct TestDocument
{
    QUuid id = newUuid();
    QString title;
    std::optional<QString> externalPath;
    std::optional<QString> originPath;

    friend bool operator==(const TestDocument &, const TestDocument &) = default;
};

inline JsonValue toJson(const TestDocument &document)
{
    JsonObjectWriter writer;
    writer.set("id", document.id);
    writer.set("title", document.title);
    writer.set("externalPath", document.externalPath);
    writer.set("originPath", document.originPath);
    return writer.take();
}

inline TestDocument fromJson(const JsonValue &value, JsonTag<TestDocument>)
{
    const JsonObjectReader reader(value, "TestDocument");
    return TestDocument {reader.required<QUuid>("id"), reader.required<QString>("title"),
        reader.optional<QString>("externalPath"), reader.optional<QString>("originPath")};
}

struct TestView
{
    QUuid id = newUuid();
    QString name;

    friend bool operator==(const TestView &, const TestView &) = default;
};

inline JsonValue toJson(const TestView &view)
{
    JsonObjectWriter writer;
    writer.set("id", view.id);
    writer.set("name", view.name);
    return writer.take();
}

inline TestView fromJson(const JsonValue &value, JsonTag<TestView>)
{
    const JsonObjectReader reader(value, "TestView");
    return TestView {reader.required<QUuid>("id"), reader.required<QString>("name")};
}

using TestSession = BasicVantrelSession<TestWindow>;
using TestClosedItem = BasicClosedVantrelItem<TestWindow>;
using TestLibrary = BasicSessionLibrary<TestWindow>;
using TestCheckpoint = BasicSessionCheckpoint<TestWindow, TestDocument, TestView>;
using TestMemberWindow = BasicWorkspaceMemberWindow<TestWindow>;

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
