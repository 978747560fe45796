/*
 * Compares project records and converts them to and from JSON. Name and path are equal when
 * canonically equivalent, whereas the identifier and the bookmark must match exactly, and a
 * bookmark present on one side only makes the records differ.
 */
#include "records/VantrelProject.h"

#include "records/LibraryEquality.h"

namespace vantrel {

bool operator==(const VantrelProject &a, const VantrelProject &b)
{
    return a.id == b.id && canonicallyEqual(a.name, b.name) && canonicallyEqual(a.path, b.path)
        && a.bookmark == b.bookmark;
}

JsonValue toJson(const VantrelProject &project)
{
    JsonObjectWriter writer;
    writer.set("id", project.id);
    writer.set("name", project.name);
    writer.set("path", project.path);
    writer.set("bookmark", project.bookmark);
    return writer.take();
}

VantrelProject fromJson(const JsonValue &value, JsonTag<VantrelProject>)
{
    const JsonObjectReader reader(value, "VantrelProject");
    // The identifier generated here is replaced by the required stored one.
    VantrelProject project;
    project.id = reader.required<QUuid>("id");
    project.name = reader.required<QString>("name");
    project.path = reader.required<QString>("path");
    project.bookmark = reader.optional<QByteArray>("bookmark");
    return project;
}

} // namespace vantrel
