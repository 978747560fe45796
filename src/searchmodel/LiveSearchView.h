#pragma once

#include "searchmodel/TextSearchRule.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace vantrel {

// A saved search, shown to users as a View. The store keeps one per row of its
// saved-Views table, keyed by `id`.
struct LiveSearchView
{
    QUuid id;
    QString name;
    TextSearchRule rule;
    bool pinned = false; // pinned Views are listed first
    QDateTime createdAt;
    QDateTime updatedAt; // time of the last change

    // A new View: a random id, created and updated now.
    static LiveSearchView create(QString name, TextSearchRule rule, bool pinned);

    friend bool operator==(const LiveSearchView &, const LiveSearchView &) = default;
};

// {"id", "name", "rule", "pinned", "createdAt", "updatedAt"}: every key is
// written and every key is required. Dates are seconds since 2001-01-01 UTC.
JsonValue toJson(const LiveSearchView &view);
LiveSearchView fromJson(const JsonValue &value, JsonTag<LiveSearchView>);

} // namespace vantrel
