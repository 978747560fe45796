#pragma once

#include <QString>
#include <QVariant>

namespace vantrel {

// The application's compiled-in settings, standing in for a bundle's
// Info.plist. Values are QVariant so a key may be absent or of the wrong type,
// exactly as readers must be prepared for. Tests override single keys.
class AppInfo
{
public:
    static inline const char *kShortVersion = "CFBundleShortVersionString";
    static inline const char *kBundleIdentifier = "CFBundleIdentifier";
    // The update channel: Base64 of the 32-byte Ed25519 key that signs the
    // update archives, and the https address of the update feed. Both come
    // from the build's configuration; a build without them has no updates.
    static inline const char *kUpdatePublicKey = "VantrelUpdatePublicKey";
    static inline const char *kUpdateFeedURL = "VantrelUpdateFeedURL";
    static inline const char *kSyncTestZone = "VantrelSyncTestZone";
    // Absolute path of the folder scanner (ripgrep's `rg`), found when the
    // build was configured; absent when the build found none.
    static inline const char *kFolderScanner = "VantrelFolderScanner";

    // The value for `key`, or an invalid QVariant when the key is absent.
    static QVariant value(const QString &key);
    // The value when present and a string; otherwise an empty string with
    // `ok` set to false.
    static QString string(const QString &key, bool *ok = nullptr);

    // Test seams: replace a key's value (an invalid QVariant removes the key)
    // and restore the compiled-in table.
    static void setOverride(const QString &key, const QVariant &value);
    static void clearOverrides();
};

// True when the process runs under the test harness (VANTREL_TEST_HOST set
// and not "0"). Test hosts never touch the user's real folders.
bool isTestHost();

} // namespace vantrel
