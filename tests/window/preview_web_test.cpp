// The preview in a real web engine. Each case starts the engine, so they
// are few and cover what only a real page shows.
#include "WindowViewFixture.h"
#include "support/EventLoopWait.h"
#include "support/TestFiles.h"

#include "platform/WorkPools.h"
#include "registry/RecoveryBuffer.h"
#include "text/EditorTextStorage.h"
#include "window/MarkdownPreviewCoordinator.h"
#include "window/MarkdownPreviewView.h"
#include "window/NativeMarkdownPreview.h"
#include "window/PreviewSplitPane.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QMenu>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <signal.h>

namespace vantrel::test {
namespace {

const QString kRendered = QStringLiteral("Preview of current text · Changes need not be saved");

// The value of a script in the pane's page.
QVariant evaluate(MarkdownPreviewView &pane, const QString &script)
{
    QVariant result;
    bool done = false;
    pane.page()->evaluate(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; })) << script.toStdString();
    return result;
}

QString articleHtml(MarkdownPreviewView &pane)
{
    return evaluate(pane, QStringLiteral("document.getElementById('article').innerHTML"))
        .toString();
}

void pause(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray smallPng()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(PreviewWeb, RendersTheDocumentAndItsLocalImageFollowsTypingLinksAndRecovers)
{
    QTemporaryDir temporary;
    const QString folder = temporary.path() + QStringLiteral("/docs");
    put(folder + QStringLiteral("/pic.png"), smallPng());
    put(folder + QStringLiteral("/other.md"), "# Other");
    QTcpServer remote;
    ASSERT_TRUE(remote.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&remote, &QTcpServer::newConnection, [&] { ++connections; });

    RecoveryDocument record;
    record.id = QUuid::createUuid();
    record.externalPath = folder + QStringLiteral("/notes.md");
    RecoveryBuffer buffer(record,
        QStringLiteral("# Heading\n\n- one\n- two\n\n```\nlet code = 1;\n```\n\n"
                       "![pic](pic.png) ![remote](http://127.0.0.1:%1/remote.png)\n\n"
                       "[other](other.md) [user](https://user@example.com/) <b>raw</b>\n")
            .arg(remote.serverPort()));
    QStringList opened;
    std::optional<double> storedZoom;
    MarkdownPreviewView::Actions actions;
    actions.openDocument = [&](const QString &path) { opened.append(path); };
    actions.setZoom = [&](double zoom) { storedZoom = zoom; };
    MarkdownPreviewView pane(
        &buffer, std::nullopt, std::nullopt, actions, WorkPools::current().userInitiated());
    pane.resize(700, 600);
    pane.show();
    auto *status = pane.findChild<QLabel *>(QStringLiteral("markdown.preview.status"));
    auto *banner = pane.findChild<QLabel *>(QStringLiteral("markdown.preview.failure"));
    ASSERT_TRUE(status && banner);
    ASSERT_TRUE(waitUntil([&] { return status->text() == kRendered; }))
        << status->text().toStdString();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(
        pane.findChild<QToolButton *>(QStringLiteral("markdown.preview.zoom"))->text(), "100%");

    const QString html = articleHtml(pane);
    EXPECT_TRUE(html.contains("<h1>Heading</h1>")) << html.toStdString();
    EXPECT_TRUE(html.contains("<li>one</li>"));
    EXPECT_TRUE(html.contains("<code>let code = 1;"));
    EXPECT_TRUE(html.contains("&lt;b&gt;raw&lt;/b&gt;")) << "HTML is shown as text";
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(pane, "document.querySelector('img[alt=pic]').naturalWidth").toInt() == 3;
    })) << "the local image is served";
    pause(300);
    EXPECT_EQ(connections, 0) << "the remote image is never requested";

    // A burst of typing renders once, with the newest text.
    evaluate(pane,
        QStringLiteral("window.renders = 0; { const render = window.renderMarkdown; "
                       "window.renderMarkdown = function (...a) { window.renders++; "
                       "return render(...a); }; } true"));
    for (const char *part : {"\n\nMore", " typed", " text"}) {
        buffer.storage().replaceCharacters(
            TextRange {buffer.storage().length(), 0}, QString::fromUtf8(part));
        pause(40);
    }
    ASSERT_TRUE(waitUntil([&] { return articleHtml(pane).contains("More typed text"); }));
    pause(400);
    EXPECT_EQ(evaluate(pane, QStringLiteral("window.renders")).toInt(), 1);

    // Links: a document link opens the other document, a web link with a
    // user name is refused.
    evaluate(pane, QStringLiteral("document.querySelector('a[href^=\"vantrel-link\"]').click()"));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList {QFileInfo(folder + "/other.md").canonicalFilePath()});
    evaluate(pane, QStringLiteral("document.querySelector('a[href^=\"https://user\"]').click()"));
    ASSERT_TRUE(waitUntil(
        [&] { return status->text() == "This link cannot be opened from the preview."; }));

    // A render that throws counts as failed; the banner repeats the status.
    evaluate(
        pane, QStringLiteral("window.renderMarkdown = function () { throw new Error('no'); }"));
    pane.findChild<QToolButton *>(QStringLiteral("markdown.preview.refresh"))->click();
    ASSERT_TRUE(waitUntil([&] { return pane.state().failed(); }));
    EXPECT_EQ(status->text(),
        "Preview could not be rendered. Refresh to retry; your source text is unchanged.");
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), status->text());

    // The render process is killed: the preview says so; Refresh brings it back.
    pane.findChild<QToolButton *>(QStringLiteral("markdown.preview.refresh"))->click();
    ASSERT_TRUE(waitUntil([&] { return status->text() == kRendered; }));
    const qint64 process = pane.page()->renderProcessID();
    ASSERT_GT(process, 0);
    ASSERT_EQ(::kill(pid_t(process), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] {
        return status->text()
            == "Preview stopped. Refresh to reopen it; your source text is unchanged.";
    }));
    pane.findChild<QToolButton *>(QStringLiteral("markdown.preview.refresh"))->click();
    ASSERT_TRUE(waitUntil([&] { return status->text() == kRendered; }));
    EXPECT_TRUE(articleHtml(pane).contains("More typed text"));
}

