/*
 * Runs the export and import of tools through the settings section as a user would: click the
 * button, answer the file dialog, then read the labels or the review. An export goes from the
 * chooser to the save dialog to a file and ends in a notice. An import goes from the open dialog
 * into a preview held by the store, and the section shows that preview as a review. The file
 * dialog comes up on a later turn, so the helpers wait for it. The last test skips the dialog and
 * puts previews straight into the store, to check when the review may open.
 */
#include "../ToolTestRecords.h"
#include "platform/WorkPools.h"
#include "support/EventLoopWait.h"
#include "support/TestFiles.h"
#include "support/WidgetClicks.h"
#include "tools/EditorToolFile.h"
#include "tools/EditorToolStore.h"
#include "tools/views/EditorToolExportView.h"
#include "tools/views/EditorToolImportView.h"
#include "tools/views/EditorToolSettings.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString exportedNotice
    = u"Tools exported. Import the JSON on another computer to review and add them."_s;

// The section in a shown window, on an in-memory store holding two tools.
struct ExchangeFixture
{
    ExchangeFixture()
    {
        EditorTool sort = commandTool();
        sort.name = u"Sort lines"_s;
        EditorTool greeting = snippetTool(u"hi"_s);
        greeting.name = u"Greeting"_s;
        // Saved before the section is built, so that it starts with two tools. The order matters:
        // a test below removes the tool at index 1, which is Greeting.
        store.save({sort, greeting});
        auto *layout = new QVBoxLayout(&window);
        view = new EditorToolSettings(store, WorkPools::current().userInitiated(), &window);
        layout->addWidget(view);
        window.resize(700, 500);
        window.show();
        // EXPECT rather than ASSERT, because ASSERT returns from the function and does not compile
        // in a constructor.
        EXPECT_TRUE(folder.isValid());
    }

    QPushButton *sectionButton(const char *name) const
    {
        return view->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    // What the notice and the red line show; empty when hidden.
    QString shown(const char *name) const
    {
        auto *label = view->findChild<QLabel *>(QString::fromLatin1(name));
        // isHidden looks at the label's own flag, so the text still counts while the window around
        // it is not shown.
        return label && !label->isHidden() ? label->text() : QString();
    }
    // Waits for the file dialog, then answers it with `path` (or cancels it).
    bool answerPanel(const std::optional<QString> &path)
    {
        // Both conditions are needed: the panel pointer can be null until a later turn, and a
        // panel that exists may not be up yet.
        if (!waitUntil([&] { return view->filePanel() && view->filePanel()->isVisible(); }))
            return false;
        QFileDialog *panel = view->filePanel();
        if (!path) {
            panel->reject();
            return true;
        }
        // The full path typed into the name field, as a person would.
        auto *name = panel->findChild<QLineEdit *>(u"fileNameEdit"_s);
        if (!name)
            return false;
        name->setText(*path);
        // QFileDialog::accept is protected while QDialog::accept is public. Both are the same
        // virtual function, so the call through the base still runs the file dialog's checks.
        static_cast<QDialog *>(panel)->accept();
        // The section may drop the panel or merely hide it; either counts as closed.
        return waitUntil([&] { return !view->filePanel() || !view->filePanel()->isVisible(); });
    }
    // Export… with every tool chosen, answered with `path`.
    bool exportTo(const std::optional<QString> &path)
    {
        click(sectionButton("editorTools.export"));
        if (!view->exportChooser())
            return false;
        click(view->exportChooser()->findChild<QPushButton *>(u"exportTools.export"_s));
        return answerPanel(path);
    }

    // Declared before the window and so destroyed after it: the window deletes the section, which
    // was given this store.
    EditorToolStore store {std::nullopt};
    QWidget window;
    EditorToolSettings *view = nullptr;
    QTemporaryDir folder;
};

TEST(EditorToolExchangeSettingsTest, ExportWritesTheChosenToolsAndTheNoticeStaysUntilAPreview)
{
    ExchangeFixture f;
    ASSERT_TRUE(f.sectionButton("editorTools.export")->isEnabled());
    click(f.sectionButton("editorTools.export"));
    ASSERT_NE(f.view->exportChooser(), nullptr);
    // Nothing has been ticked by the test, so the count of 2 shows that the chooser starts with
    // both tools chosen.
    EXPECT_EQ(f.view->exportChooser()->findChild<QPushButton *>(u"exportTools.export"_s)->text(),
        u"Export 2 Tools…"_s);
    click(f.view->exportChooser()->findChild<QPushButton *>(u"exportTools.export"_s));
    // The chooser goes first; the save dialog follows on a later turn.
    EXPECT_EQ(f.view->exportChooser(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return f.view->filePanel() != nullptr; }));
    QFileDialog *panel = f.view->filePanel();
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel->defaultSuffix(), u"json"_s);
    EXPECT_EQ(panel->nameFilters(), QStringList {u"JSON (*.json)"_s});
    EXPECT_TRUE(
        panel->findChild<QLineEdit *>(u"fileNameEdit"_s)->text().startsWith(u"Vantrel-tools"_s));
    const QString path = f.folder.filePath(u"shared.json"_s);
    ASSERT_TRUE(f.answerPanel(path));
    // The file must hold the exporter's bytes exactly, not just something that can be read back.
    EXPECT_EQ(contents(path), EditorToolFile::exporting(f.store.tools()).data);
    EXPECT_EQ(f.shown("editorTools.notice"), exportedNotice);
    EXPECT_EQ(f.shown("editorTools.error"), QString());

    // A cancelled dialog changes nothing; a failed write keeps the notice.
    ASSERT_TRUE(f.exportTo(std::nullopt));
    EXPECT_EQ(f.shown("editorTools.notice"), exportedNotice);
    // The folder "missing" was never created, so the write fails after the dialog has been
    // accepted.
    ASSERT_TRUE(f.exportTo(f.folder.filePath(u"missing/shared.json"_s)));
    EXPECT_NE(f.shown("editorTools.error"), QString());
    EXPECT_EQ(f.shown("editorTools.notice"), exportedNotice);
    // Edits keep it too; only a successful import preview ends it.
    f.store.remove(f.store.tools()[1].id);
    EXPECT_EQ(f.shown("editorTools.notice"), exportedNotice);
    click(f.sectionButton("editorTools.import"));
    // This file comes from the first export and still lists both tools, although one has since
    // been removed from the store.
    ASSERT_TRUE(f.answerPanel(path));
    ASSERT_TRUE(waitUntil([&] { return f.view->importReview() != nullptr; }));
    EXPECT_EQ(f.shown("editorTools.notice"), QString());
    // The error left by the failed export has to go as well once a preview exists.
    EXPECT_EQ(f.shown("editorTools.error"), QString());
}

