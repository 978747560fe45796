/*
 * Answers lookups of compiled-in settings, with overrides for single keys laid on top. A lookup
 * runs under one mutex and takes the first layer that decides: a key marked as removed is absent,
 * an overriding value comes next, and the compiled value is the last resort. The string lookup
 * takes the same path, so overrides reach it too.
 */
#include "platform/AppInfo.h"

#include "FolderScannerPath.h"
#include "SyncTestZone.h"
#include "UpdateChannel.h"

#include <QFile>
#include <QHash>
#include <QMutex>

namespace vantrel {

namespace {

// A key sits in at most one of the two hashes, because setOverride takes it out of one as it
// enters the other. Both are touched only with the mutex held.
struct Table
{
    QMutex mutex;
    QHash<QString, QVariant> overrides;
    QHash<QString, bool> removed;
};

Table &table()
{
    // Built on first use, which the language makes thread-safe, so callers need no set-up.
    static Table t;
    return t;
}

QVariant compiledValue(const QString &key)
{
    if (key == QLatin1String(AppInfo::kShortVersion))
        return QStringLiteral(VANTREL_VERSION_STRING);
    if (key == QLatin1String(AppInfo::kBundleIdentifier))
        return QStringLiteral("com.halvorsett.vantrel");
    if (key == QLatin1String(AppInfo::kFolderScanner) && *VANTREL_FOLDER_SCANNER)
        return QFile::decodeName(VANTREL_FOLDER_SCANNER);
    // An empty build value leaves its key out: that build has no updates.
    if (key == QLatin1String(AppInfo::kUpdatePublicKey) && *VANTREL_UPDATE_PUBLIC_KEY)
        return QString::fromUtf8(VANTREL_UPDATE_PUBLIC_KEY);
    if (key == QLatin1String(AppInfo::kUpdateFeedURL) && *VANTREL_UPDATE_FEED_URL)
        return QString::fromUtf8(VANTREL_UPDATE_FEED_URL);
    // Only a qualification build has a sync test zone; other builds sync to
    // the ordinary zone.
    if (key == QLatin1String(AppInfo::kSyncTestZone) && *VANTREL_SYNC_TEST_ZONE)
        return QString::fromUtf8(VANTREL_SYNC_TEST_ZONE);
    return {};
}

} // namespace

QVariant AppInfo::value(const QString &key)
{
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    if (t.removed.value(key))
        return {};
    const auto it = t.overrides.constFind(key);
    if (it != t.overrides.cend())
        return *it;
    return compiledValue(key);
}

QString AppInfo::string(const QString &key, bool *ok)
{
    const QVariant v = value(key);
    // The type is checked first because toString would convert: an override holding the number 5
    // gives an empty string with `ok` false, not "5".
    const bool isString = v.isValid() && v.typeId() == QMetaType::QString;
    if (ok)
        *ok = isString;
    return isString ? v.toString() : QString();
}

void AppInfo::setOverride(const QString &key, const QVariant &value)
{
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    if (value.isValid()) {
        t.overrides.insert(key, value);
        t.removed.remove(key);
    } else {
        t.overrides.remove(key);
        t.removed.insert(key, true);
    }
}

void AppInfo::clearOverrides()
{
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    t.overrides.clear();
    t.removed.clear();
}

bool isTestHost()
{
    const QByteArray v = qgetenv("VANTREL_TEST_HOST");
    // An unset and an empty variable both read as empty; text such as "false" still counts as set.
    return !v.isEmpty() && v != "0";
}

} // namespace vantrel
