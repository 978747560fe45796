// The Markdown preview as a person uses it: shown and hidden from the Format
// menu, its shortcut and its own close button; typing shows up in the
// rendered page; its buttons expand, zoom and refresh it; a link to another
// document opens that document.
#include "journeys/Journey.h"

#include "window/NativeMarkdownPreview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

namespace vantrel::journey {
namespace {

const QStringList kToggle {
    QStringLiteral("Format"), QStringLiteral("Show / Hide Markdown Preview")};
const QString kRendered = QStringLiteral("Preview of current text · Changes need not be saved");

// The rendered page in the active window, when one is shown.
NativeMarkdownPreview *previewPage(const Journey &journey)
{
    QWidget *window = journey.activeWindow();
    return window ? shownPreviewPage(window) : nullptr;
}

bool showsPreview(const Journey &journey)
{
    return previewPage(journey) != nullptr;
}

// What the page shows, as text.
QString renderedText(const Journey &journey)
{
    NativeMarkdownPreview *page = previewPage(journey);
    if (!page)
        return QStringLiteral("(no preview)");
    QString text;
    bool done = false;
    page->evaluate(
        QStringLiteral("document.getElementById('article').innerText"), [&](const QVariant &value) {
            text = value.toString();
            done = true;
        });
    journey.waitUntil([&] { return done; });
    return text;
}

// How the page shows on the screen: the mean lightness of its pixels, and
// how many of them stand apart from its ground (the drawn text).
struct ShownPage
{
    int lightness = -1;
    int ink = 0;
};

ShownPage shownPage(const Journey &journey)
{
    NativeMarkdownPreview *page = previewPage(journey);
    if (!page)
        return {};
    const QImage pixels = journey.shownPixels(page->surface());
    if (pixels.isNull())
        return {};
    qint64 sum = 0;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            sum += pixels.pixelColor(x, y).lightness();
    const qint64 count = qint64(pixels.width()) * pixels.height();
    ShownPage shown;
    shown.lightness = count ? int(sum / count) : -1;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            if (std::abs(pixels.pixelColor(x, y).lightness() - shown.lightness) > 80)
                ++shown.ink;
    return shown;
}

QAbstractButton *previewButton(const Journey &journey, const char *name)
{
    QWidget *window = journey.activeWindow();
    return window ? window->findChild<QAbstractButton *>(QString::fromLatin1(name)) : nullptr;
}

// Clicks the first link of the page whose address starts with `prefix`, with
// the mouse where the page shows it.
::testing::AssertionResult clickLink(Journey &journey, const QString &prefix)
{
    NativeMarkdownPreview *page = previewPage(journey);
    if (!page)
        return ::testing::AssertionFailure() << "no preview";
    QPoint at;
    bool done = false;
    page->evaluate(
        QStringLiteral(
            "(function () { const a = document.querySelector('a[href^=\"%1\"]'); "
            "if (!a) return []; a.scrollIntoView(); const r = a.getBoundingClientRect(); "
            "return [r.left + r.width / 2, r.top + r.height / 2]; })()")
            .arg(prefix),
        [&](const QVariant &value) {
            const QVariantList point = value.toList();
            if (point.size() == 2)
                at = QPoint(int(point[0].toDouble() * page->zoomFactor()),
                    int(point[1].toDouble() * page->zoomFactor()));
            done = true;
        });
    if (!journey.waitUntil([&] { return done; }) || at.isNull())
        return ::testing::AssertionFailure() << "no link to " << prefix.toStdString();
    QWindow *surface = page->pageWindow();
    QTest::mouseMove(surface, at);
    journey.wait(100ms);
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, at);
    return ::testing::AssertionSuccess();
}

TEST(MarkdownPreviewJourney, TheMenuItemAndItsShortcutShowThePreviewThatFollowsTyping)
{
    Journey journey;
    ASSERT_TRUE(journey.showsEditor());
    journey.type(QStringLiteral("# Plans\n\n- first\n"));
    EXPECT_FALSE(showsPreview(journey));

    ASSERT_TRUE(journey.chooseMenu(kToggle));
    ASSERT_TRUE(journey.waitUntil([&] { return showsPreview(journey); }));
    ASSERT_TRUE(journey.waitForText(kRendered))
        << journey.visibleTexts().join(u'|').toStdString();
    EXPECT_TRUE(journey.waitUntil([&] { return renderedText(journey).contains("Plans"); }));

    // Typing in the editor shows up in the page.
    QWidget *editor = journey.activeWindow()->findChild<QWidget *>(QStringLiteral("editor.view"));
    ASSERT_TRUE(editor);
    journey.type(QStringLiteral("- second item"));
    EXPECT_TRUE(journey.waitUntil([&] { return renderedText(journey).contains("second item"); }))
        << renderedText(journey).toStdString();
    EXPECT_EQ(journey.editorText(), QStringLiteral("# Plans\n\n- first\n- second item"))
        << "the preview never changes the text";

    // The shortcut hides it, and shows it again.
    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    ASSERT_TRUE(journey.waitUntil([&] { return !showsPreview(journey); }));
    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    ASSERT_TRUE(journey.waitUntil([&] { return showsPreview(journey); }));
    EXPECT_TRUE(journey.waitUntil([&] { return renderedText(journey).contains("second item"); }));

    // A shown preview comes back after a restart.
    ASSERT_TRUE(journey.restart());
    EXPECT_TRUE(journey.waitUntil([&] { return showsPreview(journey); }));
    EXPECT_TRUE(journey.waitForText(kRendered));
}

// The page is a window of its own inside the document window: showing and
// hiding it leaves the document window as it was (on a real window system,
// a window made anew would lose the keyboard to the window manager), and the
// keys go on into the text without a click.
TEST(MarkdownPreviewJourney, ShowingThePreviewKeepsTheKeysInTheTextWithoutAClick)
{
    Journey journey;
    ASSERT_TRUE(journey.showsEditor());
    journey.type(QStringLiteral("# Draft\n\n"));
    QWidget *window = journey.activeWindow();
    ASSERT_TRUE(window);
    const WId native = window->winId();

    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    ASSERT_TRUE(journey.waitForText(kRendered, 20s));
    journey.type(QStringLiteral("kept"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("# Draft\n\nkept"));
    EXPECT_EQ(journey.activeWindow(), window);
    EXPECT_EQ(window->winId(), native) << "the window was made anew";
    EXPECT_TRUE(journey.waitUntil([&] { return renderedText(journey).contains("kept"); }))
        << renderedText(journey).toStdString();

    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    ASSERT_TRUE(journey.waitUntil([&] { return !showsPreview(journey); }));
    journey.type(QStringLiteral(" twice"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("# Draft\n\nkept twice"));
    EXPECT_EQ(window->winId(), native);
}

// The page and the header's icons follow the desktop's colours: dark text on
// a light page, light text on a dark one.
TEST(MarkdownPreviewJourney, ThePageAndItsIconsFollowADarkPalette)
{
    Journey journey;
    journey.type(QStringLiteral("# Evening\n\nRead at night."));
    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    ASSERT_TRUE(journey.waitForText(kRendered, 20s));
    const QPalette light = QApplication::palette();
    const auto pageColours = [&] {
        NativeMarkdownPreview *page = previewPage(journey);
        QString colours;
        bool done = false;
        if (!page)
            return colours;
        page->evaluate(
            QStringLiteral("getComputedStyle(document.documentElement).backgroundColor + ' / ' + "
                           "getComputedStyle(document.body).color"),
            [&](const QVariant &value) {
                colours = value.toString();
                done = true;
            });
        journey.waitUntil([&] { return done; }, 5s);
        return colours;
    };
    // Each icon's ink: the mean lightness of its drawn pixels.
    const auto iconInk = [&](const char *name) {
        QAbstractButton *button = previewButton(journey, name);
        if (!button)
            return -1;
        const QImage image = button->icon().pixmap(16, 16).toImage();
        int sum = 0;
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > 128) {
                    sum += pixel.lightness();
                    ++count;
                }
        return count ? sum / count : -1;
    };
    EXPECT_EQ(pageColours(), QStringLiteral("rgb(255, 255, 255) / rgb(31, 35, 40)"));
    EXPECT_LT(iconInk("markdown.preview.expand"), 100) << "dark ink on a light header";
    // The page shows on the screen: dark text on a light ground.
    EXPECT_TRUE(journey.waitUntil([&] {
        const ShownPage shown = shownPage(journey);
        return shown.lightness > 200 && shown.ink > 40;
    })) << shownPage(journey).lightness << " / " << shownPage(journey).ink;
    journey.screenshot(journey.scratchPath(QStringLiteral("light-preview.png")));

    // The desktop turns dark.
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    for (const QPalette::ColorRole role :
        {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    QApplication::setPalette(dark);
    EXPECT_TRUE(journey.waitUntil([&] {
        return pageColours() == QStringLiteral("rgb(30, 34, 39) / rgb(230, 237, 243)");
    })) << pageColours().toStdString();
    for (const char *icon :
        {"markdown.preview.expand", "markdown.preview.refresh", "markdown.preview.close"})
        EXPECT_GT(iconInk(icon), 180) << icon << ": light ink on a dark header";
    EXPECT_TRUE(journey.waitUntil([&] {
        const ShownPage shown = shownPage(journey);
        return shown.lightness < 80 && shown.ink > 40;
    })) << shownPage(journey).lightness << " / " << shownPage(journey).ink;
    journey.screenshot(journey.scratchPath(QStringLiteral("dark-preview.png")));
    QApplication::setPalette(light);
}

TEST(MarkdownPreviewJourney, ItsButtonsExpandZoomRefreshAndCloseIt)
{
    Journey journey;
    journey.type(QStringLiteral("# Zoomed"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    ASSERT_TRUE(journey.waitForText(kRendered));

    // The menu item expands the preview over the editor and restores it.
    const QStringList expansion {
        QStringLiteral("Format"), QStringLiteral("Expand / Restore Markdown Preview")};
    ASSERT_TRUE(journey.chooseMenu(expansion));
    EXPECT_TRUE(journey.waitUntil([&] { return !journey.showsEditor() && showsPreview(journey); }));
    ASSERT_TRUE(journey.chooseMenu(expansion));
    // Restored from the menu, the text has the keys again: on a window
    // system once the window manager has given them back from the page.
    EXPECT_TRUE(journey.waitUntil(
        [&] { return journey.showsEditor() && showsPreview(journey) && journey.editorHasKeys(); }));
    journey.type(QStringLiteral(" again"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("# Zoomed again"));

    QAbstractButton *expand = previewButton(journey, "markdown.preview.expand");
    ASSERT_TRUE(expand);
    expand->click();
    EXPECT_TRUE(journey.waitUntil([&] { return !journey.showsEditor(); }))
        << "the expanded preview covers the editor";
    previewButton(journey, "markdown.preview.expand")->click();
    EXPECT_TRUE(journey.waitUntil([&] { return journey.showsEditor(); }));

    QAbstractButton *zoom = previewButton(journey, "markdown.preview.zoom");
    ASSERT_TRUE(zoom);
    EXPECT_EQ(zoom->text(), QStringLiteral("100%"));
    // The size menu runs while it is open: the size is clicked in it then.
    bool chosen = false;
    QTimer::singleShot(500, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *size : menu->actions()) {
            if (size->text() == QStringLiteral("115%")) {
                QTest::mouseClick(
                    menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(size).center());
                chosen = true;
            }
        }
        menu->close();
    });
    QTest::mouseClick(zoom, Qt::LeftButton);
    ASSERT_TRUE(chosen) << "the size menu did not open";
    EXPECT_TRUE(journey.waitUntil([&] { return zoom->text() == QStringLiteral("115%"); }))
        << zoom->text().toStdString();
    EXPECT_TRUE(journey.waitUntil([&] { return previewPage(journey)->zoomFactor() == 1.15; }));

    previewButton(journey, "markdown.preview.refresh")->click();
    EXPECT_TRUE(journey.waitForText(kRendered));

    previewButton(journey, "markdown.preview.close")->click();
    EXPECT_TRUE(journey.waitUntil([&] { return !showsPreview(journey); }));
    ASSERT_TRUE(journey.restart());
    EXPECT_FALSE(showsPreview(journey)) << "closed stays closed";
}

TEST(MarkdownPreviewJourney, ALinkToAnotherDocumentOpensIt)
{
    Journey journey(Journey::Deferred::launch);
    const QString folder = journey.scratchPath(QStringLiteral("notes"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/index.md"),
        "# Index\n\nSee [the chapter](chapter.md) or [elsewhere](https://user@example.com/).\n"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/chapter.md"), "# Chapter one\n"));
    journey.launch({folder + QStringLiteral("/index.md")});
    ASSERT_TRUE(journey.waitUntil([&] { return journey.editorText().startsWith("# Index"); }));
    ASSERT_TRUE(journey.chooseMenu(kToggle));
    ASSERT_TRUE(journey.waitForText(kRendered));

    ASSERT_TRUE(clickLink(journey, QStringLiteral("https://user")));
    EXPECT_TRUE(
        journey.waitForText(QStringLiteral("This link cannot be opened from the preview.")));

    ASSERT_TRUE(clickLink(journey, QStringLiteral("vantrel-link")));
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.editorText() == QStringLiteral("# Chapter one\n");
    })) << journey.editorText().toStdString();
    EXPECT_NE(journey.waitForWindowTitled(QStringLiteral("chapter.md — Vantrel")), nullptr)
        << journey.shownTitles().join(u'|').toStdString();
}

} // namespace
} // namespace vantrel::journey
