#pragma once

#include "library/model/LibraryEquality.h"
#include "library/model/LibraryWindow.h"
#include "platform/JsonCoding.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace vantrel {

// A recently closed window, or a closed tab (a copy of its window that lists
// only that document), that can be reopened.
template <LibraryWindow W> struct BasicClosedVantrelItem
{
    QUuid id = newUuid();
    QDateTime closedAt;
    // The session the window belonged to.
    QUuid sessionID;
    // The window record to reopen, as it was when closed.
    W window;
    // "Window" when no title was found.
    QString title;

    friend bool operator==(const BasicClosedVantrelItem &a, const BasicClosedVantrelItem &b)
    {
        return a.id == b.id && a.closedAt == b.closedAt && a.sessionID == b.sessionID
            && a.window == b.window && canonicallyEqual(a.title, b.title);
    }
};

template <LibraryWindow W> JsonValue toJson(const BasicClosedVantrelItem<W> &item)
{
    JsonObjectWriter writer;
    writer.set("id", item.id);
    writer.setDate("closedAt", item.closedAt);
    writer.set("sessionID", item.sessionID);
    writer.set("window", item.window);
    writer.set("title", item.title);
    return writer.take();
}

template <LibraryWindow W>
BasicClosedVantrelItem<W> fromJson(const JsonValue &value, JsonTag<BasicClosedVantrelItem<W>>)
{
    const JsonObjectReader reader(value, "ClosedVantrelItem");
    BasicClosedVantrelItem<W> item;
    item.id = reader.required<QUuid>("id");
    item.closedAt = reader.requiredDate("closedAt");
    item.sessionID = reader.required<QUuid>("sessionID");
    item.window = reader.required<W>("window");
    item.title = reader.required<QString>("title");
    return item;
}

} // namespace vantrel
