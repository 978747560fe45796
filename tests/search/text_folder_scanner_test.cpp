/*
 * Checks the folder scan end to end by running it as a real child process, mostly against small
 * shell scripts that stand in for the lister and in a few tests against the installed scanner.
 * Each script prints NUL-terminated paths, writes to standard error or exits in a chosen way. The
 * tests then compare the delivered paths with the error that ended the scan. The fixture creates a
 * fresh project folder and a tools folder beside it, and its teardown checks every test for leaked
 * descriptors and unreaped children, including tests that stop, cancel or fail a scan midway.
 */
#include "platform/AppInfo.h"
#include "platform/ChildProcess.h"
#include "search/SearchFileFakes.h"
#include "search/SearchModelFakes.h"
#include "search/TextFolderScanner.h"
#include "searchmodel/TextSearchError.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

class TextFolderScannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        m_root = m_temporary.path() + QStringLiteral("/project");
        ASSERT_TRUE(QDir().mkpath(m_root));
        m_tools = m_temporary.path() + QStringLiteral("/tools");
        ASSERT_TRUE(QDir().mkpath(m_tools));
        // Taken last, once the folders exist, so that a difference in TearDown comes from the test
        // body and not from the setup.
        m_descriptors = openDescriptorCount();
    }
    void TearDown() override
    {
        // Every way out of a scan closes its pipes and reaps its child.
        EXPECT_EQ(openDescriptorCount(), m_descriptors);
        EXPECT_FALSE(hasUnreapedChild());
        // One test replaces the scanner's path through AppInfo. Clearing it here keeps that path
        // out of later tests, and the checks above are EXPECTs, so this line runs even when they
        // fail.
        AppInfo::clearOverrides();
    }

    // Every call uses the same file name, so a test has one lister at a time. A test with several
    // bodies must scan with each before it writes the next.
    QString lister(const QByteArray &body)
    {
        return writeFakeLister(m_tools, QStringLiteral("lister"), body);
    }

    // Scans with `scanner` and collects every delivered path; the error, if
    // any, in `failure`.
    QStringList scan(const QString &scanner, const TextSearchRule &rule = {},
        std::optional<TextSearchError> *failure = nullptr, const QString &root = {})
    {
        // Lives outside the try block, so paths delivered before an error are still returned. The
        // tests of partial results depend on this.
        QStringList paths;
        TextSearchCancellation cancellation;
        try {
            // An empty `root` means m_root here, so a test of a truly empty root has to call
            // runFolderScan itself.
            runFolderScan(root.isEmpty() ? m_root : root, rule, scanner, cancellation,
                [&](const QString &path) {
                    paths << path;
                    return true;
                });
        } catch (const TextSearchError &error) {
            if (!failure)
                ADD_FAILURE() << error.userMessage().toStdString();
            else
                failure->emplace(error);
        }
        return paths;
    }

    QString realScanner() const { return folderScannerPath(); }

    QTemporaryDir m_temporary;
    QString m_root;
    QString m_tools;
    qsizetype m_descriptors = 0;
};

TextSearchRule scanRuleWith(bool hidden, bool ignored)
{
    TextSearchRule rule;
    rule.includeHidden = hidden;
    rule.includeIgnored = ignored;
    return rule;
}

} // namespace

