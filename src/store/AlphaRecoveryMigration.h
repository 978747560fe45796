#pragma once

#include "records/RecoveryDocument.h"
#include "records/RecoveryWindow.h"
#include "store/AlphaMigrationManifest.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace vantrel {

class RecoveryStore;

// The one-time import of the alpha edition's library folder: its notes
// ("notes/") and drafts (".vantrel/drafts/") become documents, its open tabs
// (".vantrel/workspace.json") one saved window, and its JSON state files
// (".vantrel/….json") metadata rows under "alpha/" plus their path.
//
// The alpha folder is only ever read. It is first copied whole into "Alpha
// backup" in the data root, with "receipt.json" recording the digest of
// every copied file; the import reads only that verified backup. Everything
// it adds is committed in one transaction together with the manifest under
// "alphaMigration", the sole sign that the import is done:
//
//   pending, no backup    no "alphaMigration", no receipt  copy, verify, import
//   pending, backup made  no "alphaMigration", receipt     verify, import
//   done                  "alphaMigration"                 nothing, ever again
//
// A failed import leaves no documents, window, state rows or key behind and
// the store as usable as before: the library can open without it, show the
// error, and try again at the next opening.
class AlphaRecoveryMigration
{
public:
    AlphaRecoveryMigration(QString source, std::shared_ptr<RecoveryStore> store);

    // The alpha library's folder and the open library it imports into.
    const QString &source() const { return m_source; }
    const std::shared_ptr<RecoveryStore> &store() const { return m_store; }

    // Imports the alpha library unless the import is done already or the
    // alpha folder does not exist. Throws RecoveryError (storage with its
    // sentence, missingContent for a backup that fails its receipt), the file
    // system's FileError, or the JSON decoder's error for a damaged receipt.
    void run() const;

    // A seam for tests: runs before each regular file is copied into the
    // backup, with the path it was found at.
    void setBeforeCopying(std::function<void(const QString &path)> hook)
    {
        m_beforeCopying = std::move(hook);
    }

private:
    QString m_source;
    std::shared_ptr<RecoveryStore> m_store;
    std::function<void(const QString &path)> m_beforeCopying;
};

// Commits an import in one transaction: each document's text as its first
// revision, the state files as "alpha/" metadata rows, the windows (only
// when the library has none) and the manifest under "alphaMigration". Does
// nothing when "alphaMigration" exists already; holds the store's lock from
// that check to the end, so two imports cannot both record themselves.
void commitAlphaImport(RecoveryStore &store,
    const QList<std::pair<RecoveryDocument, QString>> &documents,
    const QList<RecoveryWindow> &windows, const AlphaMigrationManifest &manifest,
    const QMap<QString, QByteArray> &stateFiles);

} // namespace vantrel
