#pragma once

#include "installer/model/InstallationFiles.h"

#include <QString>

#include <functional>
#include <memory>

namespace vantrel {

// Puts the application folder "vantrel" into a destination folder, or
// replaces an older copy there, through a hidden staging folder inside the
// destination, so that a failure at any step leaves the old copy at its
// place or preserved in the kept staging folder. It never asks for more
// rights than the user has: it refuses folders the user cannot write and
// paths that pass through a link.
//
// Whether a copy may be trusted is the `verify` callback's decision; it is
// called on the source, the staged copy, any copy about to be moved aside
// and the installed result, and its errors pass on unchanged, like the file
// service's. A small value without mutable state: `install` runs off the main
// thread while the validations also run on it.
//
// The staging folder ".Vantrel-install-<UUID>" (mode 0700) holds
//   vantrel   the staged copy of the source,
//   Previous  the copy that stood at the target, moved aside just before the
//             new one takes its place,
//   Failed    a new copy that failed once it was in place.
class ApplicationInstaller
{
public:
    using Verify = std::function<void(const QString &applicationFolder)>;

    ApplicationInstaller(std::shared_ptr<const InstallationFiles> files, Verify verify);

    // The file service and the verification callback.
    std::shared_ptr<const InstallationFiles> files;
    Verify verify;

    // Installs the application folder `source` into the folder `folder` and
    // returns the installed copy, always the folder plus "vantrel". Throws
    // InstallationError, the callback's error or the file service's error.
    // Blocks for as long as the copy takes.
    QString install(const QString &source, const QString &folder) const;
    // Accepts an absolute folder whose path holds no link and that the user
    // may write; otherwise throws InstallationError (unsafePath,
    // locationUnavailable).
    void validateLocation(const QString &folder) const;
    // Accepts an item at the place of the installed copy only when it is a
    // folder named "vantrel", reached without a link, that the callback
    // accepts; otherwise throws InstallationError (unrelatedApp) or the
    // callback's error.
    void validateExisting(const QString &item) const;

    // The name of the installed copy inside the destination folder.
    static QString applicationName();
    static QString stagingPrefix();
};

} // namespace vantrel
