#pragma once

#include "library/model/VantrelSession.h"

#include <QList>
#include <QString>

namespace vantrel {

// One titled group of a session list: "Current", "Recently Used" or
// "All Sessions". A built section is never empty.
struct SessionListSection
{
    // One listed session; its identity in lists and selections is session.id.
    struct Row
    {
        // The session as it stood when the list was built.
        VantrelSession session;
        // The labels of the sessions it is nested in, outermost first, joined
        // by " › "; empty at top level.
        QString ancestry;

        friend bool operator==(const Row &, const Row &) = default;
    };

    QString title;
    QList<Row> rows;

    friend bool operator==(const SessionListSection &, const SessionListSection &) = default;
};

} // namespace vantrel
