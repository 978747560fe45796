/*
 * Runs document history and version keeping through a launched shell, from menu item, shortcut or
 * delegate call to the resulting window, sheet or stored record. KeyDocument sets up the usual
 * start: one active document window with text typed into it. Much of the work finishes later, so
 * the tests wait for a visible result before reading the delegate, the registry or the store. A
 * history window compares stored text, which is why typing is stored before it opens.
 */
#include "AppTestSupport.h"

#include "app/DocumentHistoryWindow.h"
#include "app/MainMenu.h"
#include "history/DocumentHistoryView.h"
#include "history/KeepDocumentVersionSheet.h"
#include "history/service/DocumentHistoryController.h"
#include "platform/Uuid.h"
#include "window/RecoveryWindowModel.h"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// Reads the stored text rather than the live buffer. The lock is held until return, so the record
// and its content are read under the same lock. An unknown document gives an empty string, and the
// registry's store must already be open.
QString storedHeadTextOf(DocumentRegistry &registry, const QUuid &documentID)
{
    RecoveryStore &store = *registry.store();
    const auto lock = store.lock();
    const auto record = store.document(documentID);
    return record ? store.revisionContent(*record) : QString();
}

// A launched shell whose one document window is the key window, with
// `text` typed into its document.
struct KeyDocument
{
    // Members are built in this order and destroyed in reverse: the shell needs the root's path,
    // the members after it need the shell, and the root outlives them all.
    TemporaryDataRoot root;
    Shell shell {root.path()};
    RecoveryApplicationDelegate &delegate = *shell.delegate;
    DocumentWindow *window = shell.windows().value(0);
    QUuid documentID;
    std::shared_ptr<RecoveryBuffer> buffer;

    explicit KeyDocument(const QString &text)
    {
        EXPECT_NE(window, nullptr);
        window->activateWindow();
        // The current document follows the active window, so activation has to be complete before
        // its id is asked for.
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
        documentID = delegate.currentDocumentID().value_or(QUuid());
        buffer = shell.selectedBuffer(window->id());
        typeAtEnd(*buffer, text);
    }

    // The history window, once shown and compared.
    DocumentHistoryWindow *historyWindow()
    {
        // Opening is not immediate: the window is first waited for in the delegate's map, then its
        // first comparison. If it never appears, the lookup gives null, so callers that use the
        // result assert on it.
        EXPECT_TRUE(
            waitUntil([&] { return delegate.documentHistoryWindows().contains(documentID); }));
        DocumentHistoryWindow *history = delegate.documentHistoryWindows().value(documentID);
        if (history) {
            EXPECT_TRUE(waitUntil([&] { return history->controller().diff().has_value(); }));
        }
        return history;
    }
};

TEST(ShellHistory, DocumentHistoryOpensOneWindowPerDocument)
{
    KeyDocument k(QStringLiteral("Notes to look back on"));
    QAction *item = k.delegate.mainMenu().item("documentHistory:");
    ASSERT_TRUE(k.delegate.validateMenuItem(item));
    k.delegate.mainMenu().dispatch(item);
    DocumentHistoryWindow *history = k.historyWindow();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->windowTitle(), QStringLiteral("Document History — Notes to look back on"));
    EXPECT_EQ(history->objectName(), QStringLiteral("history-") + uuidString(k.documentID));
    // The registry retains the document while its history window is open; closing the window lets
    // it go again, as checked further down.
    EXPECT_TRUE(k.shell.registry().retainedDocumentIDs.contains(k.documentID));
    // Nothing has been typed since the text was stored, so the version shown and the current text
    // match.
    EXPECT_TRUE(history->controller().diff()->identical);
    EXPECT_FALSE(k.buffer->needsStoring()) << "the typing was stored first";
    // With the history window key, the document commands have no document.
    EXPECT_FALSE(k.delegate.validateMenuItem(item));

    // Asking again brings the same window forward.
    k.delegate.showDocumentHistory(k.documentID);
    // Gives the repeated request time to act; otherwise a second window replacing the first in the
    // map could go unnoticed.
    k.shell.settle();
    EXPECT_EQ(k.delegate.documentHistoryWindows().value(k.documentID), history);

    // Closed, it is forgotten; a new request makes a new one.
    history->close();
    k.shell.settle();
    EXPECT_FALSE(k.delegate.documentHistoryWindows().contains(k.documentID));
    EXPECT_FALSE(k.shell.registry().retainedDocumentIDs.contains(k.documentID));
    k.delegate.showDocumentHistory(k.documentID);
    EXPECT_NE(k.historyWindow(), nullptr);
    k.shell.quit();
}

