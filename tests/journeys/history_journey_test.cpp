// Looking back over a document's versions: the Document History window from
// the File menu, its shortcut and the safety details, restoring an earlier
// version as a new document, and keeping the current version under a name.
#include "journeys/Journey.h"

#include "app/RecoveryApplicationDelegate.h"
#include "registry/DocumentRegistry.h"
#include "registry/RecoveryBuffer.h"
#include "support/Coroutines.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kHistoryTitle = QStringLiteral("Document History — Chapter one");

// Types the first version, lets it be stored, then pastes a second line:
// one edit, so the version before the current one is the first (keys typed
// one by one may be stored halfway on a loaded machine, leaving a version
// in between).
void writeTwoVersions(Journey &journey)
{
    journey.type(QStringLiteral("Chapter one"));
    EXPECT_TRUE(journey.waitUntilTextStored());
    QApplication::clipboard()->setText(QStringLiteral("\nIt was late."));
    journey.press(QKeySequence(QKeySequence::Paste));
    EXPECT_TRUE(journey.waitUntil(
        [&] { return journey.editorText() == QStringLiteral("Chapter one\nIt was late."); }))
        << journey.editorText().toStdString();
}

TEST(HistoryJourney, DocumentHistoryOpensFromTheMenuTheShortcutAndTheSafetyDetails)
{
    const Way ways[] = {
        {"menu",
            [](Journey &journey) {
                EXPECT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Document History…")}));
            }},
        {"shortcut",
            [](Journey &journey) { journey.press(QKeySequence(QStringLiteral("Ctrl+Alt+H"))); }},
        {"safety details",
            [](Journey &journey) {
                // The status button tells once the typing is stored.
                EXPECT_TRUE(journey.waitForText(QStringLiteral("Stored in Vantrel")));
                EXPECT_TRUE(journey.clickButton(QStringLiteral("Stored in Vantrel")));
                EXPECT_TRUE(journey.clickButton(QStringLiteral("Document History…")));
            }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        Journey journey;
        writeTwoVersions(journey);
        QWidget *document = journey.activeWindow();
        ASSERT_NE(document, nullptr);
        way.open(journey);
        QWidget *history = journey.waitForWindowTitled(kHistoryTitle);
        ASSERT_NE(history, nullptr) << journey.shownTitles().join(u'|').toStdString();
        // The newest version is the text on screen.
        EXPECT_TRUE(journey.waitForText(QStringLiteral("No text differences.")));
        const QStringList texts = journey.visibleTexts(history);
        EXPECT_TRUE(texts.contains(QStringLiteral("Current stored version")));
        EXPECT_TRUE(texts.contains(QStringLiteral("Restore as New Copy")));

        // While the history window is in front, the document commands have
        // no document to act on.
        EXPECT_EQ(journey.menuItemEnabled({kFile, QStringLiteral("Document History…")}), false);
        // Asked again from the document's window, the one window comes forward.
        journey.restoreFromTaskBar(document);
        way.open(journey);
        EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == history; }));
        EXPECT_EQ(journey.shownTitles().count(kHistoryTitle), 1);
    }
}

TEST(HistoryJourney, RestoringAnEarlierVersionOpensItAsANewDocument)
{
    Journey journey;
    writeTwoVersions(journey);
    journey.press(QKeySequence(QStringLiteral("Ctrl+Alt+H")));
    ASSERT_NE(journey.waitForWindowTitled(kHistoryTitle), nullptr)
        << journey.shownTitles().join(u'|').toStdString();
    ASSERT_TRUE(journey.waitForText(QStringLiteral("No text differences.")));

    // The arrow moves to the earlier version; once its comparison is ready
    // it differs from the current text.
    journey.press(QKeySequence(Qt::Key_Down));
    EXPECT_TRUE(journey.waitUntil([&] {
        const QStringList texts = journey.visibleTexts();
        return !texts.contains(QStringLiteral("No text differences."))
            && !texts.contains(QStringLiteral("Preparing comparison…"));
    }));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Restore as New Copy")));
    QWidget *copy
        = journey.waitForWindowTitled(QStringLiteral("Chapter one — restored copy — Vantrel"));
    ASSERT_NE(copy, nullptr) << journey.shownTitles().join(u'|').toStdString();
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == copy; }));
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.editorText() == QStringLiteral("Chapter one");
    })) << journey.editorText().toStdString();

    // The original keeps its text, and both come back after a restart.
    ASSERT_TRUE(journey.restart());
    EXPECT_TRUE(journey.shownTitles().contains(QStringLiteral("Chapter one — Vantrel")))
        << journey.shownTitles().join(u'|').toStdString();
    EXPECT_TRUE(
        journey.shownTitles().contains(QStringLiteral("Chapter one — restored copy — Vantrel")))
        << journey.shownTitles().join(u'|').toStdString();
}

