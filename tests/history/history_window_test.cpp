#include "history/DocumentHistoryListModel.h"
#include "history/DocumentHistoryView.h"
#include "history/KeepDocumentVersionSheet.h"
#include "history/service/DocumentHistoryController.h"

#include "registry/RegistryTestSupport.h"
#include "support/EventLoopWait.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

// A document with `versions` stored versions, its buffer, a controller and
// the history view over it, shown.
struct HistoryWindow
{
    OpenRegistry open;
    RecoveryDocument record;
    std::shared_ptr<RecoveryBuffer> buffer;
    std::unique_ptr<DocumentHistoryController> controller;
    std::unique_ptr<DocumentHistoryView> view;
    QList<RecoveryRevision> restored;

    explicit HistoryWindow(const QStringList &texts)
    {
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
        for (qsizetype i = 0; i < texts.size(); ++i)
            record = commitText(open.store(), record, texts[i], start.addSecs(i));
        open.registry->updateHeader(record);
        // As the shell does for a history window: the buffer stays loaded.
        open.registry->retainedDocumentIDs.insert(record.id);
        buffer = runTask(open.registry->buffer(record.id));
        controller = std::make_unique<DocumentHistoryController>(buffer, *open.registry);
        view = std::make_unique<DocumentHistoryView>(
            *controller, [this](const RecoveryRevision &revision) { restored.append(revision); });
        view->resize(1020, 640);
        view->show();
        EXPECT_TRUE(
            waitUntil([&] { return controller->diff().has_value() && !controller->loading(); }));
    }
    ~HistoryWindow()
    {
        view.reset();
        controller.reset();
    }

    template <typename T> T *find(const char *name) const
    {
        return view->findChild<T *>(QString::fromLatin1(name));
    }
    QString diffText(int row, int column) const
    {
        auto *lines = find<QTableView>("history.diff");
        return lines->model()->index(row, column).data().toString();
    }
};

TEST(HistoryWindow, ShowsVersionsAndTheComparisonOfTheSelection)
{
    HistoryWindow w({QStringLiteral("a\nb\r\nc"), QStringLiteral("a\nx\r\nc\n")});
    auto *versions = w.find<QListView>("history.versions");
    ASSERT_EQ(versions->model()->rowCount(), 2);
    EXPECT_EQ(versions->accessibleName(), QStringLiteral("Document versions"));
    EXPECT_EQ(versions->currentIndex().row(), 0);
    EXPECT_EQ(versions->currentIndex().data(Qt::AccessibleTextRole).toString(),
        versions->currentIndex().data().toString() + QStringLiteral("\nCurrent stored version"));
    EXPECT_TRUE(w.find<QLabel>("history.identical")->isVisible());
    EXPECT_EQ(w.find<QLabel>("history.identical")->text(), QStringLiteral("No text differences."));
    EXPECT_TRUE(w.find<QLabel>("history.comparedAt")->text().startsWith(u"Compared at "));
    EXPECT_FALSE(w.find<QWidget>("history.preparing")->isVisible());
    EXPECT_FALSE(w.find<QWidget>("history.loadEarlier")->isVisible());

    // Choosing the older row compares it: the carriage return shows as ␍,
    // the empty last line as a blank.
    versions->setCurrentIndex(versions->model()->index(1, 0));
    ASSERT_TRUE(
        waitUntil([&] { return w.controller->diff() && !w.controller->diff()->identical; }));
    EXPECT_EQ(w.controller->selected(), w.controller->entries().last().revision.id);
    EXPECT_FALSE(w.find<QLabel>("history.identical")->isVisible());
    auto *lines = w.find<QTableView>("history.diff");
    EXPECT_EQ(lines->accessibleName(), QStringLiteral("Version diff"));
    ASSERT_EQ(lines->model()->rowCount(), 5);
    EXPECT_EQ(w.diffText(1, 2), QStringLiteral("\u2212"));
    EXPECT_EQ(w.diffText(1, 3), QStringLiteral("b\u240D"));
    EXPECT_EQ(w.diffText(2, 2), QStringLiteral("+"));
    EXPECT_EQ(w.diffText(3, 3), QStringLiteral("c"));
    EXPECT_EQ(w.diffText(4, 2), QStringLiteral("+"));
    EXPECT_EQ(w.diffText(4, 3), QStringLiteral(" "));
    EXPECT_EQ(w.diffText(4, 0), QString());
    EXPECT_EQ(w.diffText(4, 1), QStringLiteral("4"));

    auto *restore = w.find<QPushButton>("history.restore");
    ASSERT_TRUE(restore->isEnabled());
    restore->click();
    ASSERT_EQ(w.restored.size(), 1);
    EXPECT_EQ(w.restored.first().id, w.controller->entries().last().revision.id);
}

TEST(HistoryWindow, RestoreNeedsASelectionAFinishedLoadAndAComparison)
{
    HistoryWindow w({QStringLiteral("one"), QStringLiteral("two")});
    auto *restore = w.find<QPushButton>("history.restore");
    auto *refresh = w.find<QPushButton>("history.refresh");
    EXPECT_TRUE(restore->isEnabled());
    w.controller->setSelected(std::nullopt);
    EXPECT_FALSE(restore->isEnabled());
    restore->click();
    EXPECT_TRUE(w.restored.isEmpty());

    // While loading: Refresh and Restore disabled, Keep stays enabled.
    auto loading = w.controller->load(false);
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_FALSE(restore->isEnabled());
    EXPECT_TRUE(w.find<QPushButton>("history.keepVersion")->isEnabled());
    runTask(std::move(loading));
    EXPECT_TRUE(refresh->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return restore->isEnabled(); }));
}