TEST(ShellHistory, TheKeyEquivalentOpensTheHistoryOfTheKeyWindowsDocument)
{
    KeyDocument k(QStringLiteral("typed"));
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // Sent to the focused widget as real typing would be, so the shortcut has to be picked up from
    // there rather than by triggering the menu action directly.
    QTest::keyClick(focus, Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_NE(k.historyWindow(), nullptr);
    k.shell.quit();
}

TEST(ShellHistory, AMissingDocumentShowsTheActionAlert)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    // A fresh id belongs to no document, so the request must end in an alert and leave no entry in
    // the window map.
    shell.delegate->showDocumentHistory(newUuid());
    ASSERT_TRUE(waitUntil([&] { return !shell.delegate->openActionAlerts().isEmpty(); }));
    EXPECT_TRUE(shell.delegate->documentHistoryWindows().isEmpty());
    for (QMessageBox *alert : shell.delegate->openActionAlerts())
        alert->close();
    shell.quit();
}

TEST(ShellHistory, RestoreOpensTheCopyInADocumentWindow)
{
    KeyDocument k(QStringLiteral("First draft"));
    k.delegate.showDocumentHistory(k.documentID);
    DocumentHistoryWindow *history = k.historyWindow();
    ASSERT_NE(history, nullptr);
    // Typed after the history was compared, so the version on offer stays "First draft" while the
    // document moves on to "First draft and more".
    typeAtEnd(*k.buffer, QStringLiteral(" and more"));

    auto *restore = history->findChild<QPushButton *>(QStringLiteral("history.restore"));
    ASSERT_TRUE(restore && restore->isEnabled());
    restore->click();
    DocumentRegistry &registry = k.shell.registry();
    ASSERT_TRUE(waitUntil([&] { return registry.headers().size() == 2; }));
    // The second header can appear while the registry is still in transition, so the stored texts
    // are read only once that has ended.
    ASSERT_TRUE(waitUntil([&] { return !registry.transitioning(); }));
    // The restored copy is expected at the front of the headers. It is held by value, so later
    // changes to the list don't affect the checks below.
    const RecoveryDocument copy = registry.headers().first();
    // Named after the source as it is now (its typing was stored first); its
    // text is the version chosen.
    EXPECT_EQ(copy.title, QStringLiteral("First draft and more — restored copy"));
    EXPECT_EQ(storedHeadTextOf(registry, copy.id), QStringLiteral("First draft"));
    EXPECT_EQ(storedHeadTextOf(registry, k.documentID), QStringLiteral("First draft and more"));
    // Finds the copy's window by the document it has selected, then requires a controller for it:
    // a window record alone doesn't prove that a window was opened.
    ASSERT_TRUE(waitUntil([&] {
        for (const RecoveryWindow &record : registry.windows()) {
            if (record.selected == copy.id)
                return k.delegate.controllers().contains(record.id);
        }
        return false;
    }));
    k.shell.quit();
}

TEST(ShellHistory, KeepCurrentVersionShowsTheSheetOverTheDocumentWindow)
{
    KeyDocument k(QStringLiteral("Keep me"));
    QAction *item = k.delegate.mainMenu().item("keepCurrentDocumentVersion:");
    ASSERT_TRUE(k.delegate.validateMenuItem(item));
    k.delegate.mainMenu().dispatch(item);
    ASSERT_TRUE(waitUntil([&] { return k.window->keepVersionSheet() != nullptr; }));
    KeepDocumentVersionSheet *sheet = k.window->keepVersionSheet();
    const auto model = k.delegate.models().value(k.window->id());
    // The model names a document for as long as the sheet is up, and none once the version is
    // kept.
    EXPECT_TRUE(model->checkpointDocument().has_value());
    // Surrounding spaces and the line break are trimmed on keeping, so the stored name is "Before
    // edits".
    sheet->nameField()->setText(QStringLiteral("  Before edits \n"));
    sheet->keep();
    ASSERT_TRUE(waitUntil([&] { return k.window->keepVersionSheet() == nullptr; }));
    const QList<CheckpointHeader> &kept = k.shell.registry().checkpointHeaders();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().name, QStringLiteral("Before edits"));
    EXPECT_TRUE(kept.first().pinned);
    EXPECT_FALSE(model->checkpointDocument().has_value());

    // While the registry is busy the request does nothing.
    k.shell.registry().setTransitioning(true);
    k.delegate.requestKeepCurrentVersion(k.documentID, k.window->id());
    EXPECT_FALSE(model->checkpointDocument().has_value());
    k.shell.registry().setTransitioning(false);
    k.shell.quit();
}

} // namespace
} // namespace vantrel