TEST(HistoryJourney, KeepCurrentVersionFromTheMenuNamesItInTheHistory)
{
    Journey journey;
    writeTwoVersions(journey);
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Keep Current Version…")}));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    EXPECT_TRUE(journey.visibleTexts(journey.openDialog())
                    .contains(QStringLiteral("Keep Current Version")));
    journey.type(QStringLiteral("Before the rewrite"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Keep Version")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));

    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Document History…")}));
    QWidget *history = journey.waitForWindowTitled(kHistoryTitle);
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Before the rewrite")));

    // The history window's own button keeps another, named with Return.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Keep Current Version…")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    journey.type(QStringLiteral("Second look\n"));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Second look")));

    // Cancel leaves without keeping anything.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Keep Current Version…")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Cancel")));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
}

// The mouse wheel turned over the version list until its end shows.
void scrollToTheEnd(QAbstractItemView *list)
{
    QScrollBar *bar = list->verticalScrollBar();
    QWidget *surface = list->viewport();
    const QPointF at = QPointF(surface->rect().center());
    for (int turn = 0; turn < 2000 && bar->value() < bar->maximum(); ++turn) {
        QWheelEvent wheel(at, surface->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(surface, &wheel);
    }
}

TEST(HistoryJourney, LoadingEarlierVersionsKeepsTheListWhereItWasWhileTypingGoesOn)
{
    Journey journey;
    journey.type(QStringLiteral("Chapter one"));
    QWidget *document = journey.activeWindow();
    ASSERT_NE(document, nullptr);
    // Hundreds of stored versions, more than a person types during a test.
    {
        DocumentRegistry &registry = journey.delegate().registry();
        const std::optional<QUuid> id = journey.delegate().currentDocumentID();
        ASSERT_TRUE(id);
        const std::shared_ptr<RecoveryBuffer> buffer = registry.loadedBuffer(*id);
        ASSERT_TRUE(buffer);
        for (int version = 0; version < 450; ++version) {
            buffer->replaceAllText(QStringLiteral("Chapter one\nversion %1").arg(version));
            test::runTask(registry.storeBuffer(buffer));
        }
    }
    journey.press(QKeySequence(QStringLiteral("Ctrl+Alt+H")));
    QWidget *history = journey.waitForWindowTitled(kHistoryTitle);
    ASSERT_NE(history, nullptr) << journey.shownTitles().join(u'|').toStdString();
    auto *list = history->findChild<QAbstractItemView *>(QStringLiteral("history.versions"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(journey.waitUntil([&] {
        return list->model()->rowCount() == 100
            && journey.buttonEnabled("Load Earlier Versions") == true;
    })) << list->model()->rowCount()
        << " rows, the button "
        << (journey.buttonEnabled("Load Earlier Versions") ? "shown" : "not shown");

    QString typed;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        scrollToTheEnd(list);
        const int shownAt = list->verticalScrollBar()->value();
        ASSERT_GT(shownAt, 0);
        ASSERT_TRUE(journey.clickButton(QStringLiteral("Load Earlier Versions")));
        // Typing in the document meanwhile.
        journey.restoreFromTaskBar(document);
        const QString keys = QStringLiteral(" %1").arg(round);
        journey.type(keys);
        typed += keys;
        ASSERT_TRUE(journey.waitUntil([&] {
            return list->model()->rowCount() == 100 * (round + 2)
                && journey.buttonEnabled("Load Earlier Versions") == true;
        })) << list->model()->rowCount();
        EXPECT_EQ(list->verticalScrollBar()->value(), shownAt)
            << "the rows shown stay where they were; the new ones come below";
        EXPECT_TRUE(journey.editorText().endsWith(typed)) << journey.editorText().toStdString();
    }
}

} // namespace
} // namespace vantrel::journey
