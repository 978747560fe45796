#pragma once

// Shared pieces of the installer engine's tests: a file service that can fail
// any call or change the disk between calls, a verification double, and
// application folders to install.

#include "installer/model/ApplicationInstaller.h"
#include "installer/model/InstallationError.h"
#include "platform/FileError.h"
#include "platform/Uuid.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::test {

// One call made to the file service.
struct FileCall
{
    enum class Kind {
        entryExists,
        isFolder,
        isWritable,
        resolvedPath,
        createFolder,
        copyTree,
        move,
        removeTree,
        identity,
    };
    Kind kind;
    QString path;
    // With `copyTree` and `move`: the destination.
    QString to;
};

// The system's file service, with a hook that runs before every call (it may
// throw to fail the call, or change the disk) and writability answered by
// the test, so the tests mean the same as root and as an ordinary user.
class ScriptedFiles : public InstallationFiles
{
public:
    std::function<void(const FileCall &)> before;
    QSet<QString> unwritable;
    // Every call, in order.
    mutable std::vector<FileCall> calls;

    bool entryExists(const QString &path) const override
    {
        record({FileCall::Kind::entryExists, path, {}});
        return InstallationFiles::entryExists(path);
    }
    bool isFolder(const QString &path) const override
    {
        record({FileCall::Kind::isFolder, path, {}});
        return InstallationFiles::isFolder(path);
    }
    bool isWritable(const QString &path) const override
    {
        record({FileCall::Kind::isWritable, path, {}});
        return !unwritable.contains(path);
    }
    std::optional<QString> resolvedPath(const QString &path) const override
    {
        record({FileCall::Kind::resolvedPath, path, {}});
        return InstallationFiles::resolvedPath(path);
    }
    void createFolder(const QString &path, mode_t mode) const override
    {
        record({FileCall::Kind::createFolder, path, {}});
        InstallationFiles::createFolder(path, mode);
    }
    void copyTree(const QString &source, const QString &destination) const override
    {
        record({FileCall::Kind::copyTree, source, destination});
        InstallationFiles::copyTree(source, destination);
    }
    void move(const QString &from, const QString &to) const override
    {
        record({FileCall::Kind::move, from, to});
        InstallationFiles::move(from, to);
    }
    void removeTree(const QString &path) const override
    {
        record({FileCall::Kind::removeTree, path, {}});
        InstallationFiles::removeTree(path);
    }
    FileIdentity identity(const QString &path) const override
    {
        record({FileCall::Kind::identity, path, {}});
        return InstallationFiles::identity(path);
    }

    int count(FileCall::Kind kind) const
    {
        return int(std::count_if(calls.begin(), calls.end(),
            [kind](const FileCall &call) { return call.kind == kind; }));
    }

private:
    void record(const FileCall &call) const
    {
        calls.push_back(call);
        if (before)
            before(call);
    }
};

// The verification double's refusal.
class CopyRefused : public VantrelError
{
public:
    explicit CopyRefused(QString path)
        : path(std::move(path))
    { }
    QString userMessage() const override { return QStringLiteral("refused: ") + path; }
    QString path;
};

// The text of the program file of an application folder, or "" when there is
// none.
inline QByteArray programOf(const QString &application)
{
    QFile file(application + QStringLiteral("/bin/vantrel"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Accepts an application folder whose program says it is a vantrel build,
// unless `refuse` says otherwise; records every folder it was called on.
struct VerifyDouble
{
    std::vector<QString> calls;
    std::function<bool(const QString &path)> refuse;

    void operator()(const QString &path)
    {
        calls.push_back(path);
        if (!programOf(path).startsWith("vantrel build") || (refuse && refuse(path)))
            throw CopyRefused(path);
    }
};

// A folder tree, entry by entry: "d 0750", "f 0644 <bytes>", "l <link text>".
inline QMap<QString, QString> treeOf(const QString &root)
{
    namespace fs = std::filesystem;
    QMap<QString, QString> tree;
    std::error_code error;
    const fs::path base(QFile::encodeName(root).toStdString());
    for (fs::recursive_directory_iterator it(base, error), end; !error && it != end;
         it.increment(error)) {
        const QString relative = QString::fromStdString(it->path().lexically_relative(base));
        struct stat status;
        if (::lstat(it->path().c_str(), &status) != 0)
            continue;
        const QString mode = QString::number(status.st_mode & 07777, 8).rightJustified(4, u'0');
        if (S_ISLNK(status.st_mode))
            tree[relative] = QStringLiteral("l ")
                + QString::fromStdString(fs::read_symlink(it->path(), error).string());
        else if (S_ISDIR(status.st_mode))
            tree[relative] = QStringLiteral("d ") + mode;
        else {
            QFile file(QString::fromStdString(it->path().string()));
            const QByteArray bytes
                = file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>";
            tree[relative] = QStringLiteral("f ") + mode + u' ' + QString::fromUtf8(bytes);
        }
    }
    return tree;
}

inline void writeFileWithMode(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

inline void makeFolderWithMode(const QString &path, mode_t mode)
{
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// An application folder of build `build`: a program, a library with its
// version link, documentation and a private folder.
inline void writeApplication(const QString &root, const QByteArray &build)
{
    makeFolderWithMode(root, 0755);
    makeFolderWithMode(root + QStringLiteral("/bin"), 0755);
    makeFolderWithMode(root + QStringLiteral("/lib"), 0755);
    makeFolderWithMode(root + QStringLiteral("/share/doc"), 0755);
    makeFolderWithMode(root + QStringLiteral("/private"), 0750);
    writeFileWithMode(root + QStringLiteral("/bin/vantrel"), "vantrel build " + build + '\n', 0755);
    writeFileWithMode(
        root + QStringLiteral("/lib/libvantrel.so.") + build, "library " + build, 0644);
    ASSERT_EQ(::symlink(("libvantrel.so." + build).constData(),
                  QFile::encodeName(root + QStringLiteral("/lib/libvantrel.so")).constData()),
        0);
    writeFileWithMode(root + QStringLiteral("/share/doc/README"), "read me " + build, 0444);
    writeFileWithMode(root + QStringLiteral("/private/key"), "secret " + build, 0600);
}

// Sets the umask for the lifetime of the object.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    { }
    ~ScopedUmask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

// A payload holding build "2", an empty destination folder, and an engine
// over scripted files and the verification double. Paths are free of links.
class InstallerFixture : public ::testing::Test
{
public:
    QTemporaryDir scratch;
    QString root;
    QString source;
    QString destination;
    QString target;
    std::shared_ptr<ScriptedFiles> files = std::make_shared<ScriptedFiles>();
    std::shared_ptr<VerifyDouble> verifier = std::make_shared<VerifyDouble>();
    ApplicationInstaller installer {files, [v = verifier](const QString &path) { (*v)(path); }};

    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        root = QFileInfo(scratch.path()).canonicalFilePath();
        source = root + QStringLiteral("/payload/vantrel");
        destination = root + QStringLiteral("/opt");
        target = destination + QStringLiteral("/vantrel");
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/payload")));
        writeApplication(source, "2");
        makeFolderWithMode(destination, 0755);
    }

    // The staging folders left in the destination.
    QStringList stagingFolders() const
    {
        return QDir(destination)
            .entryList({ApplicationInstaller::stagingPrefix() + u'*'},
                QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    // Whether the path lies inside a staging folder of the destination.
    bool isStaged(const QString &path) const
    {
        return path.startsWith(destination + u'/' + ApplicationInstaller::stagingPrefix());
    }
};

} // namespace vantrel::test
