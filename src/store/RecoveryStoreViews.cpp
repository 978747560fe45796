// Saved Views in `search_views`, one row per View, each change announced in
// the outbox under "view-<id>" so that a later change replaces a pending one;
// and the one-time import of the alpha library's Views.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "searchmodel/SearchTextOrder.h"

#include <QHash>

#include <algorithm>

namespace vantrel {

namespace {

const QString kMigratedKey = QStringLiteral("searchViewsMigrated");
const QString kLegacyViewsKey = QStringLiteral("alpha/.vantrel/views.json");

QString outboxID(const QUuid &viewID)
{
    return QStringLiteral("view-") + uuidString(viewID);
}

// Writes the row, its notice and its staging: the steps a save and the
// import share. Runs in the caller's transaction.
void writeSearchView(
    RecoveryStore &store, const LiveSearchView &view, const std::optional<LiveSearchView> &previous)
{
    const QByteArray json = encodeJsonDocument(view);
    store.execute(QStringLiteral("INSERT OR REPLACE INTO search_views VALUES(?,?)"),
        {uuidString(view.id)}, json);
    store.replaceOutboxEntry(outboxID(view.id), QStringLiteral("searchView"), json);
    store.stageSearchView(view, previous);
}

// One View of the alpha library's ".vantrel/views.json". Every key is
// required; other keys are ignored.
struct LegacyView
{
    QUuid id;
    QString name;
    QString query;
    bool pinned = false;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool dismissed = false;
};

QList<LegacyView> decodeLegacyViews(const QByteArray &bytes)
{
    const JsonValue document = decodeJsonDocument<JsonValue>(bytes);
    const JsonObjectReader state(document, "LegacyState");
    return state.requiredArray("views", [](const JsonValue &value) {
        const JsonObjectReader reader(value, "LegacyView");
        LegacyView view;
        view.id = reader.required<QUuid>("id");
        view.name = reader.required<QString>("name");
        view.query = reader.required<QString>("query");
        view.pinned = reader.required<bool>("pinned");
        view.createdAt = reader.requiredDate("createdAt");
        view.updatedAt = reader.requiredDate("updatedAt");
        view.dismissed = reader.required<bool>("dismissed");
        return view;
    });
}

// An alpha View searched every retained document for its text, literally,
// in contents.
LiveSearchView importedView(const LegacyView &legacy)
{
    TextSearchRule rule;
    rule.query = legacy.query;
    rule.scope = TextSearchScope {TextScopeKind::retained, std::nullopt};
    rule.mode = TextMatchMode::literal;
    rule.field = TextSearchField::content;
    return LiveSearchView {
        legacy.id, legacy.name, rule, legacy.pinned, legacy.createdAt, legacy.updatedAt};
}

} // namespace

JsonValue toJson(const RecoveryStore::Tombstone &tombstone)
{
    JsonObjectWriter writer;
    writer.set("id", tombstone.id).setDate("deletedAt", tombstone.deletedAt);
    return writer.take();
}

RecoveryStore::Tombstone fromJson(const JsonValue &value, JsonTag<RecoveryStore::Tombstone>)
{
    const JsonObjectReader reader(value, "Tombstone");
    return RecoveryStore::Tombstone {
        reader.required<QUuid>("id"), reader.requiredDate("deletedAt")};
}

QList<LiveSearchView> RecoveryStore::searchViews()
{
    const Lock locked = lock();
    const QList<QByteArray> rows
        = query(QStringLiteral("SELECT json FROM search_views ORDER BY id"));
    QList<LiveSearchView> views;
    views.reserve(rows.size());
    for (const QByteArray &row : rows)
        views.append(decodeJsonDocument<LiveSearchView>(row));
    // A total order: pinned first, then by name, then by identifier.
    std::sort(views.begin(), views.end(), [](const LiveSearchView &a, const LiveSearchView &b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        if (const int byName = compareSearchText(a.name, b.name); byName != 0)
            return byName < 0;
        return compareSearchText(uuidString(a.id), uuidString(b.id)) < 0;
    });
    return views;
}

void RecoveryStore::saveSearchView(const LiveSearchView &view)
{
    transaction([&] {
        // The listing also proves every stored row readable before one is
        // replaced.
        std::optional<LiveSearchView> previous;
        for (const LiveSearchView &stored : searchViews()) {
            if (stored.id == view.id) {
                previous = stored;
                break;
            }
        }
        writeSearchView(*this, view, previous);
    });
}

void RecoveryStore::deleteSearchView(const QUuid &id, const SessionLibrary &library)
{
    transaction([&] {
        saveLibraryTransaction(library);
        stageSyncDeletion(QStringLiteral("view"), id);
        execute(QStringLiteral("DELETE FROM search_views WHERE id=?"), {uuidString(id)});
        const Tombstone tombstone {id, QDateTime::currentDateTimeUtc()};
        replaceOutboxEntry(
            outboxID(id), QStringLiteral("searchViewDeleted"), encodeJsonDocument(tombstone));
    });
}

void RecoveryStore::migrateLegacySearchViews()
{
    // The check and the import are one unit: a second caller waits and then
    // finds the flag.
    const Lock locked = lock();
    if (metadataData(kMigratedKey))
        return;
    QList<LegacyView> legacyViews;
    if (const std::optional<QByteArray> file = metadataValue<QByteArray>(kLegacyViewsKey))
        legacyViews = decodeLegacyViews(*file);

    transaction([&] {
        QSet<QUuid> storedIDs;
        for (const LiveSearchView &view : searchViews())
            storedIDs.insert(view.id);
        // Views imported so far, the previous version of an id the file
        // repeats: its later entry wins.
        QHash<QUuid, LiveSearchView> imported;
        for (const LegacyView &legacy : std::as_const(legacyViews)) {
            if (legacy.dismissed || storedIDs.contains(legacy.id))
                continue;
            const LiveSearchView view = importedView(legacy);
            const auto earlier = imported.constFind(view.id);
            writeSearchView(
                *this, view, earlier == imported.cend() ? std::nullopt : std::optional(*earlier));
            imported.insert(view.id, view);
        }
        setMetadataValue(kMigratedKey, true);
    });
}

} // namespace vantrel
