#pragma once

#include "library/model/LibraryEquality.h"
#include "library/model/LibraryWindow.h"
#include "library/model/VantrelProject.h"
#include "library/model/VantrelSession.h"
#include "library/model/VantrelWorkspace.h"
#include "platform/JsonCoding.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// A stored snapshot of the arrangement and its documents. The document and
// saved View records belong to the store and the search model; like the
// window, they are type parameters that need equality and a JSON coder.
template <LibraryWindow W, typename Document, typename SearchView> struct BasicSessionCheckpoint
{
    QUuid id = newUuid();
    QDateTime createdAt;
    // The device identity of the library that captured it.
    QUuid deviceID;
    std::optional<QString> name;
    // Pinned checkpoints are never removed by history clean-up.
    bool pinned = false;
    QList<BasicVantrelSession<W>> sessions;
    QList<VantrelWorkspace> workspaces;
    QList<VantrelProject> projects;
    // The documents captured; the revisions they name are held for the checkpoint.
    QList<Document> documents;
    std::optional<QUuid> focusedWindowID;
    // Absent in checkpoints captured without the saved Views.
    std::optional<QList<SearchView>> searchViews;

    friend bool operator==(const BasicSessionCheckpoint &a, const BasicSessionCheckpoint &b)
    {
        return a.id == b.id && a.createdAt == b.createdAt && a.deviceID == b.deviceID
            && canonicallyEqual(a.name, b.name) && a.pinned == b.pinned && a.sessions == b.sessions
            && a.workspaces == b.workspaces && a.projects == b.projects
            && a.documents == b.documents && a.focusedWindowID == b.focusedWindowID
            && a.searchViews == b.searchViews;
    }
};

// The entry of the checkpoint list; derived, never stored.
struct CheckpointHeader
{
    QUuid id;
    QDateTime createdAt;
    std::optional<QString> name;
    bool pinned = false;
    // The number of entries in the checkpoint's documents.
    qint64 documentCount = 0;

    template <LibraryWindow W, typename Document, typename SearchView>
    static CheckpointHeader of(const BasicSessionCheckpoint<W, Document, SearchView> &checkpoint)
    {
        return CheckpointHeader {checkpoint.id, checkpoint.createdAt, checkpoint.name,
            checkpoint.pinned, qint64(checkpoint.documents.size())};
    }

    friend bool operator==(const CheckpointHeader &a, const CheckpointHeader &b)
    {
        return a.id == b.id && a.createdAt == b.createdAt && canonicallyEqual(a.name, b.name)
            && a.pinned == b.pinned && a.documentCount == b.documentCount;
    }
};

// Keys in declared order; "name", "focusedWindowID" and "searchViews" are left
// out when absent, every other key is required when reading.
template <LibraryWindow W, typename Document, typename SearchView>
JsonValue toJson(const BasicSessionCheckpoint<W, Document, SearchView> &checkpoint)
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

template <LibraryWindow W, typename Document, typename SearchView>
BasicSessionCheckpoint<W, Document, SearchView> fromJson(
    const JsonValue &value, JsonTag<BasicSessionCheckpoint<W, Document, SearchView>>)
{
    const JsonObjectReader reader(value, "SessionCheckpoint");
    BasicSessionCheckpoint<W, Document, SearchView> checkpoint;
    checkpoint.id = reader.required<QUuid>("id");
    checkpoint.createdAt = reader.requiredDate("createdAt");
    checkpoint.deviceID = reader.required<QUuid>("deviceID");
    checkpoint.name = reader.optional<QString>("name");
    checkpoint.pinned = reader.required<bool>("pinned");
    checkpoint.sessions = reader.required<QList<BasicVantrelSession<W>>>("sessions");
    checkpoint.workspaces = reader.required<QList<VantrelWorkspace>>("workspaces");
    checkpoint.projects = reader.required<QList<VantrelProject>>("projects");
    checkpoint.documents = reader.required<QList<Document>>("documents");
    checkpoint.focusedWindowID = reader.optional<QUuid>("focusedWindowID");
    checkpoint.searchViews = reader.optional<QList<SearchView>>("searchViews");
    return checkpoint;
}

} // namespace vantrel
