/*
 * Exercises the sheet in which replacements are reviewed before they are applied, from its short
 * count texts up to the text that ends in the store. The fixture wires a registry, a service whose
 * search returns an empty report, a controller and a window. A test builds a preview by hand and
 * gives it to the controller, which makes the sheet visible, and then clicks the sheet's widgets.
 * Choices are read back from the controller's preview, and an apply is judged by the stored head
 * text. Applying finishes on the event loop, so its outcome is waited for rather than read at
 * once.
 */
#include "searchwindow/SearchReplacementReview.h"

#include "searchwindow/TextSearchWindow.h"

#include "registry/RegistryTestSupport.h"
#include "search/ReplacementHits.h"

#include "search/controller/TextSearchController.h"
#include "search/controller/TextSearchService.h"
#include "support/EventLoopWait.h"
#include "support/StoreInspection.h"
#include "support/WidgetClicks.h"
#include "support/ShownToolTip.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::waitUntil;

// Zero takes the plural just as two does, so a test for "more than one" in the wording would break
// the first line. The document label needs its zero case because its count falls as matches are
// deselected.
TEST(ReplacementReviewTextsTest, CountsReadSingularOnlyForOne)
{
    EXPECT_EQ(searchReviewTotal(0), QStringLiteral("0 replacements selected"));
    EXPECT_EQ(searchReviewTotal(1), QStringLiteral("1 replacement selected"));
    EXPECT_EQ(searchReviewTotal(2), QStringLiteral("2 replacements selected"));
    EXPECT_EQ(searchReviewDisclosureTitle(1), QStringLiteral("Review 1 match"));
    EXPECT_EQ(searchReviewDisclosureTitle(3), QStringLiteral("Review 3 matches"));
    EXPECT_EQ(searchReviewDocumentLabel(QStringLiteral("a.md"), 1),
        QStringLiteral("a.md \u00B7 1 selected match"));
    EXPECT_EQ(searchReviewDocumentLabel(QStringLiteral("a.md"), 0),
        QStringLiteral("a.md \u00B7 0 selected matches"));
}

// The limit counts characters as a reader sees them, not QChars. 1200 accented letters are 2400
// QChars and still fit whole, where a limit on QString::size() would cut them after 600.
TEST(ReplacementReviewTextsTest, LongTextsAreCutAfter1200CharactersNeverInsideOne)
{
    const QString accented = QStringLiteral("e\u0301"); // one character, two code points
    // Three emoji held together by two joiners: five code points and eight QChars that read as one
    // character.
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
    for (const QString &character : {QStringLiteral("x"), accented, family}) {
        const QString exactly = character.repeated(1200);
        EXPECT_EQ(searchReviewText(exactly).shown, exactly);
        EXPECT_FALSE(searchReviewText(exactly).shortened);
        // With 1201 characters the last one goes completely. A cut that counted code units could
        // leave a bare "e" without its accent, or part of the family.
        const SearchReviewText longer = searchReviewText(exactly + character);
        EXPECT_EQ(longer.shown, exactly);
        EXPECT_TRUE(longer.shortened);
    }
}

TextReplacementEdit replacing(
    qsizetype at, const QString &before, const QString &after, qint64 line)
{
    TextReplacementEdit edit;
    edit.range = {at, before.size()};
    edit.before = before;
    edit.after = after;
    edit.line = line;
    return edit;
}

// Members are built in the order written and destroyed in reverse. The controller and window
// therefore have to stay below the registry and service they are given, and the window is gone
// before the controller.
class ReplacementReviewTest : public ::testing::Test
{
protected:
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    // The previews are supplied directly, so the search has nothing to find and its empty report
    // is enough.
    std::shared_ptr<TextSearchService> service = std::make_shared<TextSearchService>(
        [](const TextSearchRequest &, TextSearchCancellation &, const TextSearchProgress &) {
            return TextSearchReport {};
        });
    TextSearchController controller {registry, service, TextSearchRule {}};
    TextSearchWindow window {controller, registry, nullptr, true};
    // Taken once from the window, so a test keeps working with the same sheet after it was hidden
    // and opened again.
    SearchReplacementReview &sheet = *window.replacementReview();

