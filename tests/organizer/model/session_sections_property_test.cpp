/*
 * Checks buildSessionSections against a second, plainly written account of the result, over 400
 * random libraries. randomLibrary makes the awkward input, the test works out which ids should be
 * listed, and then it compares the sections, their rows and their order with that.
 * expectedAncestry serves twice: as text to search for the terms, and as the value expected in
 * each row. A failure message carries the seed, the round and the query.
 */
#include "organizer/model/SessionSections.h"
#include "platform/LocalizedContainment.h"
#include "platform/Uuid.h"

#include "support/QtPrinting.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Words for names and queries; none of them occurs in a date text, so a term
// matches through a title or an ancestry alone.
const QStringList nameWords {QStringLiteral("Álpha"), QStringLiteral("bravo"),
    QStringLiteral("CHARLIE"), QStringLiteral("délta"), QStringLiteral("echo")};
// Differ from the names in case and accents, so "alpha" has to find "Álpha" and "delta" has to
// find "délta". "ech" is part of a word, and "zulu" is in no name, which gives queries without
// results.
const QStringList queryWords {QStringLiteral("alpha"), QStringLiteral("Bravo"),
    QStringLiteral("charlie"), QStringLiteral("delta"), QStringLiteral("ech"),
    QStringLiteral("zulu")};

// The labels of the outer sessions, walked the plain way: a linear search for
// the first session with each parent id.
QString expectedAncestry(const SessionLibrary &library, const VantrelSession &session)
{
    QStringList labels;
    // Starts with the session's own id, so a session that is its own parent gets an empty text.
    // With A inside B and B inside A, the walk from A adds B and stops on coming back to A.
    QList<QUuid> seen {session.id};
    std::optional<QUuid> parentID = session.parentID;
    while (parentID && !seen.contains(*parentID)) {
        seen.append(*parentID);
        const VantrelSession *parent = library.session(*parentID);
        // A missing parent ends the walk but keeps the labels found so far.
        if (!parent)
            break;
        // The walk goes from the inside out and the text reads from the outside in, so each label
        // goes in front.
        labels.prepend(parent->sessionDisplayTitle());
        parentID = parent->parentID;
    }
    return labels.join(QStringLiteral(" \u203A "));
}

// Random libraries whose parent links form loops, point at themselves or at
// nothing, whose ids repeat, and whose recent list repeats and names
// sessions that do not exist.
SessionLibrary randomLibrary(QRandomGenerator &random)
{
    // Ids to draw from. It begins with ids that belong to no session, so a drawn parent, recent
    // entry or active id may name nothing.
    QList<QUuid> pool;
    const int poolSize = 1 + int(random.bounded(14));
    for (int index = 0; index < poolSize; ++index)
        pool.append(newUuid());
    // Looks at the pool at the time of the call, so ids added by the loop below can be drawn as
    // well.
    const auto anyID = [&] { return pool[int(random.bounded(qsizetype(pool.size())))]; };
    const QDateTime base(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc());

    SessionLibrary library;
    // From 0 to 17, so empty libraries are covered too.
    const int count = int(random.bounded(18));
    for (int index = 0; index < count; ++index) {
        VantrelSession session;
        // Mostly fresh ids, some repeated.
        session.id = random.bounded(4) == 0 ? anyID() : newUuid();
        pool.append(session.id);
        // About one session in five stays unnamed and gets its title from its date.
        if (random.bounded(5) != 0) {
            QStringList words;
            const int wordCount = 1 + int(random.bounded(2));
            for (int word = 0; word < wordCount; ++word)
                words.append(nameWords[int(random.bounded(qsizetype(nameWords.size())))]);
            session.name = words.join(QLatin1Char(' '));
        }
        switch (random.bounded(4)) {
        case 0:
            break;
        case 1:
            session.parentID = session.id;
            break;
        default:
            session.parentID = anyID();
        }
        // Few distinct instants, so equal ones are common.
        session.createdAt = base.addSecs(3600 * qint64(random.bounded(5)));
        session.isOpen = random.bounded(3) != 0;
        library.sessions.append(session);
    }
    if (random.bounded(4) != 0) {
        QList<QUuid> recent;
        const int recentCount = int(random.bounded(16));
        // Up to 15 entries, which is more than the 8 rows "Recently Used" may show, so the cap can
        // come into play.
        for (int index = 0; index < recentCount; ++index)
            recent.append(random.bounded(6) == 0 ? newUuid() : anyID());
        library.recentSessionIDs = recent;
    }
    if (random.bounded(3) != 0)
        library.activeSessionID = anyID();
    return library;
}

