/*
 * Compares checkpoints, derives their short list entries and converts full checkpoints to and from
 * JSON. A CheckpointHeader is computed from a checkpoint and has no coder of its own, so the
 * checkpoint remains the single source of its values. A new checkpoint field has to be added to
 * the equality, the writer and the reader, since each spells the fields out.
 */
#include "library/model/SessionCheckpoint.h"

#include "records/LibraryEquality.h"

namespace vantrel {

// Lists compare element by element in order, so two checkpoints holding the same sessions in a
// different order are unequal.
bool operator==(const SessionCheckpoint &a, const SessionCheckpoint &b)
{
    return a.id == b.id && a.createdAt == b.createdAt && a.deviceID == b.deviceID
        && canonicallyEqual(a.name, b.name) && a.pinned == b.pinned && a.sessions == b.sessions
        && a.workspaces == b.workspaces && a.projects == b.projects && a.documents == b.documents
        && a.focusedWindowID == b.focusedWindowID && a.searchViews == b.searchViews;
}

CheckpointHeader CheckpointHeader::of(const SessionCheckpoint &checkpoint)
{
    // The initializer is positional and must follow the declaration order of CheckpointHeader. The
    // count is the length of the list, so a document entered twice counts twice.
    return CheckpointHeader {checkpoint.id, checkpoint.createdAt, checkpoint.name,
        checkpoint.pinned, qint64(checkpoint.documents.size())};
}

// Equal headers do not imply equal checkpoints: a document replaced by another leaves the count,
// and so the header, unchanged.
bool operator==(const CheckpointHeader &a, const CheckpointHeader &b)
{
    return a.id == b.id && a.createdAt == b.createdAt && canonicallyEqual(a.name, b.name)
        && a.pinned == b.pinned && a.documentCount == b.documentCount;
}

JsonValue toJson(const SessionCheckpoint &checkpoint)
{
    JsonObjectWriter writer;
    writer.set("id", checkpoint.id);
    writer.setDate("createdAt", checkpoint.createdAt);
    writer.set("deviceID", checkpoint.deviceID);
    writer.set("name", checkpoint.name);
    writer.set("pinned", checkpoint.pinned);
    writer.set("sessions", checkpoint.sessions);
    writer.set("workspaces", checkpoint.workspaces);
    writer.set("projects", checkpoint.projects);
    writer.set("documents", checkpoint.documents);
    writer.set("focusedWindowID", checkpoint.focusedWindowID);
    writer.set("searchViews", checkpoint.searchViews);
    return writer.take();
}

SessionCheckpoint fromJson(const JsonValue &value, JsonTag<SessionCheckpoint>)
{
    const JsonObjectReader reader(value, "SessionCheckpoint");
    // Starts with a newly generated id that the stored id overwrites, so a checkpoint keeps its
    // identity across a round trip.
    SessionCheckpoint checkpoint;
    checkpoint.id = reader.required<QUuid>("id");
    checkpoint.createdAt = reader.requiredDate("createdAt");
    checkpoint.deviceID = reader.required<QUuid>("deviceID");
    checkpoint.name = reader.optional<QString>("name");
    checkpoint.pinned = reader.required<bool>("pinned");
    checkpoint.sessions = reader.required<QList<VantrelSession>>("sessions");
    checkpoint.workspaces = reader.required<QList<VantrelWorkspace>>("workspaces");
    checkpoint.projects = reader.required<QList<VantrelProject>>("projects");
    checkpoint.documents = reader.required<QList<RecoveryDocument>>("documents");
    checkpoint.focusedWindowID = reader.optional<QUuid>("focusedWindowID");
    // Keeps "captured without Views" (nullopt) apart from "captured with no Views" (an empty
    // list).
    checkpoint.searchViews = reader.optional<QList<LiveSearchView>>("searchViews");
    return checkpoint;
}

} // namespace vantrel