    // A stored document of the library, titled.
    RecoveryDocument document(const QString &title, const QString &text)
    {
        RecoveryDocument record;
        record.title = title;
        // The record that commitText returns is the one to go on with; it is what the registry and
        // the caller receive.
        record = test::commitText(open.store(), record, text);
        registry.updateHeader(record);
        return record;
    }
    // `text` is the text the preview claims to have been made from. Passing something other than
    // the stored text yields a stale change, which the failed apply below relies on.
    static TextReplacementChange change(
        TextSearchSource source, const QString &text, QList<TextReplacementEdit> edits)
    {
        TextReplacementChange change;
        change.source = std::move(source);
        change.before = text;
        change.edits = std::move(edits);
        return change;
    }
    // isVisibleTo(&sheet) leaves out widgets hidden inside the sheet, such as the matches of a
    // collapsed document, without asking whether the sheet itself is on screen. Callers index the
    // result in document order.
    template <typename W> QList<W *> shown(const QString &name)
    {
        QList<W *> widgets;
        for (W *each : sheet.findChildren<W *>(name)) {
            if (each->isVisibleTo(&sheet))
                widgets.append(each);
        }
        return widgets;
    }
    QStringList documentLabels()
    {
        QStringList labels;
        for (QCheckBox *toggle : shown<QCheckBox>(QStringLiteral("search.review.document")))
            labels << toggle->text();
        return labels;
    }
};

