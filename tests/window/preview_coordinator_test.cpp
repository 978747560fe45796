#include "support/EventLoopWait.h"
#include "support/TestFiles.h"

#include "platform/PresentationDeferral.h"
#include "platform/WorkPools.h"
#include "registry/RecoveryBuffer.h"
#include "text/EditorTextStorage.h"
#include "window/MarkdownPreviewAssets.h"
#include "window/MarkdownPreviewCoordinator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// A page that records what it is asked and completes render calls when the
// test says so.
struct FakeSurface : MarkdownPreviewSurface
{
    quint64 load(const QString &html) override
    {
        pages.append(html);
        return quint64(pages.size());
    }
    void run(const QString &script, std::function<void(bool)> done) override
    {
        renders.append(script);
        calls.append(std::move(done));
    }
    void run(const QString &script) override { scripts.append(script); }
    void stopLoading() override { ++stops; }

    // Completes the oldest open render call.
    void complete(bool succeeded)
    {
        ASSERT_FALSE(calls.isEmpty());
        calls.takeFirst()(succeeded);
    }

    QStringList pages;
    QStringList renders;
    QList<std::function<void(bool)>> calls;
    QStringList scripts;
    int stops = 0;
};

RecoveryDocument previewDocument(std::optional<QString> path = std::nullopt)
{
    RecoveryDocument document;
    document.id = QUuid::createUuid();
    document.title = QStringLiteral("Notes");
    document.externalPath = std::move(path);
    return document;
}

void typeInto(RecoveryBuffer &buffer, const QString &text)
{
    buffer.storage().replaceCharacters(TextRange {buffer.storage().length(), 0}, text);
}

struct CoordinatorFixture
{
    RecoveryBuffer buffer {previewDocument(), QStringLiteral("# Title")};
    MarkdownPreviewState state;
    QStringList opened;
    QList<QUrl> external;
    FakeSurface surface;
    MarkdownPreviewCoordinator coordinator {&buffer, &state,
        [this](const QString &path) { opened.append(path); }, WorkPools::current().userInitiated()};

    CoordinatorFixture()
    {
        coordinator.setTiming({std::chrono::milliseconds(60), std::chrono::milliseconds(300)});
        coordinator.openExternal = [this](const QUrl &url) { external.append(url); };
        coordinator.attach(&surface);
    }

    // The page has loaded and its first render completed.
    void settle()
    {
        coordinator.pageLoaded(quint64(surface.pages.size()));
        surface.complete(true);
    }
};

TEST(PreviewCoordinator, ThePageCarriesItsPolicyAndOneNonceAndRendersOnLoad)
{
    CoordinatorFixture f;
    ASSERT_EQ(f.surface.pages.size(), 1);
    const QString &page = f.surface.pages.first();
    const QRegularExpression nonce(QStringLiteral("'nonce-([0-9A-F-]{36})'"));
    const QString value = nonce.match(page).captured(1);
    ASSERT_FALSE(value.isEmpty());
    EXPECT_EQ(page.count(value), 5);
    EXPECT_TRUE(page.contains(
        QStringLiteral("default-src 'none'; script-src 'nonce-%1'; style-src 'nonce-%1'; img-src "
                       "vantrel-preview:; connect-src 'none'; frame-src 'none'; object-src 'none'; "
                       "base-uri 'none'; form-action 'none'")
            .arg(value)));
    EXPECT_TRUE(
        page.contains("<article id=\"article\" aria-label=\"Markdown preview\"></article>"));
    EXPECT_TRUE(page.contains("window.markdownit") || page.contains("markdownit"));
    EXPECT_LT(page.indexOf("markdownit"), page.indexOf("window.renderMarkdown"));
    EXPECT_EQ(f.state.status(), "Preparing preview…");

    f.coordinator.pageLoaded(99);
    EXPECT_TRUE(f.surface.renders.isEmpty()) << "another page's load is ignored";
    f.coordinator.pageLoaded(1);
    ASSERT_EQ(f.surface.renders.size(), 1);
    f.surface.complete(true);
    EXPECT_EQ(f.state.status(), "Preview of current text · Changes need not be saved");
    EXPECT_FALSE(f.state.failed());

    // Missing resources fail the page with the message that says so.
    MarkdownPreviewState state;
    FakeSurface surface;
    MarkdownPreviewCoordinator broken(&f.buffer, &state, {}, WorkPools::current().userInitiated());
    broken.setResourceFolder(QStringLiteral("/nonexistent/MarkdownPreview"));
    broken.attach(&surface);
    EXPECT_TRUE(surface.pages.isEmpty());
    EXPECT_TRUE(state.failed());
    EXPECT_EQ(state.status(),
        "Preview resources could not be loaded. Close and reopen the preview to retry.");
}

