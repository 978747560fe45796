/*
 * Adds, relocates and removes projects in the session library. Each method passes a lambda to
 * commitLibraryChange and awaits it, and the lambda edits the library through modifyLibrary,
 * finding projects and sessions by id at that moment. Adding and relocating refuse a path that is
 * not a folder before any commit is made. Sessions refer to projects by id, so adding also links a
 * session and removing also drops the links.
 */
#include "registry/DocumentRegistry.h"

#include "records/LibraryEquality.h"
#include "store/CanonicalFileURL.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

// A location that is not a folder is refused before anything changes; one
// whose kind cannot be read fails with the file system's error.
void requireFolder(const QString &path)
{
    if (!isDirectoryAt(path))
        throw RecoveryError::storage(QStringLiteral("Choose a project folder."));
}

} // namespace

QCoro::Task<void> DocumentRegistry::addProject(QString folder, std::optional<QUuid> sessionID)
{
    // One folder is one project however it is reached: through a link, with
    // "..", or with a trailing slash.
    const QString path = canonicalFileURL(folder);
    requireFolder(path);
    // Resolved after the folder check, so a refused path never reaches ensureActiveSession.
    const QUuid target = sessionID ? *sessionID : ensureActiveSession();

    std::optional<VantrelProject> project;
    for (const VantrelProject &existing : std::as_const(m_library.projects)) {
        if (canonicallyEqual(existing.path, path)) {
            // A match keeps its stored id, name and bookmark, so adding the same folder again only
            // links it to the target session.
            project = existing;
            break;
        }
    }
    if (!project) {
        project.emplace();
        // For /work/atlas the name is "atlas".
        project->name = QFileInfo(path).fileName();
        project->path = path;
        project->bookmark = makeBookmark(path);
    }

    auto commit = commitLibraryChange({}, [project = *project, target](DocumentRegistry &registry) {
        registry.modifyLibrary([&](SessionLibrary &library) {
            // A project removed before this change ran is appended again from the copy. If the
            // target session is gone, the project is still listed, only without a new link.
            const bool known = std::any_of(library.projects.cbegin(), library.projects.cend(),
                [&](const VantrelProject &each) { return each.id == project.id; });
            if (!known)
                library.projects.append(project);
            for (VantrelSession &session : library.sessions) {
                if (session.id == target) {
                    session.projectIDs.insert(project.id);
                    break;
                }
            }
        });
    });
    co_await std::move(commit);
}

QCoro::Task<void> DocumentRegistry::locateProject(QUuid projectID, QString folder)
{
    requireFolder(folder);
    auto commit = commitLibraryChange({}, [projectID, folder](DocumentRegistry &registry) {
        const auto &projects = registry.library().projects;
        const auto found = std::find_if(projects.cbegin(), projects.cend(),
            [&](const VantrelProject &project) { return project.id == projectID; });
        if (found == projects.cend())
            return;
        // A position is kept because the const iterator cannot be written through; modifyLibrary
        // uses it before anything else alters the list.
        const qsizetype index = found - projects.cbegin();
        const QString path = canonicalFileURL(folder);
        // Made from the folder as chosen, not from its canonical form.
        const std::optional<QByteArray> bookmark = registry.makeBookmark(folder);
        registry.modifyLibrary([&](SessionLibrary &library) {
            library.projects[index].path = path;
            library.projects[index].bookmark = bookmark;
        });
    });
    co_await std::move(commit);
}

QCoro::Task<void> DocumentRegistry::removeProject(QUuid projectID)
{
    auto commit = commitLibraryChange({}, [projectID](DocumentRegistry &registry) {
        // The record and the links go in one change, so no session keeps the id of a removed
        // project.
        registry.modifyLibrary([&](SessionLibrary &library) {
            library.projects.removeIf(
                [&](const VantrelProject &project) { return project.id == projectID; });
            for (VantrelSession &session : library.sessions)
                session.projectIDs.remove(projectID);
        });
    });
    co_await std::move(commit);
}

} // namespace vantrel
