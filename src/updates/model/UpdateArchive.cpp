/*
 * Checks an update file's Ed25519 signature and unpacks a gzip-compressed tar into an existing
 * folder. Unpacking reads the archive twice: the first Unpacker only judges and remembers the
 * names of folders and the texts of links, the second creates the entries and compares them with
 * what the first one remembered. Every refusal inside travels as an ArchiveFault, which
 * unpackUpdateArchive turns into an UpdateError. Entries are created relative to open folder
 * descriptors, so no path is looked up again from the root of the file system. The signature check
 * is independent of the unpacking; neither calls the other.
 */
#include "updates/model/UpdateArchive.h"

#include "installer/model/PayloadManifest.h"
#include "updates/model/UpdateError.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

// Thrown by refuse and caught in unpackUpdateArchive. The type is local to this file, so a new
// entry point that uses these helpers has to translate it as well.
struct ArchiveFault
{
    QString why;
};

[[noreturn]] void refuse(const QString &why)
{
    throw ArchiveFault {why};
}

// Reads errno, so it has to follow the failed system call before anything else can change that
// value.
[[noreturn]] void refuseSystem(const QByteArray &name, const char *what)
{
    refuse(QStringLiteral("%1: %2 failed: %3")
               .arg(QString::fromUtf8(name), QLatin1String(what),
                   QString::fromLocal8Bit(strerror(errno))));
}

