/*
 * Drives the document library sheet of a window through its buttons and row clicks, and checks
 * what reaches the window model, the registry and the live window record. The view has a sheet
 * only while the model's showDocumentLibrary is set, so tests open it through that flag and take a
 * cleared flag as the sign that it closed. Discard, restore and open finish some time after the
 * click, so tests wait for the fixture to be idle and for the expected result before they compare.
 */
#include "WindowViewFixture.h"
#include "support/QtPrinting.h"

#include "platform/Uuid.h"
#include "window/RecoveryLibraryView.h"

#include <QCheckBox>
#include <QListView>
#include <QPushButton>

namespace vantrel::test {
namespace {

using Button = RecoveryLibraryRowDelegate::Button;

// A click on a row's button, the way the list's viewport gets it.
void clickRowButton(RecoveryLibraryView &sheet, int row, Button button)
{
    // The row has to be in view before its button's rectangle is taken, since the click is sent to
    // the viewport at that very point.
    sheet.listView()->scrollTo(sheet.listModel()->index(row));
    QWidget *viewport = sheet.listView()->viewport();
    const QPointF at = QRectF(sheet.buttonRect(row, button)).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The buttons argument is the state after the event: the left button is down after a press
        // and no longer after a release.
        QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
}

// Gives -1 for a document that is not listed, which is how the tests see that a discard has
// reached the list.
int rowOf(const RecoveryLibraryView &sheet, const QUuid &documentID)
{
    const QList<RecoveryDocument> &documents = sheet.listModel()->documents();
    for (qsizetype i = 0; i < documents.size(); ++i) {
        if (documents.at(i).id == documentID)
            return int(i);
    }
    return -1;
}

// A window with one document and its sheet already open. sheet() asks the view each time, because
// closing the sheet makes it nullptr and reopening gives another one.
struct SheetFixture : WindowFixture
{
    SheetFixture()
        : WindowFixture(1)
    {
        model->setShowDocumentLibrary(true);
    }
    RecoveryLibraryView *sheet() const { return view->librarySheet(); }
};

// One document goes through all three states, so the path is still set at the end: a missing
// original wins over it.
TEST(LibrarySheet, ADetailLineNamesAMissingOriginalTheFileOrNoFile)
{
    RecoveryDocument document;
    EXPECT_EQ(RecoveryLibraryListModel::detailLine(document), "Untitled document");
    document.externalPath = QStringLiteral("/home/me/notes.md");
    EXPECT_EQ(RecoveryLibraryListModel::detailLine(document), "/home/me/notes.md");
    document.missingOriginal = true;
    EXPECT_EQ(RecoveryLibraryListModel::detailLine(document),
        "Original unavailable · reference retained");
}

TEST(LibrarySheet, OpensWithTheModelAndClosesWithDoneOrEscape)
{
    SheetFixture f;
    RecoveryLibraryView *sheet = f.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->size(), QSize(660, 440));
    EXPECT_EQ(sheet->listModel()->rowCount(), f.registry.headers().size());
    EXPECT_FALSE(sheet->showingTrash());

    click(sheet->findChild<QPushButton *>("library.done"));
    EXPECT_FALSE(f.model->showDocumentLibrary());
    EXPECT_EQ(f.sheet(), nullptr);

