#pragma once

#include "searchmodel/TextSearchCancellation.h"
#include "searchmodel/TextSearchRule.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace vantrel {

// What the folder scanner's child wrote to standard error, shared between the
// scan and the thread that drains that pipe. Only the first 4,096 bytes are
// kept.
class TextScanErrors
{
public:
    static constexpr qsizetype capacity = 4096;

    void append(QByteArrayView chunk);
    // None when nothing was written; otherwise the bytes as UTF-8 (invalid
    // sequences replaced), with a note when some were dropped.
    std::optional<QString> message() const;

private:
    mutable std::mutex m_lock;
    QByteArray m_bytes;
    bool m_truncated = false;
};

// Receives each listed file as an absolute path; returns false to stop the
// listing. May throw: the error ends the scan and is passed on.
using TextFolderScanCallback = std::function<bool(const QString &path)>;

// Receives each listed file's path relative to the scanned folder, as valid
// UTF-8 bytes that last only for the call; otherwise as TextFolderScanCallback.
using TextFolderScanBytesCallback = std::function<bool(QByteArrayView relativePath)>;

// The most paths one scan delivers.
inline constexpr qsizetype textFolderScanMaximumFiles = 1'000'000;

// The lister's arguments for `rule`: the listing options, then the hidden and
// ignored switches the rule asks for, then "--" and ".".
QStringList folderScanArguments(const TextSearchRule &rule);

// The message of a project folder that is not there to be listed (moved,
// removed, or known only through sync).
inline constexpr QStringView kFolderUnavailableText
    = u"This folder is unavailable. Locate it again or refresh.";

// The folder scanner this installation runs (AppInfo's kFolderScanner); empty
// when there is none.
QString folderScannerPath();

// Lists every file under the folder `root` by running `scanner` (an absolute
// path to ripgrep's `rg`) in it, and calls `onPath` for each file in the order
// the lister prints them, while the lister still runs. Blocks the calling
// thread. The child is registered with `cancellation`, so stopping the run
// terminates it; it is never left running or unreaped when this returns.
// A root that is not an absolute path to a folder fails with
// kFolderUnavailableText before anything runs (the lister would list the
// program's working folder, or fail to start in it). Throws TextSearchError
// (unavailable), TextSearchCancelled, ProcessError when the system refuses to
// start the child, or the callback's error.
void runFolderScan(const QString &root, const TextSearchRule &rule, const QString &scanner,
    TextSearchCancellation &cancellation, const TextFolderScanCallback &onPath);

// What runFolderScan puts before each relative path: `root`, and "/" unless
// it already ends with one.
QString folderScanPrefix(const QString &root);

// runFolderScan, handing over each path relative to `root` as the lister
// printed it (without its "./"), before any string is made of it: for a
// caller that keeps few of the paths it looks at.
void runFolderScanBytes(const QString &root, const TextSearchRule &rule, const QString &scanner,
    TextSearchCancellation &cancellation, const TextFolderScanBytesCallback &onPath);

} // namespace vantrel