TEST_F(ReplacementReviewTest, TheDocumentToggleIncludesAllOrSomeAndTheCountsFollow)
{
    const QString text = QStringLiteral("one fish\ntwo fish");
    const RecoveryDocument plans = document(QStringLiteral("Plans"), text);
    TextSearchSource file;
    file.kind = TextSearchSourceKind::file;
    file.path = QStringLiteral("/projects/notes & more.md");
    TextReplacementPreview preview;
    // Four edits in three documents: two in a library document, one in a file that deletes its
    // match, and one from a default-made source, which has no title or path and so reads
    // "Untitled".
    preview.changes = {
        change(test::documentSource(plans, text), text,
            {replacing(4, QStringLiteral("fish"), QStringLiteral("cat"), 1),
                replacing(13, QStringLiteral("fish"), QStringLiteral("cat"), 2)}),
        change(file, QStringLiteral("fish"), {replacing(0, QStringLiteral("fish"), {}, 1)}),
        change(TextSearchSource {}, QStringLiteral("fish"),
            {replacing(0, QStringLiteral("fish"), QStringLiteral("cat"), 1)}),
    };
    controller.setReplacementPreview(preview);
    ASSERT_TRUE(sheet.isVisible());
    // The ampersand of the file name is doubled because a checkbox takes a single one as its
    // shortcut marker and would not draw it.
    EXPECT_EQ(documentLabels(),
        (QStringList {QStringLiteral("Plans \u00B7 2 selected matches"),
            QStringLiteral("notes && more.md \u00B7 1 selected match"),
            QStringLiteral("Untitled \u00B7 1 selected match")}));
    // These pointers are used until the sheet closes, so the toggles have to be updated in place;
    // rebuilding the rows on a click would leave them dangling.
    QList<QCheckBox *> documents = shown<QCheckBox>(QStringLiteral("search.review.document"));
    EXPECT_EQ(shownToolTip(documents.at(1)->toolTip()), *file.path);
    EXPECT_EQ(documents.at(0)->accessibleName(), QStringLiteral("Include all matches in Plans"));
    QStringList disclosures;
    for (QToolButton *each : shown<QToolButton>(QStringLiteral("search.review.disclosure")))
        disclosures << each->text();
    EXPECT_EQ(disclosures,
        (QStringList {QStringLiteral("Review 2 matches"), QStringLiteral("Review 1 match"),
            QStringLiteral("Review 1 match")}));
    // Every match starts out selected: 2 + 1 + 1 = 4.
    EXPECT_EQ(sheet.totalLabel()->text(), QStringLiteral("4 replacements selected"));
    EXPECT_TRUE(shown<QCheckBox>(QStringLiteral("search.review.edit")).isEmpty()); // collapsed

    // Opening the first document shows its matches with context, old and new text.
    shown<QToolButton>(QStringLiteral("search.review.disclosure")).first()->click();
    QList<QCheckBox *> edits = shown<QCheckBox>(QStringLiteral("search.review.edit"));
    ASSERT_EQ(edits.size(), 2);
    EXPECT_EQ(edits.at(1)->text(), QStringLiteral("Line 2"));
    QStringList rowTexts;
    for (QLabel *label : shown<QLabel>(QStringLiteral("search.review.after")))
        rowTexts << label->text();
    EXPECT_EQ(rowTexts, (QStringList {QStringLiteral("+ cat"), QStringLiteral("+ cat")}));
    // The old text is led by a real minus sign, U+2212, not by a hyphen.
    EXPECT_EQ(shown<QLabel>(QStringLiteral("search.review.before")).first()->text(),
        QStringLiteral("\u2212 fish"));
    // The context row is the line number, two spaces and the whole line around the match.
    EXPECT_EQ(shown<QLabel>(QStringLiteral("search.review.context")).first()->text(),
        QStringLiteral("1  one fish"));

    // Excluding every match turns the document off; one back leaves it off.
    edits.at(0)->click();
    edits.at(1)->click();
    EXPECT_FALSE(documents.at(0)->isChecked());
    EXPECT_EQ(documentLabels().first(), QStringLiteral("Plans \u00B7 0 selected matches"));
    // Both matches in Plans are out, which leaves 4 - 2 = 2 from the other documents.
    EXPECT_EQ(sheet.totalLabel()->text(), QStringLiteral("2 replacements selected"));
    edits.at(1)->click();
    EXPECT_FALSE(documents.at(0)->isChecked());
    // An unchecked document can still hold a selected match, so the preview's count, not the
    // toggle, tells how many edits are chosen.
    EXPECT_EQ(controller.replacementPreview()->changes.first().selectedCount(), 1);
    // The toggle was off, so this click turns it on and brings in both matches, the one already
    // selected included.
    documents.at(0)->click();
    EXPECT_TRUE(documents.at(0)->isChecked());
    EXPECT_TRUE(edits.at(0)->isChecked());
    EXPECT_EQ(controller.replacementPreview()->changes.first().selectedCount(), 2);

    // Nothing selected: nothing to apply.
    for (QCheckBox *each : documents)
        each->click();
    // All three toggles were on, so one click each takes the total from 4 to 0.
    EXPECT_EQ(sheet.totalLabel()->text(), QStringLiteral("0 replacements selected"));
    EXPECT_FALSE(sheet.applyButton()->isEnabled());
    documents.at(2)->click();
    EXPECT_EQ(sheet.totalLabel()->text(), QStringLiteral("1 replacement selected"));
    EXPECT_TRUE(sheet.applyButton()->isEnabled());

    // Escape cancels like "Cancel" and leaves no preview behind.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the closed sheet can be checked without
    // waiting.
    QApplication::sendEvent(&sheet, &escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(controller.replacementPreview(), std::nullopt);

    // A preview without changes still opens the sheet, with nothing to apply.
    controller.setReplacementPreview(TextReplacementPreview {});
    ASSERT_TRUE(sheet.isVisible());
    EXPECT_TRUE(documentLabels().isEmpty());
    EXPECT_FALSE(sheet.applyButton()->isEnabled());
}

// The cut is for display only: the label shows 1200 characters and a notice, while the edit keeps
// all 1201 and writes them to the store.
TEST_F(ReplacementReviewTest, ALongReplacementIsShownCutAndAppliedWhole)
{
    const QString text = QStringLiteral("say hi there");
    const RecoveryDocument note = document(QStringLiteral("Note"), text);
    const QString character = QStringLiteral("e\u0301");
    const QString long1201 = character.repeated(1201);
    TextReplacementPreview preview;
    preview.changes = {change(
        test::documentSource(note, text), text, {replacing(4, QStringLiteral("hi"), long1201, 1)})};
    controller.setReplacementPreview(preview);
    ASSERT_TRUE(sheet.isVisible());
    shown<QToolButton>(QStringLiteral("search.review.disclosure")).first()->click();
    ASSERT_EQ(shown<QLabel>(QStringLiteral("search.review.after")).size(), 1);
    // The leading "+ " does not count towards the limit; the full 1200 characters follow it.
    EXPECT_EQ(shown<QLabel>(QStringLiteral("search.review.after")).first()->text(),
        QStringLiteral("+ ") + character.repeated(1200));
    ASSERT_EQ(shown<QLabel>(QStringLiteral("search.review.shortened")).size(), 1);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("search.review.shortened")).first()->text(),
        QStringLiteral("Long replacement shortened here; the complete text will be applied."));

    test::click(sheet.applyButton());
    // The sheet closes once the apply has succeeded. If it stays open, the controller's message is
    // printed as the reason.
    ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }))
        << controller.message().value_or(QString()).toStdString();
    EXPECT_EQ(
        open.storedHeadText(note.id), QStringLiteral("say ") + long1201 + QStringLiteral(" there"));
    EXPECT_EQ(controller.replacementPreview(), std::nullopt);
}