TEST(PreviewCoordinator, ArgumentsAreJsonNeverSplicedIntoTheScript)
{
    const QString hostile = QStringLiteral("\"); alert(1); //\u2028'`${x}</script>");
    const QString script
        = MarkdownPreviewCoordinator::renderScript(hostile, true, QStringLiteral("T"), false);
    const qsizetype open = script.indexOf(QStringLiteral("})(")) + 3;
    const QJsonDocument arguments
        = QJsonDocument::fromJson(script.mid(open, script.size() - open - 1).toUtf8());
    ASSERT_TRUE(arguments.isArray()) << script.toStdString();
    EXPECT_EQ(arguments.array(), (QJsonArray {hostile, true, "T", false}));
    EXPECT_FALSE(script.contains(QChar(0x2028)));
}

TEST(PreviewCoordinator, TypingRendersOncePerPauseAndEditsDuringACallFollowUpOnce)
{
    CoordinatorFixture f;
    constexpr std::chrono::milliseconds debounce(1000);
    f.coordinator.setTiming({debounce, std::chrono::milliseconds(30000)});
    f.settle();
    // Attribute changes (colouring) render nothing, now or later.
    f.buffer.storage().addAttribute(QStringLiteral("colour"), 1, TextRange {0, 1});
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.coordinator.isPending());
    EXPECT_FALSE(f.coordinator.isRenderScheduled());
    EXPECT_EQ(f.surface.renders.size(), 1);

    // A burst of keys, each followed by whatever the event loop has due.
    QElapsedTimer burst;
    burst.start();
    for (int i = 0; i < 6; ++i) {
        typeInto(f.buffer, QStringLiteral("x"));
        QCoreApplication::processEvents();
    }
    // Only keys closer together than the pause make one burst: a machine
    // that stalled longer in the middle of it made two.
    const bool oneBurst = burst.elapsed() < debounce.count();
    if (oneBurst) {
        EXPECT_EQ(f.surface.renders.size(), 1) << "no render while typing goes on";
    }
    EXPECT_EQ(f.state.status(), "Updating preview…");
    ASSERT_TRUE(waitUntil([&] {
        // The stalled burst's first render completes; its follow-up carries the rest.
        if (!oneBurst && f.coordinator.isPending() && f.coordinator.isRendering())
            f.surface.complete(true);
        return !f.coordinator.isPending() && !f.coordinator.isRenderScheduled();
    }));
    if (oneBurst) {
        EXPECT_EQ(f.surface.renders.size(), 2) << "one render per burst";
    }
    EXPECT_TRUE(f.surface.renders.last().contains("# Titlexxxxxx"));
    const qsizetype rendered = f.surface.renders.size();

    // Edits while the call runs: one follow-up with the newest text at once,
    // and the first result is not reported.
    ASSERT_TRUE(f.coordinator.isRendering());
    typeInto(f.buffer, QStringLiteral("y"));
    typeInto(f.buffer, QStringLiteral("z"));
    f.surface.complete(true);
    EXPECT_EQ(f.surface.renders.size(), rendered + 1);
    EXPECT_TRUE(f.surface.renders.last().contains("# Titlexxxxxxyz"));
    EXPECT_EQ(f.state.status(), "Updating preview…");
    // The pause the edits started ends without a render: nothing is left.
    EXPECT_FALSE(f.coordinator.isPending());
    ASSERT_TRUE(waitUntil([&] { return !f.coordinator.isRenderScheduled(); }));
    EXPECT_EQ(f.surface.renders.size(), rendered + 1) << "the pending debounce finds nothing left";
    f.surface.complete(true);
    EXPECT_EQ(f.state.status(), "Preview of current text · Changes need not be saved");
}