TEST_F(TextFolderScannerTest, RunsTheListerWithTheExactArgumentsInTheRoot)
{
    const QString record = m_temporary.path() + QStringLiteral("/arguments");
    // The first ">" truncates the record, so each run leaves only its own lines: the working
    // folder, then one argument per line. Nothing goes to standard output, which is why the scan
    // finds no paths.
    const QString scanner = lister("pwd -P > '" + record.toUtf8()
        + "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + record.toUtf8() + "'");
    const QStringList common {"--files", "--null", "--no-config", "--threads", "2", "--sort",
        "path", "--glob", "!.git", "--glob", "!**/.git/**"};
    struct Case
    {
        bool hidden;
        bool ignored;
        QStringList switches;
    };
    const Case cases[] = {
        {false, false, {}},
        {true, false, {"--hidden"}},
        {false, true, {"--no-ignore"}},
        {true, true, {"--hidden", "--no-ignore"}},
    };
    for (const Case &c : cases) {
        const TextSearchRule rule = scanRuleWith(c.hidden, c.ignored);
        EXPECT_TRUE(scan(scanner, rule).isEmpty());
        const QStringList lines
            = QString::fromUtf8(contents(record)).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        // "pwd -P" resolves symbolic links, so the root must be resolved too; a temporary folder
        // may lie behind a link.
        EXPECT_EQ(lines.first(), QFileInfo(m_root).canonicalFilePath());
        const QStringList expected = common + c.switches + QStringList {"--", "."};
        EXPECT_EQ(lines.mid(1), expected) << c.hidden << c.ignored;
        // Ties the function that builds the arguments to what the child really received. mid(1)
        // skips the line holding the working folder.
        EXPECT_EQ(folderScanArguments(rule), lines.mid(1));
    }
}

TEST_F(TextFolderScannerTest, PathsAreJoinedToTheRootWithOrWithoutItsTrailingSlash)
{
    // The lister's "./" is dropped; a path without it is taken as it comes.
    const QString scanner
        = lister(R"(printf './a.txt\0sub/b.md\0./dir/./c\0trailing-without-nul')");
    // Only the leading "./" goes: "./dir/./c" becomes "dir/./c". The last piece has no NUL after
    // it, so it counts as cut off and is not delivered.
    const QStringList expected {m_root + "/a.txt", m_root + "/sub/b.md", m_root + "/dir/./c"};
    EXPECT_EQ(scan(scanner, {}, nullptr, m_root), expected);
    EXPECT_EQ(scan(scanner, {}, nullptr, m_root + u'/'), expected);
    EXPECT_EQ(folderScanPrefix(m_root), m_root + u'/');
    EXPECT_EQ(folderScanPrefix(m_root + u'/'), m_root + u'/');

    // The bytes form hands over the same paths without the root.
    QList<QByteArray> relative;
    TextSearchCancellation cancellation;
    runFolderScanBytes(m_root, {}, scanner, cancellation, [&](QByteArrayView path) {
        // The view refers to bytes this test does not own, so they are copied before the callback
        // returns.
        relative << path.toByteArray();
        return true;
    });
    EXPECT_EQ(relative, (QList<QByteArray> {"a.txt", "sub/b.md", "dir/./c"}));
}

TEST_F(TextFolderScannerTest, ListsRealFoldersWithTheRulesSettings)
{
    put(m_root + "/b.txt", "b");
    put(m_root + "/a/z.txt", "z");
    put(m_root + "/.hidden", "h");
    // This file is itself hidden, yet its rule applies whether or not hidden files are listed.
    // Only the ignored setting brings skipped.log back.
    put(m_root + "/.ignore", "skipped.log\n");
    put(m_root + "/skipped.log", "s");
    put(m_root + "/.git/config", "c");
    put(m_root + "/a/.git/HEAD", "h");
    const auto listing = [&](bool hidden, bool ignored) {
        QStringList names;
        for (const QString &path : scan(realScanner(), scanRuleWith(hidden, ignored)))
            names << path.mid(m_root.size() + 1);
        return names;
    };
    EXPECT_EQ(listing(false, false), (QStringList {"a/z.txt", "b.txt"}));
    EXPECT_EQ(listing(true, false), (QStringList {".hidden", ".ignore", "a/z.txt", "b.txt"}));
    EXPECT_EQ(listing(false, true), (QStringList {"a/z.txt", "b.txt", "skipped.log"}));
    // Even with both settings on, neither the root's .git nor the nested one shows up, because the
    // two glob arguments exclude them.
    EXPECT_EQ(listing(true, true),
        (QStringList {".hidden", ".ignore", "a/z.txt", "b.txt", "skipped.log"}));
}

TEST_F(TextFolderScannerTest, ANameThatIsNotUtf8FailsAfterTheNamesBeforeIt)
{
    put(m_root + "/a.txt", "a");
    // Built as raw bytes, since a QString cannot carry 0xff 0xfe to the file system unchanged. The
    // name sorts after "a.txt", so that path is delivered before the failure.
    const QByteArray bad = QFile::encodeName(m_root) + "/b\xff\xfe.txt";
    FILE *raw = ::fopen(bad.constData(), "w");
    ASSERT_NE(raw, nullptr);
    ::fclose(raw);
    std::optional<TextSearchError> failure;
    EXPECT_EQ(scan(realScanner(), {}, &failure), QStringList {m_root + "/a.txt"});
    ASSERT_TRUE(failure);
    EXPECT_EQ(
        failure->userMessage(), "A filename is not valid UTF-8; folder results are incomplete.");
    // QTemporaryDir cannot name it to remove it.
    EXPECT_EQ(::unlink(bad.constData()), 0);
}

TEST_F(TextFolderScannerTest, ExitStatusesAndStandardError)
{
    struct Case
    {
        QByteArray body;
        qsizetype delivered;
        std::optional<QString> failure;
    };
    // Status 137 is 128 plus signal 9. Text on standard error takes the place of the status
    // sentence: the last row exits with 2, but its message is the first 4096 of 5000 "x"
    // characters and the note that more was left out.
    const Case cases[] = {
        // Nothing found is status 1, and a success.
        {"exit 1", 0, std::nullopt},
        {R"(printf './a\0'; exit 0)", 1, std::nullopt},
        {R"(printf './a\0'; exit 2)", 1, QStringLiteral("Folder scanner exited with status 2.")},
        {R"(printf './a\0'; kill -9 $$)", 1,
            QStringLiteral("Folder scanner exited with status 137.")},
        // A warning fails the scan even when the status is 0.
        {R"(printf './a\0'; echo 'rg: ./locked: Permission denied' >&2; exit 0)", 1,
            QStringLiteral("rg: ./locked: Permission denied\n")},
        {R"(printf 'x%.0s' $(seq 5000) >&2; exit 2)", 0,
            QString(4096, u'x') + "\nAdditional scanner errors omitted."},
    };
    for (const Case &c : cases) {
        std::optional<TextSearchError> failure;
        EXPECT_EQ(scan(lister(c.body), {}, &failure).size(), c.delivered) << c.body.constData();
        // An ASSERT, because the block below dereferences c.failure as soon as the scan has
        // failed.
        ASSERT_EQ(failure.has_value(), c.failure.has_value()) << c.body.constData();
        if (failure) {
            EXPECT_EQ(failure->errorCase(), TextSearchError::Case::unavailable);
            EXPECT_EQ(failure->userMessage(), *c.failure);
        }
    }
}

TEST_F(TextFolderScannerTest, ScanErrorsKeepTheFirst4096BytesAndSayWhenMoreCame)
{
    TextScanErrors none;
    EXPECT_EQ(none.message(), std::nullopt);

    // 4000 + 96 bytes fill the limit exactly, so nothing is dropped and no note is added.
    TextScanErrors exact;
    exact.append(QByteArray(4000, 'a'));
    exact.append(QByteArray(96, 'b'));
    EXPECT_EQ(exact.message(), QString(4000, u'a') + QString(96, u'b'));

    // After 4095 bytes only the "b" of "bc" still fits. The lost "c" brings the note, and the
    // later "d" adds neither text nor a second note.
    TextScanErrors over;
    over.append(QByteArray(4095, 'a'));
    over.append("bc");
    over.append("d");
    EXPECT_EQ(over.message(), QString(4095, u'a') + u'b' + "\nAdditional scanner errors omitted.");

    TextScanErrors invalid;
    invalid.append("bad \xff byte");
    EXPECT_EQ(invalid.message(), QString::fromUtf8("bad \xef\xbf\xbd byte"));
}

TEST_F(TextFolderScannerTest, StoppingAfterTheFirstPathSucceedsAndEndsTheLister)
{
    // The lister would print for half a minute; the scan must not wait for it.
    const QString scanner = lister(R"(printf './a\0./b\0'; exec sleep 30)");
    QStringList paths;
    TextSearchCancellation cancellation;
    QElapsedTimer elapsed;
    elapsed.start();
    runFolderScan(m_root, {}, scanner, cancellation, [&](const QString &path) {
        paths << path;
        return false;
    });
    EXPECT_LT(elapsed.elapsed(), 10'000);
    EXPECT_EQ(paths, QStringList {m_root + "/a"});
}

TEST_F(TextFolderScannerTest, TheOneMillionthPathIsTheLastDelivered)
{
    const QString list = m_temporary.path() + QStringLiteral("/list");
    QByteArray paths;
    // Each entry is the four bytes "./f" and NUL. The view below is given its length because the
    // NUL would otherwise end it early.
    paths.reserve(4 * (textFolderScanMaximumFiles + 1));
    // "<=" writes one entry more than the maximum, which is what makes the scan fail. The entries
    // share one name, so repeated paths count separately.
    for (qsizetype i = 0; i <= textFolderScanMaximumFiles; ++i)
        paths += QByteArrayView("./f\0", 4);
    put(list, paths);
    qsizetype delivered = 0;
    TextSearchCancellation cancellation;
    try {
        runFolderScan(m_root, {}, lister("exec cat '" + list.toUtf8() + "'"), cancellation,
            [&](const QString &) {
                ++delivered;
                return true;
            });
        ADD_FAILURE() << "no error";
    } catch (const TextSearchError &error) {
        EXPECT_EQ(error.userMessage(),
            "Folder scan reached one million files. Narrow the project scope.");
    }
    EXPECT_EQ(delivered, textFolderScanMaximumFiles);
}

TEST_F(TextFolderScannerTest, AStoppedRunEndsTheScanAndItsLister)
{
    const QString scanner = lister(R"(printf './a\0'; exec sleep 30)");
    int calls = 0;

    // Stopped before the launch: nothing runs.
    TextSearchCancellation before;
    before.stop();
    EXPECT_THROW(
        runFolderScan(m_root, {}, scanner, before, [&](const QString &) { return ++calls > 0; }),
        TextSearchCancelled);
    EXPECT_EQ(calls, 0);

    // Stopped from another thread while the scan waits for the lister.
    TextSearchCancellation during;
    QElapsedTimer elapsed;
    elapsed.start();
    // Started from inside the callback, so the lister is known to be running when the stop comes.
    // The 50 ms pause lets the callback return and the scan go back to waiting. The lister prints
    // a single path because assigning to a thread that is still joinable would end the program.
    std::thread stopper;
    EXPECT_THROW(runFolderScan(m_root, {}, scanner, during,
                     [&](const QString &) {
                         stopper = std::thread([&] {
                             std::this_thread::sleep_for(std::chrono::milliseconds(50));
                             during.stop();
                         });
                         return ++calls > 0;
                     }),
        TextSearchCancelled);
    // A std::thread must be joined before it is destroyed, and this one uses `during`, which has
    // to outlive it.
    stopper.join();
    EXPECT_EQ(calls, 1);
    EXPECT_LT(elapsed.elapsed(), 10'000);
}

TEST_F(TextFolderScannerTest, TheCallbacksErrorEndsTheScan)
{
    const QString scanner = lister(R"(printf './a\0./b\0'; exec sleep 30)");
    TextSearchCancellation cancellation;
    // The callback's exception comes out with its own type instead of being turned into a search
    // error, and teardown still expects the sleeping lister to be gone.
    EXPECT_THROW(runFolderScan(m_root, {}, scanner, cancellation,
                     [](const QString &) -> bool { throw MessageError(QStringLiteral("full")); }),
        MessageError);
}

TEST_F(TextFolderScannerTest, AMissingScannerOrARefusedLaunch)
{
    const QString missing
        = QStringLiteral("The bundled folder scanner is missing. Reinstall Vantrel.");
    // The installation's scanner is the one found when the build was made.
    const QString installed = realScanner();
    EXPECT_TRUE(QFileInfo(installed).isAbsolute());
    AppInfo::setOverride(AppInfo::kFolderScanner, m_tools + "/rg");
    put(m_tools + "/plain", "not a program");
    // In turn: an overridden path where no file was put, an empty path, a file of plain text and a
    // folder. They share one message, so the user sees the same advice whichever it was.
    for (const QString &scanner : {folderScannerPath(), QString(), m_tools + "/plain", m_tools}) {
        std::optional<TextSearchError> failure;
        scan(scanner, {}, &failure);
        ASSERT_TRUE(failure) << scanner.toStdString();
        EXPECT_EQ(failure->userMessage(), missing);
    }
}

TEST_F(TextFolderScannerTest, ARootThatIsNoFolderHereIsUnavailableAndNothingRuns)
{
    // A lister that would leave a mark if it ran.
    const QString ran = m_tools + "/ran";
    // The mark is made before any output, so even a lister that is ended early would leave it
    // behind.
    const QString marking = lister(("touch '" + ran + "'; printf './a\\0'").toUtf8());
    put(m_root + "/file.txt", "text");
    const struct
    {
        const char *what;
        QString root;
        QString scanner;
    } cases[] = {
        {"moved away", m_root + "/gone", marking},
        {"a file", m_root + "/file.txt", marking},
        {"known only through sync", QString(), marking},
        {"relative", QStringLiteral("relative/folder"), marking},
        // The folder is what is named, even with no scanner installed.
        {"moved away, no scanner", m_root + "/gone", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TextSearchCancellation cancellation;
        // Stays empty when the scan throws nothing, so the comparison below also fails for a scan
        // that wrongly succeeds.
        QString message;
        try {
            runFolderScan(
                c.root, {}, c.scanner, cancellation, [](const QString &) { return true; });
        } catch (const TextSearchError &error) {
            message = error.userMessage();
        }
        EXPECT_EQ(
            message, QStringLiteral("This folder is unavailable. Locate it again or refresh."));
        EXPECT_FALSE(QFileInfo::exists(ran));
    }
}