// An apply is all or nothing. The first document still matches its preview and could be changed
// alone, yet the stale second one stops both.
TEST_F(ReplacementReviewTest, AFailedApplyKeepsTheSheetWithItsChoicesAndRaisesTheAlert)
{
    const RecoveryDocument first = document(QStringLiteral("First"), QStringLiteral("a pin"));
    const RecoveryDocument second = document(QStringLiteral("Second"), QStringLiteral("b pin"));
    TextReplacementPreview preview;
    // The second document changed since its preview was made.
    preview.changes = {
        change(test::documentSource(first, QStringLiteral("a pin")), QStringLiteral("a pin"),
            {replacing(2, QStringLiteral("pin"), QStringLiteral("nail"), 1)}),
        change(test::documentSource(second, QStringLiteral("b pins")), QStringLiteral("b pins"),
            {replacing(2, QStringLiteral("pin"), QStringLiteral("nail"), 1)}),
    };
    controller.setReplacementPreview(preview);
    ASSERT_TRUE(sheet.isVisible());

    test::click(sheet.applyButton());
    // alert() can be null until there is something to report, so the pointer is tested before its
    // visibility.
    ASSERT_TRUE(waitUntil([&] { return window.alert() && window.alert()->isVisible(); }));
    EXPECT_EQ(window.alert()->windowTitle(), QStringLiteral("Search"));
    EXPECT_EQ(window.alert()->text(),
        QStringLiteral("The text changed after this result or preview. Refresh the search before "
                       "continuing."));
    EXPECT_TRUE(sheet.isVisible());
    // Comparing the whole preview covers the selected state of its edits too, so the user's
    // choices survive the failure.
    EXPECT_EQ(controller.replacementPreview(), preview);
    // Nothing was applied, not even to the document that did not change.
    EXPECT_EQ(open.storedHeadText(first.id), QStringLiteral("a pin"));
    test::click(window.alert()->button(QMessageBox::Ok));
    // Confirming the alert clears the controller's message but leaves the sheet open for another
    // try.
    EXPECT_EQ(controller.message(), std::nullopt);
    EXPECT_TRUE(sheet.isVisible());
}

} // namespace
} // namespace vantrel
