/*
 * Turns one folder into a capped, sorted page of entries. The walk pulls children from a directory
 * stream one at a time and drops the ones that don't qualify. It sorts only after the walk ends,
 * so the limit picks entries by the file system's order, not by name. A failure to open becomes a
 * TextSearchError, while a FileError during the walk reaches the caller unchanged.
 */
#include "sidebar/model/ProjectDirectoryPage.h"

#include "platform/DirectoryReader.h"
#include "platform/LocalizedOrder.h"
#include "searchmodel/TextSearchError.h"

#include <QDir>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace vantrel {

namespace {

// The child's name as text, or none when it is not valid UTF-8: a path
// made from a replacement character could not reach the file.
std::optional<QString> decodedChildName(const QByteArray &name)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(name);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The child's kind; none when it went away since it was listed.
std::optional<DirectoryStream::Kind> childKind(
    DirectoryStream &stream, const DirectoryStream::Child &child)
{
    // The extra inspection is made only for a child whose kind the listing left unknown.
    if (child.kind != DirectoryStream::Kind::unknown)
        return child.kind;
    try {
        return stream.inspect(child.name);
    } catch (const FileError &error) {
        // A child deleted between listing and inspection is skipped; another error ends the whole
        // listing.
        if (error.code() == ENOENT)
            return std::nullopt;
        throw;
    }
}

QStringView lastComponent(const QString &path)
{
    // Without a slash the index is -1, so the view starts at 0 and covers the whole path. The view
    // borrows the path's storage and must not outlive it.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return QStringView(path).mid(slash + 1);
}

} // namespace

ProjectDirectoryPage loadDirectoryPage(
    const QString &path, int limit, const DirectoryReader &reader)
{
    if (path.isEmpty() || QDir::isRelativePath(path))
        throw TextSearchError::unavailable(kFolderUnavailableText.toString());
    std::unique_ptr<DirectoryStream> stream;
    try {
        stream = reader.open(path);
    } catch (const FileError &) {
        throw TextSearchError::unavailable(kFolderUnavailableText.toString());
    }
    // The root already ends in a slash: "/" stays "/", while "/a" becomes "/a/" and child "b"
    // becomes "/a/b".
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    ProjectDirectoryPage page;
    while (const std::optional<DirectoryStream::Child> child = stream->next()) {
        // Hidden names, "." and ".." among them.
        if (child->name.startsWith('.'))
            continue;
        const std::optional<QString> name = decodedChildName(child->name);
        if (!name)
            continue;
        const std::optional<DirectoryStream::Kind> kind = childKind(*stream, *child);
        // An empty kind equals neither value, so a vanished child is dropped here as well.
        if (kind != DirectoryStream::Kind::directory && kind != DirectoryStream::Kind::regular)
            continue;
        // Tested after the filters and before the append: with a limit of 2, a third qualifying
        // child sets the flag, while exactly two leave it false.
        if (page.entries.size() >= limit) {
            page.limited = true;
            break;
        }
        page.entries.append({prefix + *name, kind == DirectoryStream::Kind::directory});
    }
    sortProjectEntries(page.entries);
    return page;
}

ProjectDirectoryPage loadDirectoryPage(const QString &path, int limit)
{
    return loadDirectoryPage(path, limit, DirectoryReader::system());
}

void sortProjectEntries(QList<ProjectEntry> &entries)
{
    struct Keyed
    {
        QByteArray key;
        ProjectEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(entries.size()));
    // Braced initialisers run left to right, so the key is read from the path before the entry is
    // moved away.
    for (ProjectEntry &entry : entries)
        keyed.push_back({localizedStandardSortKey(lastComponent(entry.path)), std::move(entry)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.entry.directory != b.entry.directory)
            return a.entry.directory;
        return a.key < b.key;
    });
    for (qsizetype i = 0; i < entries.size(); ++i)
        entries[i] = std::move(keyed[size_t(i)].entry);
}

} // namespace vantrel
