/*
 * Describes tar entries in memory and writes them with libarchive as a gzip-compressed file.
 * tarEntriesOf() turns a folder on disk into such entries, distributionEntries() puts the folders
 * of a distribution around them, and writeTarGz() stores a list as it is given. Tests can also
 * build a list by hand from the small factory functions, which allows archives that no real folder
 * would produce.
 */
#pragma once

// Distribution archives for the updater's tests, written with libarchive's
// writer: any entry a hostile archive could hold, and the distribution
// folder around a signed application folder.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>

#include <sys/stat.h>

namespace vantrel::test {

// `data` matters for files and `target` for links and hard links. The factory functions fill the
// members by position, so their order here must not change without them.
struct TarEntry
{
    enum class Kind { file, folder, link, hardLink, fifo };
    QByteArray name;
    Kind kind = Kind::file;
    int mode = 0644;
    QByteArray data;
    // A link's text or a hard link's other name.
    QByteArray target;
};

inline TarEntry tarFolder(QByteArray name, int mode = 0755)
{
    return {std::move(name), TarEntry::Kind::folder, mode, {}, {}};
}
inline TarEntry tarFile(QByteArray name, QByteArray data = "data", int mode = 0644)
{
    return {std::move(name), TarEntry::Kind::file, mode, std::move(data), {}};
}
inline TarEntry tarLink(QByteArray name, QByteArray target)
{
    return {std::move(name), TarEntry::Kind::link, 0777, {}, std::move(target)};
}

// Writes the entries, in order and unjudged, as a gzip-compressed tar file.
inline void writeTarGz(const QString &path, const QList<TarEntry> &entries)
{
    // The format and the filter have to be chosen before the file is opened. The restricted pax
    // format writes plain ustar headers and adds extended ones just for entries that need them,
    // such as very long names.
    archive *writer = archive_write_new();
    ASSERT_NE(writer, nullptr);
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    ASSERT_EQ(archive_write_open_filename(writer, QFile::encodeName(path).constData()), ARCHIVE_OK)
        << archive_error_string(writer);
    archive_entry *entry = archive_entry_new();
    for (const TarEntry &each : entries) {
        // One entry object serves the whole list. Without clearing, a link target or size would
        // carry over into the next header.
        archive_entry_clear(entry);
        archive_entry_set_pathname(entry, each.name.constData());
        archive_entry_set_perm(entry, mode_t(each.mode));
        switch (each.kind) {
        case TarEntry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // A tar header comes before its data and states the size, so the size must be known
            // when the header is written.
            archive_entry_set_size(entry, each.data.size());
            break;
        case TarEntry::Kind::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case TarEntry::Kind::link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, each.target.constData());
            break;
        case TarEntry::Kind::hardLink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, each.target.constData());
            break;
        case TarEntry::Kind::fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
        if (!each.data.isEmpty()) {
            ASSERT_EQ(archive_write_data(writer, each.data.constData(), size_t(each.data.size())),
                each.data.size());
        }
    }
    archive_entry_free(entry);
    // Closing writes the end of the archive and flushes the compressor, so the file is complete
    // only after this succeeds.
    ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK);
    archive_write_free(writer);
}

// The entries of a folder on disk, below `prefix`, folders before what they
// hold, modes and link texts as they stand.
inline QList<TarEntry> tarEntriesOf(const QString &folder, const QByteArray &prefix)
{
    namespace fs = std::filesystem;
    // The directory iterator doesn't return its starting folder, so that entry is added by hand.
    QList<TarEntry> entries {tarFolder(prefix, 0755)};
    const fs::path base(QFile::encodeName(folder).toStdString());
    std::vector<fs::path> paths;
    for (fs::recursive_directory_iterator it(base), end; it != end; ++it)
        paths.push_back(it->path());
    // Iteration order is unspecified. Paths compare part by part, so sorting puts "bin" before
    // "bin/vantrel", as an unpacker needs, and gives the same order on each run.
    std::sort(paths.begin(), paths.end());
    for (const fs::path &path : paths) {
        struct stat status;
        // lstat looks at a link itself and not at what it points to, so links reach the archive as
        // links. The iterator doesn't descend into linked folders by default either.
        if (::lstat(path.c_str(), &status) != 0)
            continue;
        // Replaces the folder's own path with the prefix: for the folder /x/app and the prefix
        // "p", the file /x/app/bin/run becomes "p/bin/run".
        const QByteArray name = prefix + '/' + QByteArray::fromStdString(path.lexically_relative(base).string());
        const int mode = int(status.st_mode & 0777);
        if (S_ISDIR(status.st_mode)) {
            entries.append(tarFolder(name, mode));
        } else if (S_ISLNK(status.st_mode)) {
            entries.append(tarLink(name, QByteArray::fromStdString(fs::read_symlink(path).string())));
        } else {
            QFile file(QString::fromStdString(path.string()));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            entries.append(tarFile(name, file.readAll(), mode));
        }
    }
    return entries;
}

// The distribution archive around an application folder:
// install-vantrel/payload/vantrel/…
inline QList<TarEntry> distributionEntries(const QString &application)
{
    // Parents come before their contents here as well; the entries of the application then start
    // with its own folder.
    QList<TarEntry> entries {tarFolder("install-vantrel"), tarFolder("install-vantrel/payload"),
        tarFile("install-vantrel/install-vantrel", "#!/bin/sh\n", 0755)};
    entries.append(tarEntriesOf(application, "install-vantrel/payload/vantrel"));
    return entries;
}

} // namespace vantrel::test