// A key costs the preview no more than noting it: the status and the pause
// wait until the key's pixels are sent (the end of the presentation scope),
// once for every key of that turn, and later keys move the end of the running
// pause rather than starting it again; the render comes a whole pause after
// the last key, once, with all of the text.
TEST(PreviewCoordinator, KeysWaitForTheirPixelsAndMoveThePauseOn)
{
    CoordinatorFixture f;
    constexpr std::chrono::milliseconds debounce(300);
    f.coordinator.setTiming({debounce, std::chrono::milliseconds(30000)});
    f.settle();
    const QString rendered = f.state.status();
    int statusChanges = 0;
    QObject::connect(&f.state, &MarkdownPreviewState::changed, [&] { ++statusChanges; });

    {
        PresentationDeferral::Scope key;
        typeInto(f.buffer, QStringLiteral("a"));
        typeInto(f.buffer, QStringLiteral("b"));
        EXPECT_EQ(f.state.status(), rendered) << "nothing before the key's pixels are sent";
        EXPECT_FALSE(f.coordinator.isRenderScheduled());
    }
    EXPECT_EQ(f.state.status(), "Updating preview…");
    EXPECT_TRUE(f.coordinator.isRenderScheduled());
    EXPECT_EQ(statusChanges, 1);

    // Keys one turn of the event loop apart, as a person's.
    QElapsedTimer sinceLastKey;
    qint64 longestGap = 0;
    for (int i = 0; i < 20; ++i) {
        PresentationDeferral::Scope key;
        if (sinceLastKey.isValid())
            longestGap = qMax(longestGap, sinceLastKey.elapsed());
        sinceLastKey.start();
        typeInto(f.buffer, QStringLiteral("c"));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(statusChanges, 1) << "the status is told once per pause";
    ASSERT_TRUE(waitUntil([&] {
        // A machine that stalled for a whole pause between two keys rendered
        // meanwhile: that call completes, and the follow-up carries the rest.
        if (f.coordinator.isPending() && f.coordinator.isRendering())
            f.surface.complete(true);
        return !f.coordinator.isPending() && !f.coordinator.isRenderScheduled();
    }));
    EXPECT_GE(sinceLastKey.elapsed(), debounce.count()) << "a whole pause after the last key";
    if (longestGap < debounce.count()) {
        EXPECT_EQ(f.surface.renders.size(), 2) << "one render for all the keys";
    }
    EXPECT_TRUE(f.surface.renders.last().contains("# Titleab" + QString(20, u'c')));
    f.surface.complete(true);
    EXPECT_EQ(f.state.status(), rendered);
}

TEST(PreviewCoordinator, FailuresWatchdogAndRefreshRecoverThePage)
{
    CoordinatorFixture f;
    f.settle();
    // A render that throws.
    f.state.refresh();
    ASSERT_TRUE(waitUntil([&] { return f.surface.renders.size() == 2; }))
        << "refresh on a healthy page renders at once";
    f.surface.complete(false);
    EXPECT_TRUE(f.state.failed());
    EXPECT_EQ(f.state.status(),
        "Preview could not be rendered. Refresh to retry; your source text is unchanged.");
    f.state.refresh();
    EXPECT_EQ(f.surface.pages.size(), 2) << "refresh after a failure reloads";
    EXPECT_EQ(f.state.status(), "Preparing preview…");
    EXPECT_FALSE(f.state.failed());
    f.settle();

    // A render that outlives the watchdog, then succeeds late.
    typeInto(f.buffer, QStringLiteral(" slow"));
    ASSERT_TRUE(waitUntil([&] { return f.coordinator.isRendering(); }));
    ASSERT_TRUE(waitUntil([&] { return f.state.failed(); }));
    EXPECT_EQ(f.state.status(),
        "Preview is taking too long. Close it to release resources; your "
        "source text remains editable.");
    EXPECT_TRUE(f.coordinator.isRendering());
    f.surface.complete(true);
    EXPECT_FALSE(f.state.failed());
    EXPECT_EQ(f.state.status(), "Preview of current text · Changes need not be saved");

    // A render that hangs: refresh reloads the page; the old completion is ignored.
    typeInto(f.buffer, QStringLiteral(" hung"));
    ASSERT_TRUE(waitUntil([&] { return f.state.failed(); }));
    typeInto(f.buffer, QStringLiteral("!")); // clears the failure while the call still runs
    EXPECT_FALSE(f.state.failed());
    f.state.refresh();
    EXPECT_EQ(f.surface.pages.size(), 3) << "a render past the watchdog makes refresh reload";
    f.surface.complete(false);
    EXPECT_FALSE(f.state.failed()) << "the old page's completion is ignored";
    f.settle();

    // The page's process ends: typing keeps the failure, refresh reloads.
    f.coordinator.processEnded();
    EXPECT_EQ(
        f.state.status(), "Preview stopped. Refresh to reopen it; your source text is unchanged.");
    typeInto(f.buffer, QStringLiteral("?"));
    spin(120);
    EXPECT_TRUE(f.state.failed()) << "a page that is not ready keeps its failure";
    f.state.refresh();
    EXPECT_EQ(f.surface.pages.size(), 4);
    f.settle();
    EXPECT_TRUE(f.surface.renders.last().contains("!?"));
    EXPECT_EQ(f.state.status(), "Preview of current text · Changes need not be saved");
}

TEST(PreviewCoordinator, TextsOverTheLimitEmptyTheArticleUntilTheyShrink)
{
    CoordinatorFixture f;
    f.buffer.replaceAllText(QString(MarkdownPreviewCoordinator::renderLimit, u'a'));
    f.settle();
    EXPECT_EQ(f.state.status(), "Preview of current text · Changes need not be saved")
        << "exactly the limit renders";

    typeInto(f.buffer, QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return f.coordinator.isOversized(); }));
    EXPECT_EQ(
        f.surface.scripts, QStringList {"document.getElementById('article').replaceChildren()"});
    EXPECT_TRUE(f.state.failed());
    EXPECT_EQ(f.state.status(),
        "Live preview is limited to about 1 million characters. You can "
        "still edit and save the full document.");
    const qsizetype renders = f.surface.renders.size();
    typeInto(f.buffer, QStringLiteral("c"));
    spin(120);
    EXPECT_EQ(f.surface.renders.size(), renders);
    EXPECT_TRUE(f.state.failed());

    f.buffer.storage().replaceCharacters(TextRange {0, 2}, QString());
    ASSERT_TRUE(waitUntil([&] { return f.surface.renders.size() == renders + 1; }));
    EXPECT_FALSE(f.coordinator.isOversized());
}

