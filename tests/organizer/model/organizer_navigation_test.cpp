/*
 * Checks OrganizerNavigation as a holder of values that reports changes. One test reads what a new
 * object starts with, and one writes through the setters and reads the values back. The central
 * test runs a table with a row per field: it connects to seven signals on a fresh object, writes
 * the value already held, then a different one, and compares the tally of signals heard.
 */
#include "organizer/model/OrganizerNavigation.h"

#include "support/QtPrinting.h"

#include <QMap>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(OrganizerNavigation, StartsFromItsConstructionValues)
{
    const OrganizerNavigation sessions(QStringLiteral("Sessions"));
    const OrganizerNavigation settings(QStringLiteral("Editor"));
    EXPECT_EQ(sessions.section(), QStringLiteral("Sessions"));
    EXPECT_EQ(settings.section(), QStringLiteral("Editor"));
    EXPECT_FALSE(sessions.membershipID());
    EXPECT_FALSE(sessions.renameWorkspaceID());
    EXPECT_FALSE(sessions.revealedWorkspaceID());
    EXPECT_EQ(sessions.sessionQuery(), QString());
    EXPECT_EQ(sessions.sessionFilter(), SessionListFilter::all);
    // Each object gets a presentation ID at construction, and the two differ from the start.
    EXPECT_FALSE(sessions.presentationID().isNull());
    EXPECT_NE(sessions.presentationID(), settings.presentationID());
}

TEST(OrganizerNavigation, EachFieldSignalsOnlyItsOwnRealChanges)
{
    struct Field
    {
        // Doubles as the key in the tally, so it must match the name given to listen for the same
        // signal.
        const char *signal;
        // Writes the value the field holds, then a different one.
        std::function<void(OrganizerNavigation &)> writeSame;
        // Runs twice per row. Apart from presentationID, it must write an equal value both times
        // for the second call to count as no change.
        std::function<void(OrganizerNavigation &)> writeNew;
    };
    // Created once, outside the lambdas, so that a repeated writeNew passes the same ID. The
    // lambdas hold it by reference, and it outlives the table.
    const QUuid workspace = QUuid::createUuid();
    const Field fields[] = {
        {"section", [](OrganizerNavigation &n) { n.setSection(n.section()); },
            [](OrganizerNavigation &n) { n.setSection(QStringLiteral("Workspaces")); }},
        {"membershipID", [](OrganizerNavigation &n) { n.setMembershipID(std::nullopt); },
            [&](OrganizerNavigation &n) { n.setMembershipID(workspace); }},
        {"renameWorkspaceID", [](OrganizerNavigation &n) { n.setRenameWorkspaceID(std::nullopt); },
            [&](OrganizerNavigation &n) { n.setRenameWorkspaceID(workspace); }},
        {"revealedWorkspaceID",
            [](OrganizerNavigation &n) { n.setRevealedWorkspaceID(std::nullopt); },
            [&](OrganizerNavigation &n) { n.setRevealedWorkspaceID(workspace); }},
        {"sessionQuery", [](OrganizerNavigation &n) { n.setSessionQuery(QString()); },
            [](OrganizerNavigation &n) { n.setSessionQuery(QStringLiteral("client")); }},
        {"sessionFilter",
            [](OrganizerNavigation &n) { n.setSessionFilter(SessionListFilter::all); },
            [](OrganizerNavigation &n) { n.setSessionFilter(SessionListFilter::closed); }},
        {"presentationID", [](OrganizerNavigation &n) { n.setPresentationID(n.presentationID()); },
            [](OrganizerNavigation &n) { n.setPresentationID(QUuid::createUuid()); }},
    };
    for (const Field &field : fields) {
        OrganizerNavigation navigation(QStringLiteral("Sessions"));
        // An entry appears only when a signal arrives, so an empty map means that none of the
        // connected signals fired.
        QMap<QString, int> heard;
        // The signal parameter is generic because member pointer types can differ between signals.
        // The name is captured by value, since the parameter is gone once listen returns, while
        // the tally is shared by reference.
        const auto listen = [&](auto signal, const char *name) {
            QObject::connect(
                &navigation, signal, [&heard, name] { ++heard[QString::fromUtf8(name)]; });
        };
        listen(&OrganizerNavigation::sectionChanged, "section");
        listen(&OrganizerNavigation::membershipIDChanged, "membershipID");
        listen(&OrganizerNavigation::renameWorkspaceIDChanged, "renameWorkspaceID");
        listen(&OrganizerNavigation::revealedWorkspaceIDChanged, "revealedWorkspaceID");
        listen(&OrganizerNavigation::sessionQueryChanged, "sessionQuery");
        listen(&OrganizerNavigation::sessionFilterChanged, "sessionFilter");
        listen(&OrganizerNavigation::presentationIDChanged, "presentationID");

        field.writeSame(navigation);
        EXPECT_TRUE(heard.isEmpty()) << field.signal << ": the same value was heard";
        field.writeNew(navigation);
        // Comparing the whole map checks two things at once: the field's own signal came exactly
        // once, and none of the other six came with it.
        EXPECT_EQ(heard, (QMap<QString, int> {{QString::fromUtf8(field.signal), 1}}))
            << field.signal;
        // Writing the new value again, as a second identical reveal does,
        // changes nothing.
        field.writeNew(navigation);
        // For presentationID, writeNew makes a fresh UUID on each call, so its second write is a
        // real change and is left out of this check.
        if (qstrcmp(field.signal, "presentationID") != 0) {
            EXPECT_EQ(heard.value(QString::fromUtf8(field.signal)), 1) << field.signal;
        }
    }
}

TEST(OrganizerNavigation, KeepsTheValuesWritten)
{
    OrganizerNavigation navigation(QStringLiteral("Sessions"));
    const QUuid workspace = QUuid::createUuid();
    const QUuid presentation = QUuid::createUuid();
    navigation.setSection(QStringLiteral("Workspaces"));
    navigation.setMembershipID(workspace);
    navigation.setRenameWorkspaceID(workspace);
    navigation.setRevealedWorkspaceID(workspace);
    // Leading, doubled and trailing spaces must come back as written; the setter does no trimming.
    navigation.setSessionQuery(QStringLiteral("  two  words "));
    navigation.setSessionFilter(SessionListFilter::open);
    navigation.setPresentationID(presentation);
    // Reading starts after the last of these writes, so a setter that overwrote another field with
    // a different value would show.
    EXPECT_EQ(navigation.section(), QStringLiteral("Workspaces"));
    EXPECT_EQ(navigation.membershipID(), workspace);
    EXPECT_EQ(navigation.renameWorkspaceID(), workspace);
    EXPECT_EQ(navigation.revealedWorkspaceID(), workspace);
    EXPECT_EQ(navigation.sessionQuery(), QStringLiteral("  two  words "));
    EXPECT_EQ(navigation.sessionFilter(), SessionListFilter::open);
    EXPECT_EQ(navigation.presentationID(), presentation);
    navigation.setRevealedWorkspaceID(std::nullopt);
    EXPECT_FALSE(navigation.revealedWorkspaceID());
}

} // namespace
} // namespace vantrel
