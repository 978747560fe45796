// Where keys go in the windows beside the documents: typed at once after a
// window opens, they reach its first field, or its list, which selects the
// row whose name starts with them; Escape closes the window at the first
// press, also after a word, and the document's text has the keys again.
#include "journeys/Journey.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kOrganizer = QStringLiteral("Vantrel — Sessions & History");
const QString kSettings = QStringLiteral("Vantrel Settings");
const QString kTour = QStringLiteral("How Organization Works — Vantrel");
const QString kHistory = QStringLiteral("Document History — Chapter one");

// What has the keys, named for a failure message.
std::string keysAt()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return "no widget";
    const QString name
        = focus->accessibleName().isEmpty() ? focus->objectName() : focus->accessibleName();
    return (QString::fromLatin1(focus->metaObject()->className()) + u' ' + name).toStdString();
}

// A section shows when its title is both its sidebar row and the heading
// above the detail.
bool showsSection(Journey &journey, QWidget *window, const QString &title)
{
    return journey.waitUntil([&] { return journey.visibleTexts(window).count(title) == 2; });
}

TEST(AuxiliaryWindowKeysJourney, KeysTypedAsAWindowOpensLandInItsFirstFieldOrList)
{
    struct Case
    {
        const char *name;
        QStringList menu;
        QString title;
        // Types into the window just opened and checks where the keys went.
        std::function<void(Journey &, QWidget *)> typeAndCheck;
    };
    const Case cases[] = {
        {"organizer", {kFile, QStringLiteral("Sessions & History…")}, kOrganizer,
            [](Journey &journey, QWidget *window) {
                ASSERT_TRUE(showsSection(journey, window, QStringLiteral("Sessions")));
                journey.type(QStringLiteral("h"));
                EXPECT_TRUE(showsSection(journey, window, QStringLiteral("History")))
                    << "the keys went to " << keysAt();
                // The next letter goes on from the row now selected.
                journey.type(QStringLiteral("r"));
                EXPECT_TRUE(showsSection(journey, window, QStringLiteral("Recently Closed")))
                    << "the keys went to " << keysAt();
            }},
        {"settings", {QStringLiteral("Vantrel"), QStringLiteral("Settings…")}, kSettings,
            [](Journey &journey, QWidget *window) {
                ASSERT_TRUE(showsSection(journey, window, QStringLiteral("Editor")));
                // Typed together, the letters name one row.
                journey.type(QStringLiteral("st"));
                EXPECT_TRUE(showsSection(journey, window, QStringLiteral("Storage")))
                    << "the keys went to " << keysAt();
            }},
        {"tour", {QStringLiteral("Help"), QStringLiteral("How Organization Works…")}, kTour,
            [](Journey &journey, QWidget *) {
                const QString field = QStringLiteral("Window A · Market notes");
                ASSERT_TRUE(
                    journey.waitUntil([&] { return journey.fieldText(field).has_value(); }));
                const QString before = journey.fieldText(field).value_or(QString());
                journey.type(QStringLiteral("Noted"));
                EXPECT_TRUE(journey.waitUntil([&] {
                    return journey.fieldText(field).value_or(QString()).contains(u"Noted");
                })) << "the keys went to "
                    << keysAt() << "; the field reads "
                    << journey.fieldText(field).value_or(QString()).toStdString() << " (it read "
                    << before.toStdString() << ")";
            }},
        {"document history", {kFile, QStringLiteral("Document History…")}, kHistory,
            [](Journey &journey, QWidget *window) {
                // The newest version, selected, is the text on screen.
                const QString same = QStringLiteral("No text differences.");
                ASSERT_TRUE(journey.waitForText(same));
                const QStringList selected = journey.selectedRows(window);
                ASSERT_FALSE(selected.isEmpty() || selected.first().isEmpty());
                // The arrows step through the versions: the earliest differs.
                journey.press(QKeySequence(Qt::Key_End));
                EXPECT_TRUE(journey.waitUntil([&] {
                    return !journey.visibleTexts(window).contains(same);
                })) << "the keys went to "
                    << keysAt();
                // A letter selects the next row starting with it: every row
                // starts with its date, so from the last that is the first.
                journey.type(selected.first().left(1));
                EXPECT_TRUE(journey.waitForText(same)) << "the keys went to " << keysAt();
            }},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        Journey journey;
        // Two versions for the history: the text as first stored, then with
        // its second line.
        journey.type(QStringLiteral("Chapter one"));
        ASSERT_TRUE(journey.waitUntilTextStored());
        journey.type(QStringLiteral("\nIt was late."));
        ASSERT_TRUE(journey.waitUntilTextStored());
        QWidget *document = journey.activeWindow();
        ASSERT_NE(document, nullptr);

        ASSERT_TRUE(journey.chooseMenu(each.menu));
        QPointer<QWidget> window = journey.waitForWindowTitled(each.title);
        ASSERT_NE(window, nullptr) << journey.shownTitles().join(u'|').toStdString();
        ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == window; }));
        each.typeAndCheck(journey, window);

        // Escape closes it, and the document's text has the keys again.
        journey.press(QKeySequence(Qt::Key_Escape));
        EXPECT_TRUE(journey.waitUntil([&] { return !window || !window->isVisible(); }))
            << "the keys went to " << keysAt();
        EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == document; }));
        journey.type(QStringLiteral(" Back."));
        EXPECT_TRUE(journey.waitUntil([&] {
            return journey.editorText() == QStringLiteral("Chapter one\nIt was late. Back.");
        })) << journey.editorText().toStdString();
    }
}

// The sheet closes at the first Escape, also right after a word typed into
// its first field, and with Ctrl+W; the text then has the keys.
TEST(AuxiliaryWindowKeysJourney, PublicationWorkflowClosesAtTheFirstEscapeAfterAWord)
{
    Journey journey;
    const QString item = QStringLiteral("Publication Workflow…");
    const QString heading = QStringLiteral("1. Gather this publication");
    for (const char *close : {"Escape", "Ctrl+W"}) {
        SCOPED_TRACE(close);
        ASSERT_TRUE(journey.chooseMenu({kFile, item}));
        ASSERT_TRUE(journey.waitForText(heading));
        QPointer<QWidget> sheet = journey.openDialog();
        ASSERT_NE(sheet, nullptr);
        journey.type(QStringLiteral("Spring"));
        EXPECT_TRUE(journey.visibleTexts(sheet).contains(QStringLiteral("Spring"))
            || journey.fieldText(QStringLiteral("Workspace name")) == QStringLiteral("Spring"))
            << "the keys went to " << keysAt();
        journey.press(QKeySequence(QString::fromUtf8(close)));
        EXPECT_TRUE(journey.waitUntil([&] { return !sheet || !sheet->isVisible(); }))
            << "the keys went to " << keysAt();
        journey.type(QStringLiteral("x"));
    }
    EXPECT_EQ(journey.editorText(), QStringLiteral("xx"));
}

} // namespace
} // namespace vantrel::journey
