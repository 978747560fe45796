// Replacing from the "Search & Views" window: the replace bar, the review of
// every edit before anything changes, the apply with its one undo step per
// open document, and the search diagnostics from the "More" menu.
#include "journeys/Journey.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kReplaceSearchTitle = QStringLiteral("Search & Views — Vantrel");

QWidget *openSearchFor(Journey &journey, const QString &query)
{
    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    QWidget *search = journey.waitForWindowTitled(kReplaceSearchTitle);
    if (search)
        journey.type(query + u'\n');
    return search;
}

// Presses Preview Replacements… once; the review shows even when the library changes meanwhile
// and the search runs again (the preview is then made from the new results).
bool previewReplacements(Journey &journey)
{
    const QString button = QStringLiteral("Preview Replacements…");
    return journey.waitUntil([&] { return journey.buttonEnabled(button) == true; })
        && journey.clickButton(button)
        && journey.waitForText(QStringLiteral("2 replacements selected"));
}

TEST(SearchReplaceJourney, ReplaceWithReviewChangesTheDocumentsAndOneUndoRevertsItsPart)
{
    Journey journey(Journey::Deferred::launch);
    const QString path = journey.scratchPath(QStringLiteral("harbour.txt"));
    ASSERT_TRUE(writeFile(path, "the harbour lights\n"));
    journey.launch({path});
    QWidget *fileWindow = journey.activeWindow();
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("New Window")}));
    journey.type(QStringLiteral("no harbour here"));
    QWidget *typedWindow = journey.activeWindow();
    ASSERT_TRUE(journey.waitUntilTextStored());

    QWidget *search = openSearchFor(journey, QStringLiteral("harbour"));
    ASSERT_NE(search, nullptr) << journey.shownTitles().join(u'|').toStdString();
    ASSERT_TRUE(journey.waitForText(
        QStringLiteral("2 matches in 2 documents · Complete for local content")));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Replace…")));
    journey.type(QStringLiteral("port"));

    // The review lists every document; Escape leaves everything as it was.
    ASSERT_TRUE(previewReplacements(journey));
    const QStringList review = journey.visibleTexts(journey.openDialog());
    EXPECT_TRUE(review.contains(QStringLiteral("Review Replacements")));
    EXPECT_TRUE(review.contains(QStringLiteral("harbour.txt · 1 selected match")))
        << review.join(u'|').toStdString();
    EXPECT_TRUE(review.contains(QStringLiteral("Review 1 match")));
    journey.screenshot(journey.scratchPath(QStringLiteral("review.png")), journey.openDialog());
    ASSERT_TRUE(journey.cancelDialog());
    EXPECT_EQ(journey.openDialog(), nullptr);

    ASSERT_TRUE(previewReplacements(journey));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Apply Selected Changes")));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    // The search runs again at once and finds nothing left to replace.
    EXPECT_TRUE(journey.waitForText(
        QStringLiteral("0 matches in 0 documents · Complete for local content")));

    // The typed document changed; one undo brings its text back.
    journey.restoreFromTaskBar(typedWindow);
    EXPECT_EQ(journey.editorText(), QStringLiteral("no port here"));
    ASSERT_TRUE(journey.clickIntoEditor());
    journey.press(QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(journey.editorText(), QStringLiteral("no harbour here"));

    // The opened file's document changed in Vantrel; saving writes the file.
    journey.restoreFromTaskBar(fileWindow);
    EXPECT_EQ(journey.editorText(), QStringLiteral("the port lights\n"));
    EXPECT_EQ(readFile(path), QByteArray("the harbour lights\n"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_TRUE(journey.waitUntil([&] { return readFile(path) == "the port lights\n"; }));
}

TEST(SearchReplaceJourney, SearchDiagnosticsShowInTheAlertAndCopyAsTheOnlyClipboardItem)
{
    Journey journey;
    journey.type(QStringLiteral("a lighthouse"));
    QWidget *editor = journey.activeWindow();
    // Something copied earlier, in whatever forms the editor copies it.
    journey.press(QKeySequence(QStringLiteral("Ctrl+A")));
    journey.press(QKeySequence(QStringLiteral("Ctrl+C")));
    ASSERT_NE(openSearchFor(journey, QStringLiteral("lighthouse")), nullptr);
    ASSERT_TRUE(
        journey.waitForText(QStringLiteral("1 match in 1 document · Complete for local content")));

    ASSERT_TRUE(journey.chooseButtonMenu(
        QStringLiteral("More"), {QStringLiteral("Copy Search Diagnostics")}));
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->formats(), QStringList {QStringLiteral("text/plain")});

    ASSERT_TRUE(
        journey.chooseButtonMenu(QStringLiteral("More"), {QStringLiteral("Search Diagnostics")}));
    ASSERT_TRUE(journey.waitForText(QStringLiteral("View: Unsaved search")));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("OK")));
    EXPECT_EQ(journey.openDialog(), nullptr);

    // Pasted into the document, the copy is the same report.
    journey.restoreFromTaskBar(editor);
    ASSERT_TRUE(journey.clickIntoEditor());
    journey.press(QKeySequence(QStringLiteral("Ctrl+A")));
    journey.press(QKeySequence(QStringLiteral("Ctrl+V")));
    EXPECT_TRUE(journey.editorText().startsWith(QStringLiteral("Window: Search panel\n")))
        << journey.editorText().toStdString();
    EXPECT_TRUE(journey.editorText().contains(QStringLiteral("View: Unsaved search")));
}

} // namespace
} // namespace vantrel::journey