TEST(PreviewCoordinator, ResetScrollOnlyForANewDocumentAndTheFolderFollowsTheFile)
{
    QTemporaryDir folder;
    CoordinatorFixture f;
    f.settle();
    const auto argumentsOf = [](const QString &script) {
        const qsizetype open = script.indexOf(QStringLiteral("})(")) + 3;
        return QJsonDocument::fromJson(script.mid(open, script.size() - open - 1).toUtf8()).array();
    };
    EXPECT_EQ(argumentsOf(f.surface.renders[0])[3], true) << "the first render resets";
    EXPECT_EQ(argumentsOf(f.surface.renders[0])[1], false) << "no file, no folder";
    typeInto(f.buffer, QStringLiteral("."));
    ASSERT_TRUE(waitUntil([&] { return f.surface.renders.size() == 2; }));
    EXPECT_EQ(argumentsOf(f.surface.renders[1])[3], false);
    const QString firstToken = argumentsOf(f.surface.renders[1])[2].toString();
    f.surface.complete(true);

    // Saved under a path: the next render has its folder.
    RecoveryDocument saved = f.buffer.record();
    saved.externalPath = folder.path() + QStringLiteral("/notes.md");
    f.buffer.setRecord(saved);
    f.coordinator.update(&f.buffer);
    ASSERT_TRUE(waitUntil([&] { return f.surface.renders.size() == 3; }));
    EXPECT_EQ(argumentsOf(f.surface.renders[2])[1], true);
    EXPECT_NE(argumentsOf(f.surface.renders[2])[2].toString(), firstToken);
    EXPECT_EQ(f.coordinator.assets().folder(), folder.path());
    EXPECT_EQ(f.coordinator.assets().token(), argumentsOf(f.surface.renders[2])[2].toString());
    f.surface.complete(true);

    // Another document in the same preview resets once.
    RecoveryBuffer other(previewDocument(), QStringLiteral("other"));
    f.coordinator.update(&other);
    ASSERT_TRUE(waitUntil([&] { return f.surface.renders.size() == 4; }));
    EXPECT_EQ(argumentsOf(f.surface.renders[3])[3], true);
    f.surface.complete(true);
    typeInto(other, QStringLiteral("!"));
    ASSERT_TRUE(waitUntil([&] { return f.surface.renders.size() == 5; }));
    EXPECT_EQ(argumentsOf(f.surface.renders[4])[3], false);
    typeInto(f.buffer, QStringLiteral("not observed any more"));
    spin(120);
    EXPECT_EQ(f.surface.renders.size(), 5);
}