TEST(HistoryWindow, LoadEarlierAppendsOlderVersions)
{
    QStringList texts;
    for (int i = 0; i < 105; ++i)
        texts.append(QStringLiteral("v%1").arg(i));
    HistoryWindow w(texts);
    auto *versions = w.find<QListView>("history.versions");
    auto *earlier = w.find<QPushButton>("history.loadEarlier");
    EXPECT_EQ(versions->model()->rowCount(), 100);
    ASSERT_TRUE(earlier->isVisible());
    // Scrolled to the end, where the button is: the new rows come below the
    // ones shown, which stay where they are, as does the selection.
    const QPersistentModelIndex first = versions->model()->index(0, 0);
    ASSERT_TRUE(waitUntil([&] { return versions->verticalScrollBar()->maximum() > 0; }));
    versions->verticalScrollBar()->setValue(versions->verticalScrollBar()->maximum());
    const int scrolled = versions->verticalScrollBar()->value();
    earlier->click();
    ASSERT_TRUE(waitUntil([&] { return versions->model()->rowCount() == 105; }));
    EXPECT_FALSE(earlier->isVisible());
    EXPECT_EQ(versions->verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(first.isValid()) << "the rows shown were kept, not rebuilt";
    EXPECT_EQ(versions->currentIndex(), QModelIndex(first));
    EXPECT_EQ(versions->model()->index(104, 0).data(DocumentHistoryListModel::revisionRole),
        QVariant(w.controller->entries().last().revision.id));
}

TEST(HistoryWindow, KeepingAVersionReloadsWithItsName)
{
    HistoryWindow w({QStringLiteral("text")});
    typeAtEnd(*w.buffer, QStringLiteral(" more"));
    w.find<QPushButton>("history.keepVersion")->click();
    ASSERT_TRUE(w.view->naming());
    KeepDocumentVersionSheet *sheet = w.view->keepSheet();
    QLineEdit *name = sheet->findChild<QLineEdit *>(QStringLiteral("document.checkpointName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->placeholderText(), QStringLiteral("Optional checkpoint name"));
    name->setText(QStringLiteral("  Chapter one\n"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(sheet->saving());
    EXPECT_EQ(sheet->findChild<QPushButton *>(QStringLiteral("keepVersion.keep"))->text(),
        QStringLiteral("Keeping…"));
    EXPECT_FALSE(
        sheet->findChild<QPushButton *>(QStringLiteral("keepVersion.cancel"))->isEnabled());
    sheet->keep(); // a second Return starts nothing
    ASSERT_TRUE(waitUntil([&] { return !w.view->naming(); }));
    ASSERT_TRUE(waitUntil([&] {
        return !w.controller->entries().isEmpty()
            && w.controller->entries().first().checkpointNames == QStringList {"Chapter one"};
    }));
    EXPECT_EQ(w.controller->entries().size(), 2);
    EXPECT_EQ(w.open.registry->checkpointHeaders().size(), 1);
    EXPECT_EQ(w.open.storedHeadText(w.record.id), QStringLiteral("text more"));
}

TEST(KeepVersionSheet, AFailedKeepShowsItsSentenceAndKeepsTheName)
{
    OpenRegistry open;
    RecoveryDocument record = open.storedDocument(QStringLiteral("x"));
    open.registry->updateHeader(record);
    int kept = 0;
    int cancelled = 0;
    KeepDocumentVersionSheet sheet(
        *open.registry, record.id, [&] { ++kept; }, [&] { ++cancelled; });
    sheet.show();
    CommitFailure failure(open.store());
    failure.set(true);
    sheet.nameField()->setText(QStringLiteral("Try"));
    sheet.keep();
    ASSERT_TRUE(waitUntil([&] { return !sheet.saving(); }));
    EXPECT_EQ(kept, 0);
    ASSERT_TRUE(sheet.error().has_value());
    EXPECT_TRUE(sheet.error()->contains(u"disk full"));
    EXPECT_EQ(sheet.nameField()->text(), QStringLiteral("Try"));
    EXPECT_TRUE(sheet.isVisible());

    failure.set(false);
    sheet.keep();
    EXPECT_FALSE(sheet.error().has_value()) << "a new keep clears the message at once";
    ASSERT_TRUE(waitUntil([&] { return kept == 1; }));
    // Escape asks the presenter; the sheet stays until it is closed.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(sheet.isVisible());

    // Without a header the title reads "Document".
    KeepDocumentVersionSheet unknown(
        *open.registry, newUuid(), [] {}, [] {});
    EXPECT_EQ(unknown.findChild<QLabel *>(QStringLiteral("keepVersion.documentTitle"))->text(),
        QStringLiteral("Document"));
}

TEST(DocumentNameSheet, ReportsSaveAndCancelAndBindsTheName)
{
    QString name = QStringLiteral("Old");
    int saves = 0;
    int cancels = 0;
    DocumentNameSheet sheet(
        QStringLiteral("Rename Checkpoint"), QStringLiteral("Name"), name, [&] { ++saves; },
        [&] { ++cancels; });
    sheet.show();
    EXPECT_EQ(sheet.nameField()->text(), QStringLiteral("Old"));
    sheet.nameField()->setText(QString());
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_GE(saves, 1);
    EXPECT_EQ(name, QString());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(sheet.isVisible());
}

} // namespace
} // namespace vantrel::test