TEST(EditorToolExchangeSettingsTest, AFileTheImportCannotTakeShowsWhyAndOpensNoReview)
{
    ExchangeFixture f;
    const QString large = f.folder.filePath(u"large.json"_s);
    // 4 MiB is 4,194,304 bytes, so this is one byte over. It holds only spaces, which is no valid
    // JSON either, so the expected message also shows that the size is checked first.
    put(large, QByteArray(4194305, ' '));
    const QString bad = f.folder.filePath(u"bad.json"_s);
    put(bad, "{\"tools\": [");
    const struct
    {
        const char *name;
        QString path;
        QString message; // empty: any message
    } cases[] = {
        {"over 4 MiB", large, u"The tools catalog exceeds 4 MiB."_s},
        {"bad JSON", bad, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        click(f.sectionButton("editorTools.import"));
        QFileDialog *panel = nullptr;
        // The condition also stores the panel, so the checks below use the one the wait has seen.
        ASSERT_TRUE(waitUntil([&] { return (panel = f.view->filePanel()) != nullptr; }));
        EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(panel->nameFilters(), QStringList {u"JSON (*.json)"_s});
        ASSERT_TRUE(f.answerPanel(c.path));
        ASSERT_TRUE(waitUntil([&] { return !f.shown("editorTools.error").isEmpty(); }));
        if (!c.message.isEmpty()) {
            EXPECT_EQ(f.shown("editorTools.error"), c.message);
        }
        // A refused file must leave no preview behind in the store, or the section would have a
        // review to open.
        EXPECT_FALSE(f.store.importPreview());
        EXPECT_EQ(f.view->importReview(), nullptr);
    }
}

TEST(EditorToolExchangeSettingsTest, AWaitingPreviewOpensTheReviewOnceNoOtherSheetShows)
{
    ExchangeFixture f;
    const QList<EditorTool> before = f.store.tools();
    EditorTool incoming = commandTool(u"/usr/bin/rev"_s);
    incoming.name = u"Reverse"_s;

    // Made while the section was hidden: the review opens when it shows.
    f.window.hide();
    // The preview goes into the store directly, so the section has to notice it without having
    // started the import itself.
    f.store.previewImport({incoming});
    EXPECT_EQ(f.view->importReview(), nullptr);
    f.window.show();
    // No wait here: the review must open while the window is being shown.
    ASSERT_NE(f.view->importReview(), nullptr);
    EXPECT_TRUE(f.view->importReview()->isVisible());
    click(f.view->importReview()->findChild<QPushButton *>(u"importReview.cancel"_s));
    // Cancel drops the preview from the store as well as closing the review; otherwise the same
    // review could come up again.
    EXPECT_FALSE(f.store.importPreview());
    ASSERT_TRUE(waitUntil([&] { return f.view->importReview() == nullptr; }));
    EXPECT_EQ(f.store.tools(), before);

    // While the form is up the review waits, and opens when the form closes.
    f.view->newTool(EditorToolKind::snippet);
    ASSERT_NE(f.view->form(), nullptr);
    f.store.previewImport({incoming});
    EXPECT_EQ(f.view->importReview(), nullptr);
    // Closing the form is the only thing that happens between the two checks, so it must be what
    // lets the waiting review open.
    f.view->form()->reject();
    ASSERT_NE(f.view->importReview(), nullptr);

    // Import applies the review and closes it.
    click(f.view->importReview()->findChild<QPushButton *>(u"importReview.import"_s));
    EXPECT_FALSE(f.store.importPreview());
    EXPECT_EQ(f.view->importReview(), nullptr);
    // Import adds the tool behind the existing ones, and it must compare equal to the one
    // previewed.
    EXPECT_EQ(f.store.tools().last(), incoming);
}

} // namespace
