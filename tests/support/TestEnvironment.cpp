/*
 * Gives the process a temporary home by rewriting its environment, so setup must come before code
 * that reads these variables. The folder's owner is a function-local static, filled by setup and
 * read by the root lookup.
 */
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace vantrel::test {

namespace {
std::unique_ptr<QTemporaryDir> &homeDir()
{
    // Null until setup; static destruction at normal exit removes the folder.
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
}  // namespace

void prepareTestProcess()
{
    if (qEnvironmentVariableIsEmpty("VANTREL_TEST_HOST"))
        qputenv("VANTREL_TEST_HOST", "1");
    auto &dir = homeDir();
    dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/vantrel-test-XXXXXX");
    const QString root = dir->path();
    for (const char *sub : {"data", "config", "cache", "runtime", "temp-root"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/cache"));
    // The XDG specification requires the runtime directory to be accessible to its owner alone
    // (0700).
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/runtime"));
    qputenv("VANTREL_TEST_TEMP_ROOT", QFile::encodeName(root + "/temp-root"));
    // Values inherited from the parent environment would otherwise survive into the tests.
    qunsetenv("VANTREL_DATA_ROOT");
    qunsetenv("VANTREL_LEGACY_ROOT");
}

QString testHomeRoot()
{
    return homeDir() ? homeDir()->path() : QString();
}

QString fixturePath(const QString &relative)
{
    return QStringLiteral(VANTREL_FIXTURES_DIR) + QLatin1Char('/') + relative;
}

}  // namespace vantrel::test