    f.model->setShowDocumentLibrary(true);
    ASSERT_NE(f.sheet(), nullptr);
    EXPECT_FALSE(f.sheet()->showingTrash()) << "a new sheet starts on the library";
    // reject() is what a QDialog runs on Escape.
    f.sheet()->reject();
    EXPECT_FALSE(f.model->showDocumentLibrary());
}

TEST(LibrarySheet, OpenDiscardAndRestoreAmongTenThousandDocuments)
{
    SheetFixture f;
    // Only this document is written to the store; the 10000 added below exist as headers alone.
    const RecoveryDocument kept = f.open.storedDocument(QStringLiteral("kept text"));
    f.registry.updateHeader(kept);
    QList<RecoveryDocument> headers = f.registry.headers();
    for (int i = 0; i < 10000; ++i) {
        RecoveryDocument many;
        many.id = newUuid();
        many.title = QStringLiteral("Note %1").arg(i);
        headers.append(many);
    }
    f.registry.setHeaders(headers);
    RecoveryLibraryView *sheet = f.sheet();
    // The 10000 notes, the kept document and the one the window opened with.
    ASSERT_EQ(sheet->listModel()->rowCount(), 10002);
    // Even at 10 pixels a row the full list would take 100020 pixels, so a lower viewport cannot
    // be showing every row.
    EXPECT_LT(sheet->listView()->viewport()->height(), 10002 * 10)
        << "rows are scrolled, not laid out";

    // Discard: the row leaves the list; the sheet stays.
    int row = rowOf(*sheet, kept.id);
    ASSERT_GE(row, 0);
    clickRowButton(*sheet, row, Button::discard);
    ASSERT_TRUE(waitUntil([&] { return f.idle() && rowOf(*sheet, kept.id) < 0; }));
    EXPECT_EQ(sheet->listModel()->rowCount(), 10001);
    EXPECT_EQ(f.sheet(), sheet);

    // The discarded list comes from the store and offers Restore only.
    sheet->findChild<QCheckBox *>("library.showDiscarded")->click();
    ASSERT_TRUE(waitUntil([&] { return rowOf(*sheet, kept.id) >= 0; }));
    EXPECT_EQ(sheet->listModel()->rowCount(), 1);
    EXPECT_EQ(sheet->rowDelegate()->buttonTitle(Button::openOrRestore), "Restore");
    // A null rectangle means that the row has no such button.
    EXPECT_TRUE(sheet->buttonRect(0, Button::discard).isNull());

    // Restore takes it back, opens it here and closes the sheet.
    clickRowButton(*sheet, 0, Button::openOrRestore);
    // The sheet pointer is not used after this wait, since the view no longer has that sheet.
    ASSERT_TRUE(waitUntil([&] { return f.idle() && !f.model->showDocumentLibrary(); }));
    EXPECT_TRUE(f.registry.header(kept.id).has_value());
    EXPECT_EQ(f.live()->selected, kept.id);
    EXPECT_TRUE(f.live()->documents.contains(kept.id));
    EXPECT_TRUE(f.application.actionErrors.isEmpty());
}

TEST(LibrarySheet, OpeningADocumentAlreadyATabSelectsItAndAFailureKeepsTheSheet)
{
    WindowFixture f(2);
    f.model->setShowDocumentLibrary(true);
    const QUuid first = f.record.documents.first();
    RecoveryLibraryView *sheet = f.view->librarySheet();
    clickRowButton(*sheet, rowOf(*sheet, first), Button::openOrRestore);
    ASSERT_TRUE(waitUntil([&] { return f.idle() && !f.model->showDocumentLibrary(); }));
    EXPECT_EQ(f.live()->selected, first);
    EXPECT_EQ(f.live()->documents, f.record.documents) << "no second tab";

    f.model->setShowDocumentLibrary(true);
    sheet = f.view->librarySheet();
    CommitFailure failure(f.open.store());
    failure.set(true);
    // The first document is selected by now, so opening the last one has a new selection to store,
    // and that commit fails.
    const QUuid last = f.record.documents.last();
    clickRowButton(*sheet, rowOf(*sheet, last), Button::openOrRestore);
    ASSERT_TRUE(waitUntil([&] { return f.idle() && !f.application.actionErrors.isEmpty(); }));
    EXPECT_TRUE(f.model->showDocumentLibrary());
    ASSERT_EQ(f.application.actionErrors.size(), 1);
    EXPECT_TRUE(f.application.actionErrors.first().contains("disk full"));
    EXPECT_EQ(f.registry.error(), f.application.actionErrors.first());
}

TEST(LibrarySheet, IsDisabledWhileALibraryChangeRunsAndShowsTheStorageFolder)
{
    SheetFixture f;
    RecoveryLibraryView *sheet = f.sheet();
    click(sheet->findChild<QPushButton *>("library.showStorage"));
    EXPECT_EQ(f.application.storageReveals, 1);

    f.registry.setTransitioning(true);
    auto *done = sheet->findChild<QPushButton *>("library.done");
    EXPECT_FALSE(done->isEnabled());
    // A click meanwhile does nothing.
    clickRowButton(*sheet, 0, Button::discard);
    f.registry.setTransitioning(false);
    EXPECT_TRUE(done->isEnabled());
    // Row 0 is the window's only document, so a discard that got through would show both here and
    // in the missing header below.
    EXPECT_EQ(sheet->listModel()->rowCount(), f.registry.headers().size());
    EXPECT_TRUE(f.registry.header(f.record.documents.first()).has_value());
}

} // namespace
} // namespace vantrel::test
