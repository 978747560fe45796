/*
 * Builds new saved searches and converts them to and from JSON objects. toJson and fromJson mirror
 * each other, so a key renamed in just one of them leaves written Views unreadable.
 */
#include "searchmodel/LiveSearchView.h"

#include "platform/Uuid.h"

namespace vantrel {

LiveSearchView LiveSearchView::create(QString name, TextSearchRule rule, bool pinned)
{
    // Read once so that both dates are equal in a new View; two reads could differ by
    // milliseconds.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Filled by position, in the order the struct declares its fields.
    return LiveSearchView {newUuid(), std::move(name), std::move(rule), pinned, now, now};
}

JsonValue toJson(const LiveSearchView &view)
{
    JsonObjectWriter writer;
    writer.set(u"id", view.id);
    writer.set(u"name", view.name);
    writer.set(u"rule", view.rule);
    writer.set(u"pinned", view.pinned);
    writer.setDate(u"createdAt", view.createdAt);
    writer.setDate(u"updatedAt", view.updatedAt);
    return writer.take();
}

LiveSearchView fromJson(const JsonValue &value, JsonTag<LiveSearchView>)
{
    const JsonObjectReader reader(value, u"LiveSearchView");
    LiveSearchView view;
    view.id = reader.required<QUuid>(u"id");
    view.name = reader.required<QString>(u"name");
    view.rule = reader.required<TextSearchRule>(u"rule");
    view.pinned = reader.required<bool>(u"pinned");
    view.createdAt = reader.requiredDate(u"createdAt");
    view.updatedAt = reader.requiredDate(u"updatedAt");
    return view;
}

} // namespace vantrel
