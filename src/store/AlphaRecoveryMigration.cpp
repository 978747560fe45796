#include "store/AlphaRecoveryMigration.h"

#include "records/RecoveryError.h"
#include "store/CanonicalFileURL.h"
#include "store/RecoveryFileAccess.h"
#include "store/RecoveryStore.h"

#include "platform/DurableFile.h"
#include "platform/FileError.h"
#include "platform/Json.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace vantrel {

namespace {

const QString manifestKey = QStringLiteral("alphaMigration");

QString withSlash(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// One item of a folder with the kind read when the folder was listed, as a
// directory enumerator prefetches it; `error` is the errno of a failed read.
struct FolderItem
{
    QByteArray name;
    mode_t mode = 0;
    int error = 0;
};

// The items of a folder, in byte order so that copies run in a stable order.
// Returns the error of opening or reading the folder instead.
std::optional<FileError> listFolder(const QString &folder, QList<FolderItem> &items)
{
    const QByteArray native = QFile::encodeName(folder);
    DIR *directory = ::opendir(native.constData());
    if (!directory)
        return FileError::fromErrno(FileError::Operation::list, folder);
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(directory);
        if (!entry)
            break;
        FolderItem item {QByteArray(entry->d_name)};
        if (item.name == "." || item.name == "..")
            continue;
        struct stat status;
        if (::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            item.mode = status.st_mode;
        else
            item.error = errno;
        items.append(item);
    }
    const int error = errno;
    ::closedir(directory);
    if (error != 0)
        return FileError(FileError::Operation::list, folder, error);
    std::sort(items.begin(), items.end(),
        [](const FolderItem &a, const FolderItem &b) { return a.name < b.name; });
    return std::nullopt;
}

// Walks a folder tree depth first without following symbolic links, calling
// `visit` for every regular file. The first error met while listing a folder
// is kept in `error` and ends the walk, as an enumerator's error handler
// would; an item whose kind could not be read throws.
void walk(const QString &folder, const QList<FolderItem> &items,
    const std::function<void(const QString &)> &visit, std::optional<FileError> &error)
{
    for (const FolderItem &item : items) {
        const QString path = withSlash(folder) + QFile::decodeName(item.name);
        if (item.error != 0)
            throw FileError(FileError::Operation::inspect, path, item.error);
        if (S_ISLNK(item.mode))
            continue;
        if (S_ISDIR(item.mode)) {
            QList<FolderItem> inner;
            error = listFolder(path, inner);
            if (error)
                return;
            walk(path, inner, visit, error);
            if (error)
                return;
        } else if (S_ISREG(item.mode)) {
            visit(path);
        }
    }
}

// A receipt path that stays inside the backup: relative, no ".." component.
bool isContainedPath(const QString &path)
{
    if (path.startsWith(u'/'))
        return false;
    const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    return !components.contains(QStringLiteral(".."));
}

bool isImportedText(const QString &path)
{
    if (!path.startsWith(QStringLiteral("notes/"))
        && !path.startsWith(QStringLiteral(".vantrel/drafts/")))
        return false;
    const QString name = DurableFile::lastComponentOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QString extension = name.mid(dot + 1).toLower();
    return extension == QStringLiteral("txt") || extension == QStringLiteral("md");
}

// The text at `key` of an object, or none.
std::optional<QString> textAt(const JsonObject &object, QAnyStringView key)
{
    const JsonValue *value = object.find(key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->toString();
}

const JsonObject *objectAt(const JsonObject &object, QAnyStringView key)
{
    const JsonValue *value = object.find(key);
    return value && value->isObject() ? &value->toObject() : nullptr;
}

// Removes the staging folder on every way out once it exists.
class StagingFolder
{
public:
    explicit StagingFolder(QString path)
        : m_path(std::move(path))
    { }
    ~StagingFolder() { removeItemQuietly(m_path); }
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

} // namespace

AlphaRecoveryMigration::AlphaRecoveryMigration(QString source, std::shared_ptr<RecoveryStore> store)
    : m_source(std::move(source))
    , m_store(std::move(store))
{ }

void AlphaRecoveryMigration::run() const
{
    RecoveryStore &store = *m_store;

    // Done: the alpha library is never looked at again.
    if (store.metadataData(manifestKey))
        return;

    const QString alpha = canonicalFileURL(m_source);
    const QString recovery = canonicalFileURL(store.root());
    if (alpha == recovery || alpha.startsWith(withSlash(recovery))
        || recovery.startsWith(withSlash(alpha)))
        throw RecoveryError::storage(
            QStringLiteral("The alpha library and recovery storage must be separate folders."));

    // Absent: stays pending for the next opening.
    if (!DurableFile::exists(alpha))
        return;

    const DurableFile files;
    const QString backup = store.root() + QStringLiteral("/Alpha backup");
    const QString receiptPath = backup + QStringLiteral("/receipt.json");

    QMap<QString, QString> receipt;
    if (DurableFile::exists(receiptPath)) {
        receipt = decodeJsonDocument<QMap<QString, QString>>(DurableFile::readAll(receiptPath));
    } else {
        const StagingFolder staging(
            store.root() + QStringLiteral("/alpha-staging-") + uuidString(newUuid()));
        DurableFile::makeFolders(staging.path());

        QList<FolderItem> topItems;
        if (listFolder(alpha, topItems))
            throw RecoveryError::storage(QStringLiteral("Cannot enumerate the alpha library."));

        const QString alphaPrefix = withSlash(alpha);
        std::optional<FileError> enumerationError;
        walk(
            alpha, topItems,
            [&](const QString &path) {
                if (m_beforeCopying)
                    m_beforeCopying(path);
                const QString canonical = canonicalFileURL(path);
                if (!canonical.startsWith(alphaPrefix))
                    throw RecoveryError::storage(
                        QStringLiteral("An alpha file resolved outside its storage root."));
                const QString relative = canonical.mid(alphaPrefix.size());
                const QByteArray bytes = DurableFile::readAll(path);
                const QString copy = staging.path() + u'/' + relative;
                DurableFile::makeFolders(DurableFile::folderOf(copy));
                DurableFile::writeNew(copy, bytes);
                // The receipt vouches for these bytes; they must outlive a
                // crash as surely as the receipt does.
                if (files.synchronize(copy) != DurableFile::SyncOutcome::synchronized)
                    throw FileError(FileError::Operation::write, copy, EIO);
                receipt.insert(relative, sha256Hex(QByteArrayView(bytes)));
            },
            enumerationError);
        if (enumerationError)
            throw *enumerationError;

        files.writeAtomically(
            staging.path() + QStringLiteral("/receipt.json"), writeJson(encodeJson(receipt)));
        files.moveIfAbsent(staging.path(), backup);
        files.synchronizeFolderQuietly(store.root());
    }

    // Verified: every receipt entry is inside the backup and unchanged.
    const QString backupPrefix = backup + u'/';
    for (auto entry = receipt.cbegin(); entry != receipt.cend(); ++entry) {
        if (!isContainedPath(entry.key()))
            throw RecoveryError::missingContent();
        if (sha256Hex(QByteArrayView(DurableFile::readAll(backupPrefix + entry.key())))
            != entry.value())
            throw RecoveryError::missingContent();
    }

    // Documents, in path order.
    QList<std::pair<RecoveryDocument, QString>> documents;
    QHash<QString, QUuid> pathIndex;
    QStringList warnings;
    QStringList paths = receipt.keys();
    std::sort(paths.begin(), paths.end());
    const QString alphaPrefix = withSlash(alpha);
    for (const QString &path : std::as_const(paths)) {
        if (!isImportedText(path))
            continue;
        const QByteArray bytes = DurableFile::readAll(backupPrefix + path);
        DecodedText decoded;
        try {
            decoded = RecoveryEncoding::decode(bytes);
        } catch (const RecoveryError &error) {
            if (error.kind() != RecoveryError::Kind::unsupportedText)
                throw;
            warnings.append(QStringLiteral("Unsupported text preserved in backup: ") + path);
            continue;
        }
        const QString place = alphaPrefix + path;
        RecoveryDocument document;
        document.id = newUuid();
        document.title = DurableFile::lastComponentOf(place);
        document.encoding = decoded.encoding;
        document.originPath = place;
        if (path.startsWith(QStringLiteral("notes/"))) {
            document.externalPath = place;
            document.externalDigest = sha256Hex(QByteArrayView(bytes));
            document.missingOriginal = !DurableFile::exists(place);
        }
        document.createdAt = QDateTime::currentDateTimeUtc();
        document.updatedAt = document.createdAt;
        pathIndex.insert(place, document.id);
        documents.append({document, decoded.text});
    }

    // The window of the alpha's open tabs.
    RecoveryWindow window;
    window.documents.clear();
    window.selected.reset();
    std::optional<QByteArray> workspaceBytes;
    try {
        workspaceBytes
            = DurableFile::readAll(backupPrefix + QStringLiteral(".vantrel/workspace.json"));
    } catch (const FileError &) {
        // No workspace file: no window, and nothing to warn about.
    }
    if (workspaceBytes) {
        std::optional<JsonValue> top;
        try {
            top = parseJson(*workspaceBytes);
        } catch (const JsonError &) {
            warnings.append(QStringLiteral(
                "Workspace metadata is damaged; all readable documents are in Recovery Library."));
        }
        if (top) {
            const JsonObject *topObject = top->isObject() ? &top->toObject() : nullptr;
            const JsonObject *workspace = topObject ? objectAt(*topObject, "workspace") : nullptr;
            QList<const JsonObject *> tabs;
            if (const JsonValue *list = workspace ? workspace->find("tabs") : nullptr;
                list && list->isArray()) {
                for (const JsonValue &tab : list->toArray())
                    tabs.append(tab.isObject() ? &tab.toObject() : nullptr);
                if (tabs.contains(nullptr))
                    tabs.clear();
            }
            const std::optional<QString> activeTabID
                = workspace ? textAt(*workspace, "activeTabID") : std::nullopt;

            for (const JsonObject *tab : std::as_const(tabs)) {
                const JsonObject *reference = objectAt(*tab, "document");
                const std::optional<QString> path
                    = reference ? textAt(*reference, "path") : std::nullopt;
                if (!path)
                    continue;
                const QString key = canonicalFileURL(*path);
                QUuid id = pathIndex.value(key);
                if (id.isNull()) {
                    RecoveryDocument placeholder;
                    placeholder.id = newUuid();
                    placeholder.title
                        = textAt(*reference, "title").value_or(DurableFile::lastComponentOf(*path));
                    placeholder.encoding = RecoveryEncoding::utf8;
                    // Only an absolute path names a file; a relative one
                    // would resolve against wherever the program runs.
                    // The missing components left in `key` cannot be links,
                    // so ".." among them is removed by plain cleaning.
                    if (path->startsWith(u'/'))
                        placeholder.externalPath = QDir::cleanPath(key);
                    placeholder.originPath = *path;
                    placeholder.missingOriginal = true;
                    placeholder.createdAt = QDateTime::currentDateTimeUtc();
                    placeholder.updatedAt = placeholder.createdAt;
                    id = placeholder.id;
                    pathIndex.insert(key, id);
                    documents.append({placeholder, QString()});
                    warnings.append(QStringLiteral("Missing alpha reference retained: ") + *path);
                }
                if (!window.documents.contains(id))
                    window.documents.append(id);
                const std::optional<QString> tabID = textAt(*tab, "id");
                if (tabID == activeTabID)
                    window.selected = id;
            }

            if (tabs.isEmpty() && topObject) {
                const JsonObject *last = objectAt(*topObject, "lastActiveDocument");
                const std::optional<QString> path = last ? textAt(*last, "path") : std::nullopt;
                if (path) {
                    const QUuid id = pathIndex.value(canonicalFileURL(*path));
                    if (!id.isNull())
                        window.documents = {id};
                }
            }
        }
    }
    if (!window.selected && !window.documents.isEmpty())
        window.selected = window.documents.first();

    // The alpha's state files, for the one-time imports that read them.
    QMap<QString, QByteArray> stateFiles;
    for (const QString &path : std::as_const(paths)) {
        if (path.startsWith(QStringLiteral(".vantrel/")) && path.endsWith(QStringLiteral(".json")))
            stateFiles.insert(path, DurableFile::readAll(backupPrefix + path));
    }

    AlphaMigrationManifest manifest;
    manifest.files = receipt;
    for (const auto &entry : std::as_const(documents))
        manifest.documentIDs.append(entry.first.id);
    manifest.warnings = warnings;

    QList<RecoveryWindow> windows;
    if (!window.documents.isEmpty())
        windows.append(window);
    commitAlphaImport(store, documents, windows, manifest, stateFiles);
}

void commitAlphaImport(RecoveryStore &store,
    const QList<std::pair<RecoveryDocument, QString>> &documents,
    const QList<RecoveryWindow> &windows, const AlphaMigrationManifest &manifest,
    const QMap<QString, QByteArray> &stateFiles)
{
    const RecoveryStore::Lock lock = store.lock();
    if (store.metadataData(manifestKey))
        return;
    store.transaction([&] {
        for (const auto &[document, text] : documents)
            store.commitRevision(document, text, QDateTime::currentDateTimeUtc());
        for (auto file = stateFiles.cbegin(); file != stateFiles.cend(); ++file)
            store.setMetadataValue(QStringLiteral("alpha/") + file.key(), file.value());
        if (store.windows().isEmpty())
            store.replaceWindows(windows);
        store.setMetadataValue(manifestKey, manifest);
    });
}

} // namespace vantrel
