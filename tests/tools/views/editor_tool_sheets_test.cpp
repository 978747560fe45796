/*
 * Exercises the two sheets that bring editor tools in and send them out. The import sheet works on
 * a preview held by the store: previewImport creates it, the sheet edits its own copy of the
 * choices, and importing either changes the store and ends the preview or shows an error and
 * leaves both alone. The export sheet gets a plain list and hands the checked tools to a callback,
 * without a store. Both report cancelling through a callback that the fixtures count.
 */
#include "../ToolTestRecords.h"
#include "support/EventLoopWait.h"
#include "support/WidgetClicks.h"
#include "tools/EditorToolStore.h"
#include "tools/views/EditorToolExportView.h"
#include "tools/views/EditorToolImportView.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

using Choice = EditorToolImportChoice;

// ASSERT macros need a function returning void, so this uses EXPECT, which records the missing
// name before null is returned.
template <typename T> T *child(QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Goes to the given widget directly, not to whichever child has focus, so Return and Escape are
// tested as keys of the sheet itself.
void pressKey(QWidget *widget, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

EditorTool sheetCommand(const QString &name, const QString &script = u"/usr/bin/sort"_s)
{
    EditorTool tool = commandTool(
        script, EditorCommandInput::selectionOrDocument, EditorCommandOutput::replace);
    tool.name = name;
    return tool;
}

EditorTool sheetSnippet(const QString &name, const QString &trigger = {})
{
    EditorTool tool = snippetTool(trigger, u"Markdown"_s);
    tool.name = name;
    return tool;
}

// The texts of one list row of the review.
QStringList rowTexts(QListWidget *rows, int index)
{
    // The rows are drawn by widgets set on the list items, so their texts come from the labels
    // inside: name, status and choice, in that order.
    QWidget *row = rows->itemWidget(rows->item(index));
    QStringList texts;
    for (const char *name :
        {"importReview.rowName", "importReview.rowStatus", "importReview.rowChoice"})
        texts.append(row->findChild<QLabel *>(QString::fromLatin1(name))->text());
    return texts;
}

QStringList comboItems(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

class EditorToolImportViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Tests refer to these by position: 0 is Sort lines, 1 is Signature with trigger "sig", 2
        // is Heading with trigger "h".
        store.save({sheetCommand(u"Sort lines"_s), sheetSnippet(u"Signature"_s, u"sig"_s),
            sheetSnippet(u"Heading"_s, u"h"_s)});
    }

    // The review of `incoming`, shown as the settings show it, its dismiss
    // ending the store's preview.
    std::unique_ptr<EditorToolImportView> review(const QList<EditorTool> &incoming)
    {
        // Must come first, because importPreview() is empty until a preview has been made and is
        // dereferenced on the next line. The callback captures the fixture, which outlives the
        // view held by the test body.
        store.previewImport(incoming);
        auto view = std::make_unique<EditorToolImportView>(*store.importPreview(), store, [this] {
            ++dismissed;
            store.clearImportPreview();
        });
        view->show();
        return view;
    }

    EditorToolStore store {std::nullopt};
    int dismissed = 0;
};

TEST_F(EditorToolImportViewTest, RowsShowTheirStatusAndTheFirstIsShownInDetail)
{
    const EditorTool present = store.tools()[0];
    // Clashes twice: its name equals Heading apart from case, and its trigger belongs to
    // Signature. The status names both, in the store's order rather than in the order the clashes
    // are listed here.
    const EditorTool twice = sheetSnippet(u"heading"_s, u"sig"_s);
    const EditorTool fresh = sheetCommand(u"Reverse"_s, u"/usr/bin/rev"_s);
    const auto view = review({present, twice, fresh});
    EXPECT_EQ(view->size(), QSize(760, 570));
    EXPECT_EQ(view->windowModality(), Qt::WindowModal);
    auto *rows = child<QListWidget>(view.get(), "importReview.rows");
    ASSERT_EQ(rows->count(), 3);
    EXPECT_EQ(rowTexts(rows, 0), (QStringList {u"Sort lines"_s, u"Already present"_s, u"Skip"_s}));
    EXPECT_EQ(rowTexts(rows, 1),
        (QStringList {u"heading"_s, u"Conflicts with: Signature, Heading"_s, u"Skip"_s}));
    EXPECT_EQ(rowTexts(rows, 2), (QStringList {u"Reverse"_s, u"New command"_s, u"Add"_s}));

    EXPECT_EQ(rows->currentRow(), 0);
    EXPECT_EQ(view->review().selected(), present.id);
    auto *choice = child<QComboBox>(view.get(), "importReview.choice");
    // The choices depend on the row's status, with the default first: a tool already present
    // offers Skip and Keep copy, a new one Add and Skip.
    EXPECT_EQ(comboItems(choice), (QStringList {u"Skip"_s, u"Keep copy"_s}));
    EXPECT_EQ(choice->currentText(), u"Skip"_s);
    EXPECT_EQ(choice->accessibleName(), u"Import action for Sort lines"_s);
    EXPECT_EQ(child<QLabel>(view.get(), "importReview.detailKind")->text(), u"Command · All"_s);
    EXPECT_EQ(child<QLabel>(view.get(), "importReview.detailMode")->text(),
        u"Selection or document → Replace input"_s);
    EXPECT_EQ(child<QLabel>(view.get(), "importReview.detailBody")->text(), u"/usr/bin/sort"_s);

    // The same combo box is refilled for the newly selected row, so the choice pointer taken above
    // stays valid.
    rows->setCurrentRow(2);
    EXPECT_EQ(comboItems(choice), (QStringList {u"Add"_s, u"Skip"_s}));
    EXPECT_EQ(child<QLabel>(view.get(), "importReview.detailName")->text(), u"Reverse"_s);
    EXPECT_EQ(child<QLabel>(view.get(), "importReview.detailBody")->text(), u"/usr/bin/rev"_s);
    // For a snippet the mode line gives the trigger, where a command shows its input and output.
    rows->setCurrentRow(1);
    EXPECT_EQ(child<QLabel>(view.get(), "importReview.detailMode")->text(), u"Trigger: sig"_s);
}

TEST_F(EditorToolImportViewTest, ANameThatWouldReadReversedShowsItsControlCharacter)
{
    // Shown as is, "Evil\u202Eevil txt.sh" reads "Evilhs.txt live".
    const EditorTool disguised = sheetCommand(u"Evil\u202Eevil txt.sh"_s, u"/usr/bin/rev"_s);
    const auto view = review({disguised});
    auto *rows = child<QListWidget>(view.get(), "importReview.rows");
    ASSERT_EQ(rows->count(), 1);
    EXPECT_EQ(rowTexts(rows, 0).first(), u"EvilU+202Eevil txt.sh"_s);
    EXPECT_EQ(
        child<QLabel>(view.get(), "importReview.detailName")->text(), u"EvilU+202Eevil txt.sh"_s);
    EXPECT_EQ(child<QComboBox>(view.get(), "importReview.choice")->accessibleName(),
        u"Import action for EvilU+202Eevil txt.sh"_s);
    // The name itself is kept as it came.
    EXPECT_EQ(store.importPreview()->rows.first().tool.name, disguised.name);
}

TEST_F(EditorToolImportViewTest, ThePickerChangesTheRowAndTheButtonAtOnce)
{
    const EditorTool present = store.tools()[1];
    const auto view = review({present});
    auto *import = child<QPushButton>(view.get(), "importReview.import");
    // The button counts rows that will be added. The one row defaults to Skip, so the count is 0
    // and the button is disabled though still the default.
    EXPECT_EQ(import->text(), u"Import 0 Tools"_s);
    EXPECT_FALSE(import->isEnabled());
    EXPECT_TRUE(import->isDefault());
    auto *choice = child<QComboBox>(view.get(), "importReview.choice");
    // Index 1 is Keep copy. Setting it in code does not emit activated, so the test does, as a
    // user's pick would.
    choice->setCurrentIndex(1);
    emit choice->activated(1);
    EXPECT_EQ(
        rowTexts(child<QListWidget>(view.get(), "importReview.rows"), 0).last(), u"Keep copy"_s);
    EXPECT_EQ(import->text(), u"Import 1 Tool"_s);
    EXPECT_TRUE(import->isEnabled());
    // Only the review's copy changed.
    EXPECT_EQ(store.importPreview()->rows[0].choice, Choice::skip);

    // Return imports: the copy is added and the store's preview ends.
    pressKey(view.get(), Qt::Key_Return);
    EXPECT_FALSE(store.importPreview());
    // The three seeded tools plus the copy at index 3. The copy gets the suffix "(imported)",
    // which keeps it apart from the Signature already there.
    ASSERT_EQ(store.tools().size(), 4);
    EXPECT_EQ(store.tools()[3].name, u"Signature (imported)"_s);
    // A successful import ends the preview by itself; the dismiss callback is only for giving up.
    EXPECT_EQ(dismissed, 0);
}

TEST_F(EditorToolImportViewTest, AFailedImportShowsInRedAndKeepsTheReviewAndItsChoices)
{
    const auto view = review({sheetCommand(u"Reverse"_s)});
    auto *error = child<QLabel>(view.get(), "importReview.error");
    EXPECT_TRUE(error->isHidden());
    // Changing the store after the preview was made is what outdates it; the incoming tool has no
    // conflict of its own.
    store.remove(store.tools()[2].id);
    const QList<EditorTool> changed = store.tools();
    // The second round shows that a refusal changes nothing: the same click meets the same
    // message, with the preview, the tools and the Add choice still in place.
    for (int attempt = 0; attempt < 2; ++attempt) {
        click(child<QPushButton>(view.get(), "importReview.import"));
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text(),
            u"Your tools changed while this preview was open. Cancel and import again to review "
            u"the current conflicts."_s);
        EXPECT_EQ(error->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_TRUE(view->isVisible());
        EXPECT_TRUE(store.importPreview());
        EXPECT_EQ(store.tools(), changed);
        EXPECT_EQ(child<QComboBox>(view.get(), "importReview.choice")->currentText(), u"Add"_s);
    }
}

TEST_F(EditorToolImportViewTest, CancelAndEscapeDismissAndLeaveTheCatalog)
{
    const QList<EditorTool> before = store.tools();
    {
        const auto view = review({sheetCommand(u"Reverse"_s)});
        click(child<QPushButton>(view.get(), "importReview.cancel"));
        EXPECT_EQ(dismissed, 1);
        EXPECT_FALSE(store.importPreview());
    }
    {
        const auto view = review({sheetCommand(u"Reverse"_s)});
        pressKey(view.get(), Qt::Key_Escape);
        // The counter belongs to the fixture and carries on from the first block, so one more
        // dismissal makes 2.
        EXPECT_EQ(dismissed, 2);
        EXPECT_FALSE(store.importPreview());
    }
    EXPECT_EQ(store.tools(), before);
}

TEST_F(EditorToolImportViewTest, AnEmptyPreviewShowsNoRowsNoDetailAndCannotImport)
{
    const auto view = review({});
    EXPECT_EQ(child<QListWidget>(view.get(), "importReview.rows")->count(), 0);
    EXPECT_FALSE(child<QWidget>(view.get(), "importReview.detail")->isVisible());
    auto *import = child<QPushButton>(view.get(), "importReview.import");
    EXPECT_EQ(import->text(), u"Import 0 Tools"_s);
    EXPECT_FALSE(import->isEnabled());
    // Return must not get past the disabled button; an import would have ended the preview.
    pressKey(view.get(), Qt::Key_Return);
    EXPECT_TRUE(store.importPreview());
}

class EditorToolExportViewTest : public testing::Test
{
protected:
    // Each export appends one list to exported, so a test can check both how often the callback
    // ran and what it received.
    std::unique_ptr<EditorToolExportView> chooser(const QList<EditorTool> &tools)
    {
        auto view = std::make_unique<EditorToolExportView>(
            tools, [this] { ++dismissed; },
            [this](QList<EditorTool> chosen) { exported.append(chosen); });
        view->show();
        return view;
    }

    int dismissed = 0;
    QList<QList<EditorTool>> exported;
};

// Puts check state and text into one string, such as "[x] Same · Snippet · Markdown", so a single
// comparison covers both.
QStringList toggles(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append((list->item(i)->checkState() == Qt::Checked ? u"[x] "_s : u"[ ] "_s)
            + list->item(i)->text());
    return texts;
}

TEST_F(EditorToolExportViewTest, OpensWithEveryToolChosenAndExportsInCatalogOrder)
{
    const QList<EditorTool> tools {
        sheetCommand(u"Sort lines"_s), sheetSnippet(u"Same"_s), sheetSnippet(u"Same"_s, u"s"_s)};
    const auto view = chooser(tools);
    EXPECT_EQ(view->size(), QSize(580, 460));
    EXPECT_EQ(view->windowModality(), Qt::WindowModal);
    auto *list = child<QListWidget>(view.get(), "exportTools.list");
    EXPECT_EQ(toggles(list),
        (QStringList {u"[x] Sort lines · Command · All"_s, u"[x] Same · Snippet · Markdown"_s,
            u"[x] Same · Snippet · Markdown"_s}));
    auto *exportButton = child<QPushButton>(view.get(), "exportTools.export");
    EXPECT_EQ(exportButton->text(), u"Export 3 Tools…"_s);
    EXPECT_TRUE(exportButton->isDefault());

    click(child<QPushButton>(view.get(), "exportTools.selectNone"));
    EXPECT_EQ(exportButton->text(), u"Export 0 Tools…"_s);
    EXPECT_FALSE(exportButton->isEnabled());
    // With nothing checked, Return must not call the export callback, not even with an empty list.
    pressKey(view.get(), Qt::Key_Return);
    EXPECT_TRUE(exported.isEmpty());

    // Switched on last to first; the second "Same" only.
    list->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(exportButton->text(), u"Export 1 Tool…"_s);
    // Row 2 was checked before row 0, yet the export below is expected as tools 0 and 2: catalog
    // order, not the order of clicking.
    list->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(toggles(list).first(), u"[x] Sort lines · Command · All"_s);
    EXPECT_EQ(toggles(list)[1], u"[ ] Same · Snippet · Markdown"_s);
    pressKey(view.get(), Qt::Key_Return);
    ASSERT_EQ(exported.size(), 1);
    EXPECT_EQ(exported[0], (QList<EditorTool> {tools[0], tools[2]}));
    // The chooser stays until its owner closes it.
    EXPECT_TRUE(view->isVisible());

    click(child<QPushButton>(view.get(), "exportTools.selectAll"));
    click(exportButton);
    ASSERT_EQ(exported.size(), 2);
    EXPECT_EQ(exported[1], tools);
}

TEST_F(EditorToolExportViewTest, ShownAgainItStartsWithEverythingAndCancelDismisses)
{
    const auto view = chooser({sheetCommand(u"Only"_s)});
    auto *exportButton = child<QPushButton>(view.get(), "exportTools.export");
    EXPECT_EQ(exportButton->text(), u"Export 1 Tool…"_s);
    click(child<QPushButton>(view.get(), "exportTools.selectNone"));
    // Hiding and showing the same object must bring back the full selection, so the count goes
    // from 0 to 1 without a new view.
    view->hide();
    view->show();
    EXPECT_EQ(exportButton->text(), u"Export 1 Tool…"_s);
    click(child<QPushButton>(view.get(), "exportTools.cancel"));
    EXPECT_EQ(dismissed, 1);
    // The callback here only counts and the view still exists after Cancel, so Escape can be tried
    // on the same object and makes the count 2.
    pressKey(view.get(), Qt::Key_Escape);
    EXPECT_EQ(dismissed, 2);
    EXPECT_TRUE(exported.isEmpty());
}

} // namespace
