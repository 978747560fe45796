// Tool tips that carry a person's text, or text another computer sent, show
// it as it was written: "<b>x</b>" reads "<b>x</b>", never a bold x.
#include "journeys/Journey.h"

#include "app/RecoveryApplicationDelegate.h"
#include "records/RecoveryWindow.h"
#include "registry/DocumentRegistry.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kMarkup = QStringLiteral("<b>x</b>");
const QString kReminderHelp
    = QStringLiteral("Open the complete note. Closing its tab keeps this link.");

// The shown control of the active window whose accessible name starts so.
QString controlNamed(Journey &journey, const QString &start)
{
    QWidget *window = journey.activeWindow();
    if (!window)
        return {};
    for (const QWidget *each : window->findChildren<QWidget *>()) {
        if (each->isVisible() && each->accessibleName().startsWith(start))
            return each->accessibleName();
    }
    return {};
}

TEST(PlainTextTipsJourney, NamesAndNotesInToolTipsShowAsWritten)
{
    Journey journey;
    journey.type(kMarkup);
    ASSERT_TRUE(journey.waitUntil(
        [&] { return !controlNamed(journey, QStringLiteral("Tab: ") + kMarkup).isEmpty(); }));

    // A note pinned to the session, its first line written the same way.
    ASSERT_TRUE(journey.chooseButtonMenu(
        QStringLiteral("Document Actions"), {QStringLiteral("Create Return Note")}));
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.editorText().startsWith(QStringLiteral("Next: ")); }));
    ASSERT_TRUE(journey.clickIntoEditor());
    journey.press(QKeySequence(QStringLiteral("Ctrl+Home")));
    journey.type(kMarkup + u' ');
    EXPECT_TRUE(journey.editorText().startsWith(kMarkup + u' ')) << "the keys reached the note";
    const QString reminder = QStringLiteral("Return note: ") + kMarkup + u' ';
    ASSERT_TRUE(journey.waitUntil([&] { return !controlNamed(journey, reminder).isEmpty(); }));

    // The session's name, as sync would bring it from another computer.
    DocumentRegistry &registry = journey.delegate().registry();
    const std::optional<QUuid> windowID = journey.delegate().currentWindowRecord();
    ASSERT_TRUE(windowID);
    std::optional<QUuid> sessionID;
    for (const RecoveryWindow &record : registry.windows()) {
        if (record.id == *windowID)
            sessionID = record.sessionID;
    }
    ASSERT_TRUE(sessionID);
    auto renaming = registry.renameSession(kMarkup, *sessionID);
    const QString session = QStringLiteral("Session: ") + kMarkup;
    ASSERT_TRUE(journey.waitUntil([&] { return controlNamed(journey, session) == session; }));

    const struct
    {
        const char *place;
        QString control; // how its accessible name starts
        // What the tip reads: the text as written, then its line break and
        // help where it has them.
        std::function<bool(const QString &)> reads;
    } places[] = {
        {"the tab", QStringLiteral("Tab: ") + kMarkup,
            [](const QString &tip) { return tip.startsWith(kMarkup + u'\n'); }},
        {"the return-note bar", reminder,
            [](const QString &tip) {
                return tip.startsWith(kMarkup + u' ') && tip.endsWith(u'\n' + kReminderHelp);
            }},
        {"the session button", session,
            [](const QString &tip) {
                return tip
                    == QStringLiteral("Window session: ") + kMarkup
                    + QStringLiteral(". Resume another session without moving these tabs.");
            }},
    };
    for (const auto &place : places) {
        SCOPED_TRACE(place.place);
        const QString tip = journey.hoverButton(controlNamed(journey, place.control));
        EXPECT_TRUE(place.reads(tip)) << tip.toStdString();
        // The keys still go where they went: into the note.
        journey.type(QStringLiteral("k"));
        EXPECT_TRUE(journey.waitUntil([&] {
            return journey.editorText().startsWith(kMarkup + u' ' + QStringLiteral("k"));
        })) << journey.editorText().left(40).toStdString();
        journey.press(QKeySequence(Qt::Key_Backspace));
    }
}

} // namespace
} // namespace vantrel::journey
