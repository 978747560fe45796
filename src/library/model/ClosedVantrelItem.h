#pragma once

#include "platform/JsonCoding.h"
#include "platform/Uuid.h"
#include "records/RecoveryWindow.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace vantrel {

// A recently closed window, or a closed tab (a copy of its window that lists
// only that document), that can be reopened.
struct ClosedVantrelItem
{
    QUuid id = newUuid();
    QDateTime closedAt;
    // The session the window belonged to.
    QUuid sessionID;
    // The window record to reopen, as it was when closed.
    RecoveryWindow window;
    // "Window" when no title was found.
    QString title;

    friend bool operator==(const ClosedVantrelItem &a, const ClosedVantrelItem &b);
};

JsonValue toJson(const ClosedVantrelItem &item);
ClosedVantrelItem fromJson(const JsonValue &value, JsonTag<ClosedVantrelItem>);

} // namespace vantrel