// Inputs that make parsers work hardest: deep nesting and long runs of
// emphasis markers. The preview renders them or reports a failure within
// the watchdog, and the window keeps answering meanwhile.
TEST(PreviewWeb, PathologicalMarkdownRendersWithoutHangingTheWindow)
{
    RecoveryDocument record;
    record.id = QUuid::createUuid();
    QString text = QString(QStringLiteral("> ")).repeated(5000) + QStringLiteral("quote\n\n");
    for (int i = 0; i < 2000; ++i)
        text += QString(i * 2 % 400, u' ') + QStringLiteral("- item\n");
    text += QString(QStringLiteral("*a")).repeated(50000) + u'\n';
    text += QString(QStringLiteral("[")).repeated(30000) + u'\n';
    RecoveryBuffer buffer(record, text);
    MarkdownPreviewView pane(
        &buffer, std::nullopt, std::nullopt, {}, WorkPools::current().userInitiated());
    pane.resize(700, 600);
    pane.show();
    // The longest time the main thread did not get round to a 50 ms timer.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestGap = 0;
    QTimer clock;
    QObject::connect(
        &clock, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    clock.start(50);
    // The render's time counts from the page being ready: starting the page
    // (its render process) is not the render, and takes seconds of its own
    // on a loaded machine.
    ASSERT_TRUE(waitUntil(
        [&] { return pane.page()->coordinator().isReady(); }, std::chrono::seconds(15)));
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(
        waitUntil([&] { return pane.state().status() == kRendered || pane.state().failed(); },
            std::chrono::seconds(15)));
    EXPECT_LT(elapsed.elapsed(), 6000);
    EXPECT_LT(longestGap, 2000) << "the main thread kept running";
    EXPECT_EQ(pane.state().status(), kRendered);
}

// The editor pane hosts the preview while the window shows it; its buttons
// change only the window's layout.
TEST(PreviewWeb, TheEditorPaneShowsThePreviewAndItsButtonsChangeTheLayout)
{
    WindowPresentation presentation;
    presentation.markdownPreviewVisible = true;
    WindowFixture f(1, presentation);
    ASSERT_TRUE(waitUntil([&] {
        RecoveryEditorView *editor = f.view->editorView();
        return editor && editor->markdownPreview();
    }));
    MarkdownPreviewView *preview = f.view->editorView()->markdownPreview();
    ASSERT_TRUE(waitUntil([&] { return preview->state().status() == kRendered; }));
    EXPECT_EQ(preview->findChild<QLabel *>(QStringLiteral("markdown.preview.title"))->text(),
        f.view->editorView()->buffer()->title());

    auto *expand = preview->findChild<QToolButton *>(QStringLiteral("markdown.preview.expand"));
    EXPECT_EQ(expand->toolTip(), "Expand preview for reading; temporarily hides Library");
    expand->click();
    EXPECT_EQ(f.model->presentation().markdownPreviewExpanded, true);
    ASSERT_TRUE(waitUntil([&] { return f.view->editorView()->previewSplit()->isExpanded(); }));
    EXPECT_EQ(expand->toolTip(), "Return to editor and previous layout");
    expand->click();
    EXPECT_EQ(f.model->presentation().markdownPreviewExpanded, false);

    auto *zoom = preview->findChild<QToolButton *>(QStringLiteral("markdown.preview.zoom"));
    zoom->menu()->findChild<QAction *>(QStringLiteral("markdown.preview.zoom.125"))->trigger();
    EXPECT_EQ(f.model->presentation().markdownPreviewZoom, 1.25);
    EXPECT_EQ(zoom->text(), "125%");
    EXPECT_DOUBLE_EQ(preview->page()->zoomFactor(), 1.25);

    preview->findChild<QToolButton *>(QStringLiteral("markdown.preview.close"))->click();
    EXPECT_EQ(f.model->presentation().markdownPreviewVisible, false);
    EXPECT_EQ(f.model->presentation().markdownPreviewZoom, 1.25) << "closing keeps the zoom";
    ASSERT_TRUE(waitUntil([&] { return !f.view->editorView()->markdownPreview(); }));
}

TEST(PreviewPane, TheZoomLabelIsTheNearestWholePercentage)
{
    struct Case
    {
        std::optional<double> zoom;
        const char *label;
    };
    const Case cases[] = {{std::nullopt, "100%"}, {1.0, "100%"}, {1.15, "115%"}, {0.755, "76%"},
        {2.0, "200%"}, {std::numeric_limits<double>::quiet_NaN(), "100%"},
        {std::numeric_limits<double>::infinity(), "100%"}};
    for (const Case &c : cases)
        EXPECT_EQ(MarkdownPreviewView::zoomLabel(c.zoom), c.label);
}

} // namespace
} // namespace vantrel::test