TEST(PreviewCoordinator, LinksOpenOnlyWhereThePreviewAllows)
{
    QTemporaryDir temporary;
    const QString folder = temporary.path() + QStringLiteral("/docs");
    put(folder + QStringLiteral("/other.md"), "# Other");
    put(temporary.path() + QStringLiteral("/outside.md"), "# Outside");
    CoordinatorFixture f;
    using Navigation = MarkdownPreviewCoordinator::Navigation;
    MarkdownPreviewCoordinator &c = f.coordinator;
    const QString outside = "This link is outside the document folder or uses an unsupported path.";
    const QString refused = "This link cannot be opened from the preview.";

    // Before the first render (and for a document without a file) no
    // document link resolves.
    EXPECT_FALSE(
        c.decidePolicy(QUrl("vantrel-link://document?path=other.md"), Navigation::linkActivated));
    EXPECT_EQ(f.state.status(), outside);

    RecoveryDocument saved = f.buffer.record();
    saved.externalPath = folder + QStringLiteral("/notes.md");
    f.buffer.setRecord(saved);
    c.update(&f.buffer);
    f.settle();

    EXPECT_TRUE(c.decidePolicy(QUrl("data:text/html,page"), Navigation::pageLoad));
    EXPECT_FALSE(c.decidePolicy(QUrl("https://example.com/"), Navigation::other))
        << "only link activations act";
    EXPECT_TRUE(f.external.isEmpty());

    struct Case
    {
        const char *url;
        const char *status; // null: opened
    };
    const Case cases[] = {
        {"https://example.com/a", nullptr},
        {"http://example.com/a", nullptr},
        {"MAILTO:someone@example.com", nullptr},
        {"https://user@example.com/a", "refused"},
        {"https://user:secret@example.com/a", "refused"},
        {"ftp://example.com/a", "refused"},
        {"file:///etc/passwd", "refused"},
        {"vantrel-link://elsewhere?path=other.md", "refused"},
        {"vantrel-link://document?name=other.md", "refused"},
        {"vantrel-link://document?path=other.md", nullptr},
        {"vantrel-link://document?path=../outside.md", "outside"},
        {"vantrel-link://document?path=%2Fetc%2Fpasswd", "outside"},
    };
    for (const Case &each : cases) {
        f.state.setStatus(QStringLiteral("before"));
        f.external.clear();
        f.opened.clear();
        EXPECT_FALSE(c.decidePolicy(QUrl(QString::fromUtf8(each.url)), Navigation::linkActivated))
            << each.url;
        if (!each.status) {
            EXPECT_EQ(f.external.size() + f.opened.size(), 1) << each.url;
            EXPECT_EQ(f.state.status(), "before") << each.url;
        } else {
            EXPECT_TRUE(f.external.isEmpty() && f.opened.isEmpty()) << each.url;
            EXPECT_EQ(
                f.state.status(), QString::fromUtf8(each.status) == "refused" ? refused : outside)
                << each.url;
        }
    }
    c.decidePolicy(QUrl("vantrel-link://document?path=other.md"), Navigation::linkActivated);
    EXPECT_EQ(f.opened, QStringList {QFileInfo(folder + "/other.md").canonicalFilePath()});
    EXPECT_FALSE(f.state.failed()) << "link messages are no failure";

    // Stopped: nothing acts any more, and the state lets go of refresh.
    c.stop();
    EXPECT_FALSE(f.state.refresh);
    EXPECT_EQ(f.surface.stops, 1);
    typeInto(f.buffer, QStringLiteral("x"));
    spin(120);
    EXPECT_EQ(f.surface.renders.size(), 1);
}

} // namespace
} // namespace vantrel::test