TEST(SessionSectionsProperty, RandomLibrariesListEachMatchingIdOnce)
{
    // A new seed for each run, printed on failure so that the same draws can be repeated. The
    // session ids come from newUuid() and are not covered by it.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    for (int round = 0; round < 400; ++round) {
        const SessionLibrary library = randomLibrary(random);
        QStringList terms;
        const int termCount = int(random.bounded(3));
        for (int index = 0; index < termCount; ++index)
            terms.append(queryWords[int(random.bounded(qsizetype(queryWords.size())))]);
        // Joined with a space and a line break, so the query has to be split at any such run of
        // white space. With no terms the query is empty and every title matches.
        const QString query = terms.join(QStringLiteral(" \n"));
        const SessionListFilter filter = allSessionListFilters[size_t(random.bounded(3))];
        std::optional<QUuid> current;
        // Drawn from the whole library and without regard to the filter or the query, so the
        // current session may well be one that must not be listed.
        if (random.bounded(2) == 0 && !library.sessions.isEmpty())
            current = library.sessions[int(random.bounded(library.sessions.size()))].id;
        const std::string context = "seed " + std::to_string(seed) + ", round "
            + std::to_string(round) + ", query \"" + query.toStdString() + "\"";

        // The first session of each id that passes the filter and whose title
        // and ancestry hold every term.
        QSet<QUuid> expected;
        QSet<QUuid> firstSeen;
        for (const VantrelSession &session : library.sessions) {
            if (firstSeen.contains(session.id))
                continue;
            // Marked before the filter is applied. If the first session with an id is closed and a
            // later one with that id is open, the "open" filter lists neither, because the first
            // one speaks for the id.
            firstSeen.insert(session.id);
            if (filter == SessionListFilter::open && !session.isOpen)
                continue;
            if (filter == SessionListFilter::closed && session.isOpen)
                continue;
            // Title and ancestry are searched as one text, so the terms may be spread over both:
            // "alpha Bravo" finds a session "bravo" inside "Álpha".
            const QString text = session.sessionDisplayTitle() + QLatin1Char(' ')
                + expectedAncestry(library, session);
            const bool matches = std::all_of(terms.cbegin(), terms.cend(),
                [&](const QString &term) { return localizedStandardContains(text, term); });
            if (matches)
                expected.insert(session.id);
        }

        const QList<SessionListSection> sections
            = buildSessionSections(library, query, filter, current);
        QSet<QUuid> listed;
        qsizetype rowCount = 0;
        QStringList titles;
        for (const SessionListSection &section : sections) {
            titles.append(section.title);
            // A section without rows should have been left out, and the checks further down call
            // first() on the rows.
            ASSERT_FALSE(section.rows.isEmpty()) << context;
            for (const SessionListSection::Row &row : section.rows) {
                listed.insert(row.session.id);
                ++rowCount;
                EXPECT_EQ(row.ancestry, expectedAncestry(library, row.session)) << context;
                // With repeated ids the row must carry the first session of that id, which is the
                // one library.session() finds.
                EXPECT_EQ(row.session, *library.session(row.session.id)) << context;
            }
            if (section.title == QStringLiteral("Current")) {
                EXPECT_EQ(section.rows.size(), 1) << context;
            }
            if (section.title == QStringLiteral("Recently Used")) {
                EXPECT_LE(section.rows.size(), 8) << context;
            }
            // Newest first, and by the text of the id where the instants are equal. The comparison
            // is strict, so two neighbours with the same id would fail too.
            if (section.title == QStringLiteral("All Sessions")) {
                for (qsizetype index = 1; index < section.rows.size(); ++index) {
                    const VantrelSession &before = section.rows[index - 1].session;
                    const VantrelSession &after = section.rows[index].session;
                    EXPECT_TRUE(before.createdAt > after.createdAt
                        || (before.createdAt == after.createdAt
                            && uuidString(before.id) < uuidString(after.id)))
                        << context;
                }
            }
        }
        // Rows are counted over all sections while the set holds each id once. Five rows with four
        // different ids would show that one of them appears twice, perhaps in two sections.
        EXPECT_EQ(rowCount, listed.size()) << context << ": an id listed twice";
        EXPECT_EQ(listed, expected) << context;
        const QStringList order {QStringLiteral("Current"), QStringLiteral("Recently Used"),
            QStringLiteral("All Sessions")};
        // Positions must strictly rise from here, so a repeated or misplaced title fails. An
        // unknown title has position -1, which is not above the start value and fails as well.
        qsizetype last = -1;
        for (const QString &title : titles) {
            const qsizetype position = order.indexOf(title);
            EXPECT_GT(position, last) << context << ": " << title.toStdString();
            last = position;
        }
        // The library's active session counts only when no current one was passed. If the one
        // passed is filtered out there is no "Current" section, and the active session does not
        // step in for it.
        const std::optional<QUuid> currentID = current ? current : library.activeSessionID;
        const bool currentListed = currentID && expected.contains(*currentID);
        EXPECT_EQ(!titles.isEmpty() && titles.first() == QStringLiteral("Current"), currentListed)
            << context;
        if (currentListed && !sections.isEmpty()) {
            EXPECT_EQ(sections.first().rows.first().session.id, *currentID) << context;
        }
    }
}

} // namespace
} // namespace vantrel