// Sole owner of one file descriptor, with -1 meaning none. Moving passes the ownership on, so each
// descriptor is closed once.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    { }
    Descriptor(Descriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    { }
    // The swap hands the old descriptor to `other`, which closes it when it is destroyed. With a
    // temporary on the right that is at the end of the statement.
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

struct ArchiveCloser
{
    void operator()(archive *reader) const { archive_read_free(reader); }
};

// The components of an entry's name, judged: relative, without empty, "."
// or ".." components (a folder may end in one slash), under the top folder.
QList<QByteArray> nameComponents(const char *raw, bool isFolder)
{
    // libarchive can return a null name, so this comes before the pointer is used to build the
    // byte array.
    if (!raw || !*raw)
        refuse(QStringLiteral("an entry has no name"));
    QByteArray name(raw);
    const QString shown = QString::fromUtf8(name);
    if (name.startsWith('/'))
        refuse(shown + QStringLiteral(": the name is absolute"));
    // Only one slash is taken off: the folder "install-vantrel/a/" becomes "install-vantrel" and
    // "a", while "install-vantrel/a//" keeps an empty component and is refused below. A file's
    // name keeps its final slash and is refused the same way.
    if (isFolder && name.endsWith('/'))
        name.chop(1);
    const QList<QByteArray> components = name.split('/');
    for (const QByteArray &component : components) {
        if (component.isEmpty() || component == "." || component == "..")
            refuse(shown + QStringLiteral(": the name has an empty, \".\" or \"..\" component"));
    }
    if (components.first() != UpdateArchiveLimits::topFolder().toUtf8())
        refuse(shown + QStringLiteral(": the entry is outside the top folder"));
    return components;
}

// A name below the top folder as the payload's link rule reads it:
// "install-vantrel/a/b" is "a/b".
QString belowTop(const QByteArray &name)
{
    // The extra 1 skips the slash. The top folder's own name is 15 bytes long, so asking for the
    // bytes from 16 on gives an empty string, and that is how the top folder stands in the set of
    // folders.
    return QString::fromUtf8(name.mid(UpdateArchiveLimits::topFolder().toUtf8().size() + 1));
}

// Creates the entries below one destination folder, each through the
// descriptor of its (already unpacked) folder, never following a link.
class Unpacker
{
public:
    // Without `destination` every entry is judged and nothing is created.
    // Creating, `judged` is the unpacker that judged the same archive: each
    // entry must be what it was then.
    explicit Unpacker(const QString &destination = {}, const Unpacker *judged = nullptr)
        : m_judged(judged)
    {
        // An empty destination leaves m_create false and m_root without a descriptor; the judging
        // pass uses neither to create anything.
        if (destination.isEmpty())
            return;
        m_root = Descriptor(::open(QFile::encodeName(destination).constData(),
            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (m_root.get() < 0)
            refuseSystem(QFile::encodeName(destination), "open");
        m_create = true;
    }

    // Runs one whole pass. Judging ends with the links, creating ends with the folders' permission
    // bits; both steps need the complete list of entries.
    void unpack(archive *reader)
    {
        archive_entry *entry = nullptr;
        qint64 entries = 0;
        for (;;) {
            const int status = archive_read_next_header(reader, &entry);
            if (status == ARCHIVE_EOF)
                break;
            // Warnings from libarchive count as failures too, since anything but ARCHIVE_OK is
            // refused.
            if (status != ARCHIVE_OK)
                refuse(QString::fromUtf8(archive_error_string(reader)));
            // Counted before the entry is handled: entry 100000 is still accepted and entry 100001
            // ends the pass.
            if (++entries > UpdateArchiveLimits::maximumEntries)
                refuse(QStringLiteral("the archive has more than %1 entries")
                           .arg(UpdateArchiveLimits::maximumEntries));
            unpackEntry(reader, entry);
        }
        if (!m_create) {
            // Every folder is known now, so each link can be followed.
            m_topFolders.reserve(m_folders.size());
            for (const QByteArray &folder : std::as_const(m_folders))
                m_topFolders.insert(belowTop(folder));
            // A link may come in the archive before the folder it points to, so judging it on
            // arrival would refuse good links.
            for (auto it = m_links.cbegin(); it != m_links.cend(); ++it)
                judgeLink(it.key(), it.value(), m_topFolders);
            return;
        }
        // Folders get their own bits last, deepest first, once nothing more
        // is written into them.
        for (qsizetype i = m_folderModes.size() - 1; i >= 0; --i) {
            // A folder is listed here after the one that holds it, so walking backwards reaches
            // the inner one first. The other way round, an outer folder whose final bits lack
            // search permission could no longer be passed through to open the inner ones.
            const auto &[components, mode] = m_folderModes[i];
            const Descriptor folder = openFolder(components);
            if (::fchmod(folder.get(), mode) != 0)
                refuseSystem(components.join('/'), "fchmod");
        }
    }

private:
    // Handles one entry in both passes: the checks of type, name and place come first, then the
    // comparison with the earlier pass, and only then is the entry recorded or created.
    void unpackEntry(archive *reader, archive_entry *entry)
    {
        // libarchive reports a hard link separately from the file type, so the type check below
        // would not tell it from an ordinary file.
        if (archive_entry_hardlink(entry))
            refuse(QString::fromUtf8(archive_entry_pathname(entry))
                + QStringLiteral(": hard links are not unpacked"));
        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            refuse(QString::fromUtf8(archive_entry_pathname(entry))
                + QStringLiteral(": only files, folders and links are unpacked"));
        const QList<QByteArray> components
            = nameComponents(archive_entry_pathname(entry), type == AE_IFDIR);
        const QByteArray name = components.join('/');
        if (components.size() == 1 && type != AE_IFDIR)
            refuse(QString::fromUtf8(name) + QStringLiteral(": the top folder is not a folder"));
        // Names are compared after the folder's final slash is gone, so a folder
        // "install-vantrel/a/" and a file "install-vantrel/a" count as the same name.
        if (m_names.contains(name))
            refuse(QString::fromUtf8(name) + QStringLiteral(": the name appears twice"));
        m_names.insert(name);
        const QList<QByteArray> parent = components.first(components.size() - 1);
        // For "install-vantrel/a/b" this checks "install-vantrel" and then "install-vantrel/a".
        // Each must already have come as a folder entry, so the archive has to list the top folder
        // first and every folder before its contents. Links are tested first to give the more
        // exact reason.
        for (qsizetype depth = 1; depth <= parent.size(); ++depth) {
            const QByteArray above = parent.first(depth).join('/');
            if (m_links.contains(above))
                refuse(QString::fromUtf8(name) + QStringLiteral(": the name lies below a link"));
            if (!m_folders.contains(above))
                refuse(QString::fromUtf8(name)
                    + QStringLiteral(": its folder was not unpacked before it"));
        }

        // A null target becomes an empty byte array, which the next check refuses.
        const QByteArray linkText
            = type == AE_IFLNK ? QByteArray(archive_entry_symlink(entry)) : QByteArray();
        if (type == AE_IFLNK && linkText.isEmpty())
            refuse(QString::fromUtf8(name) + QStringLiteral(": the link has no target"));
        if (m_judged) {
            // A name that was not a link before yields an empty text from value(), and linkText is
            // never empty here, so the two cannot match. A file only has to be something that was
            // neither folder nor link.
            const bool same = type == AE_IFDIR ? m_judged->m_folders.contains(name)
                : type == AE_IFLNK
                ? m_judged->m_links.value(name) == linkText
                : !m_judged->m_folders.contains(name) && !m_judged->m_links.contains(name);
            if (!same)
                refuse(QString::fromUtf8(name)
                    + QStringLiteral(": the archive changed while it was unpacked"));
        }

        // Judging adds up the sizes that the headers declare, while creating adds up the bytes
        // really read in writeFile. Each pass has its own total.
        if (!m_create) {
            if (type == AE_IFDIR)
                m_folders.insert(name);
            else if (type == AE_IFLNK)
                m_links.insert(name, linkText);
            else
                countBytes(archive_entry_size(entry));
            // Skipping the body here lets a read error refuse the archive while nothing has been
            // created yet.
            if (archive_read_data_skip(reader) != ARCHIVE_OK)
                refuse(QString::fromUtf8(name) + QStringLiteral(": ")
                    + QString::fromUtf8(archive_error_string(reader)));
            return;
        }
        // The mask drops the set-user-ID, set-group-ID and sticky bits.
        const mode_t mode = archive_entry_perm(entry) & 0777;
        const QByteArray &leaf = components.last();
        const int folder = parentDescriptor(parent);
        if (type == AE_IFDIR) {
            // The folder starts as 0700 so that its contents can be created even when its final
            // bits forbid writing, as 0555 does. The final bits wait in m_folderModes.
            if (::mkdirat(folder, leaf.constData(), 0700) != 0)
                refuseSystem(name, "mkdirat");
            m_folders.insert(name);
            m_folderModes.append({components, mode});
        } else if (type == AE_IFLNK) {
            // This pass has not seen all folders yet, so the link is judged against the complete
            // set from the first one.
            if (m_judged)
                judgeLink(name, linkText, m_judged->m_topFolders);
            if (::symlinkat(linkText.constData(), folder, leaf.constData()) != 0)
                refuseSystem(name, "symlinkat");
            m_links.insert(name, linkText);
        } else {
            writeFile(reader, folder, leaf, name, mode);
        }
    }

    void writeFile(
        archive *reader, int folder, const QByteArray &leaf, const QByteArray &name, mode_t mode)
    {
        // O_EXCL makes an existing name an error instead of overwriting it. The mode 0600 holds
        // only until the contents are written.
        const Descriptor file(::openat(
            folder, leaf.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0)
            refuseSystem(name, "openat");
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        qint64 written = 0;
        for (;;) {
            const int status = archive_read_data_block(reader, &block, &size, &offset);
            if (status == ARCHIVE_EOF)
                break;
            if (status != ARCHIVE_OK)
                refuse(QString::fromUtf8(name) + QStringLiteral(": ")
                    + QString::fromUtf8(archive_error_string(reader)));
            // Sparse archives give holes as offsets; files are written whole.
            if (offset != written)
                refuse(QString::fromUtf8(name) + QStringLiteral(": sparse files are not unpacked"));
            countBytes(qint64(size));
            const char *bytes = static_cast<const char *>(block);
            size_t left = size;
            while (left > 0) {
                // write may take fewer bytes than asked, so the loop goes on from where it
                // stopped. An interrupted call is repeated with the same bytes, and a result of 0
                // counts as failure so that the loop cannot spin.
                const ssize_t done = ::write(file.get(), bytes, left);
                if (done < 0 && errno == EINTR)
                    continue;
                if (done <= 0)
                    refuseSystem(name, "write");
                bytes += done;
                left -= size_t(done);
            }
            written += qint64(size);
        }
        // fchmod is not subject to the umask, unlike the mode given to openat.
        if (::fchmod(file.get(), mode) != 0)
            refuseSystem(name, "fchmod");
    }

    // A link's text must stay inside the top folder and pass only through
    // its folders, as in a signed payload: what is unpacked is read through
    // its links before its signature is checked.
    static void judgeLink(
        const QByteArray &name, const QByteArray &text, const QSet<QString> &topFolders)
    {
        const QString fault = payloadLinkFault(belowTop(name), QString::fromUtf8(text), topFolders);
        if (!fault.isEmpty())
            refuse(QString::fromUtf8(name) + QStringLiteral(": ") + fault);
    }

    // Exactly 4 GiB, 4294967296 bytes, is still accepted. A negative size counts as 0 and so
    // cannot lower the total.
    void countBytes(qint64 size)
    {
        m_total += std::max<qint64>(size, 0);
        if (m_total > UpdateArchiveLimits::maximumSize)
            refuse(QStringLiteral("the archive holds more than 4 GiB"));
    }

    // The descriptor of an unpacked folder, kept while entries of the same
    // folder follow one another.
    int parentDescriptor(const QList<QByteArray> &components)
    {
        if (components.isEmpty())
            return m_root.get();
        // The components are stored only after openFolder succeeds, so they always describe the
        // folder that m_current holds. The returned number stays valid until a call for another
        // folder replaces m_current.
        if (components != m_currentComponents) {
            m_current = openFolder(components);
            m_currentComponents = components;
        }
        return m_current.get();
    }

    // Descends one component at a time, because O_NOFOLLOW guards only the last component of a
    // path. The next openat runs before the assignment closes the folder it starts from. An empty
    // list would give a descriptor of -1; parentDescriptor answers that case with m_root.
    Descriptor openFolder(const QList<QByteArray> &components) const
    {
        Descriptor folder;
        int at = m_root.get();
        for (const QByteArray &component : components) {
            folder = Descriptor(::openat(
                at, component.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (folder.get() < 0)
                refuseSystem(components.join('/'), "openat");
            at = folder.get();
        }
        return folder;
    }

    bool m_create = false;
    // Not owned: the judging unpacker must have finished its pass and must outlive this one.
    const Unpacker *m_judged = nullptr;
    Descriptor m_root;
    Descriptor m_current;
    QList<QByteArray> m_currentComponents;
    QSet<QByteArray> m_names;
    QSet<QByteArray> m_folders;
    // Each link's text, by name.
    QHash<QByteArray, QByteArray> m_links;
    // The folders as the link rule reads them, once all are judged.
    QSet<QString> m_topFolders;
    // In archive order, outer folders before inner ones; the last step of unpack relies on it.
    QList<std::pair<QList<QByteArray>, mode_t>> m_folderModes;
    qint64 m_total = 0;
};

struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct DigestFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

} // namespace

// Every failure, from a wrong key length to an unreadable file, gives false without a reason. An
// empty file is refused before mapping.
bool isSignedUpdateFile(
    const QString &path, const QByteArray &publicKey, const QByteArray &signature)
{
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return false;
    // Ed25519 takes the whole message at once: the file is mapped, not read.
    const uchar *bytes = file.map(0, file.size());
    if (!bytes)
        return false;
    const std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519,
        nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()),
        size_t(publicKey.size())));
    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    // Ed25519 brings its own hashing, so no digest is named. EVP_DigestVerify can return negative
    // values for errors, hence the comparison with 1 rather than a test for non-zero.
    bool valid = key && context
        && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(context.get(),
               reinterpret_cast<const unsigned char *>(signature.constData()),
               size_t(signature.size()), bytes, size_t(file.size()))
            == 1;
    file.unmap(const_cast<uchar *>(bytes));
    return valid;
}

// An error in the second pass leaves the entries created so far in `destination`; nothing here
// removes them.
void unpackUpdateArchive(const QString &archivePath, const QString &destination)
{
    const auto openArchive = [&] {
        std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
        if (!reader)
            refuse(QStringLiteral("no archive reader"));
        // Only gzip and tar are registered, so a zip file or an xz-compressed tar is refused.
        archive_read_support_filter_gzip(reader.get());
        archive_read_support_format_tar(reader.get());
        if (archive_read_open_filename(
                reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16)
            != ARCHIVE_OK)
            refuse(QString::fromUtf8(archive_error_string(reader.get())));
        return reader;
    };
    try {
        // The whole archive is judged before anything is created, so a
        // refused one leaves the destination empty; the second reading
        // judges again as it creates.
        Unpacker judged;
        // Each call opens the archive anew from its first byte, and the temporary reader lives
        // until the end of the statement, after unpack has returned.
        judged.unpack(openArchive().get());
        Unpacker(destination, &judged).unpack(openArchive().get());
    } catch (const ArchiveFault &fault) {
        throw UpdateError(UpdateError::Case::unsafeArchive, fault.why);
    }
}

} // namespace vantrel
