#include "organizer/model/SessionSections.h"

#include "platform/DateFormatting.h"
#include "platform/LocalizedContainment.h"
#include "platform/Uuid.h"
#include "text/SplitOnWhitespace.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <vector>

namespace vantrel {

namespace {

constexpr qsizetype maximumRecentRows = 8;

// Everything one build opens once and uses for every session: the index by
// id, the date forms and the query's searches. Titles are kept per id, since
// a parent's label is needed by each session nested under it.
class SessionRowMaker
{
public:
    SessionRowMaker(const SessionLibrary &library, QStringView query)
        : m_library(library)
        , m_terms(splitOnWhitespace(query))
        , m_containment(m_terms)
    {
        // The first session of an id stands for it, as in every lookup by id.
        m_index.reserve(library.sessions.size());
        for (qsizetype position = 0; position < library.sessions.size(); ++position) {
            const QUuid &id = library.sessions[position].id;
            if (!m_index.contains(id))
                m_index.insert(id, position);
        }
    }

    // The row of the session at `position`, or none when it is a repeated
    // id, is filtered out or does not match every term.
    std::optional<SessionListSection::Row> row(qsizetype position, SessionListFilter filter)
    {
        const VantrelSession &session = m_library.sessions[position];
        if (m_index.value(session.id) != position)
            return std::nullopt;
        if (!sessionListFilterAccepts(filter, session.isOpen))
            return std::nullopt;
        QString ancestry = ancestryPath(session);
        if (!m_terms.isEmpty()) {
            const QString searchText = title(session) + QLatin1Char(' ') + ancestry
                + QLatin1Char(' ') + m_dayFormatter.format(session.createdAt) + QLatin1Char(' ')
                + m_longDateFormatter.format(session.createdAt) + QLatin1Char(' ')
                + m_mediumDateFormatter.format(session.createdAt);
            if (!m_containment.containsAll(searchText))
                return std::nullopt;
        }
        return SessionListSection::Row {session, std::move(ancestry)};
    }

private:
    // The labels of the sessions `session` is nested in, outermost first. The
    // walk ends at the first id already seen (a loop) or at an id that names
    // no session.
    QString ancestryPath(const VantrelSession &session)
    {
        QStringList labels;
        QSet<QUuid> seen {session.id};
        std::optional<QUuid> parentID = session.parentID;
        while (parentID && !seen.contains(*parentID)) {
            seen.insert(*parentID);
            const auto found = m_index.constFind(*parentID);
            if (found == m_index.cend())
                break;
            const VantrelSession &parent = m_library.sessions[*found];
            labels.append(title(parent));
            parentID = parent.parentID;
        }
        std::reverse(labels.begin(), labels.end());
        return labels.join(QStringLiteral(" \u203A "));
    }

    // Only called with the indexed session of an id, so the id keys its title.
    const QString &title(const VantrelSession &session)
    {
        auto found = m_titles.find(session.id);
        if (found == m_titles.end())
            found = m_titles.insert(session.id,
                sessionDisplayTitle(session.name, session.createdAt, m_unnamedFormatter));
        return *found;
    }

    const SessionLibrary &m_library;
    QHash<QUuid, qsizetype> m_index;
    QList<QStringView> m_terms;
    LocalizedContainment m_containment;
    QHash<QUuid, QString> m_titles;
    DateFormatter m_dayFormatter {QStringLiteral("yyyy-MM-dd"), "en_US_POSIX"};
    DateFormatter m_longDateFormatter {DateFormatStyle::longForm, DateFormatStyle::none};
    DateFormatter m_mediumDateFormatter {DateFormatStyle::mediumForm, DateFormatStyle::none};
    DateFormatter m_unnamedFormatter = sessionTitleDateFormatter();
};

} // namespace

QList<SessionListSection> buildSessionSections(const SessionLibrary &library, QStringView query,
    SessionListFilter filter, const std::optional<QUuid> &currentSessionID)
{
    SessionRowMaker maker(library, query);
    QList<SessionListSection::Row> matched;
    QHash<QUuid, qsizetype> matchedIndex;
    for (qsizetype position = 0; position < library.sessions.size(); ++position) {
        if (auto row = maker.row(position, filter)) {
            matchedIndex.insert(row->session.id, matched.size());
            matched.append(std::move(*row));
        }
    }
    if (matched.isEmpty())
        return {};

    const std::optional<QUuid> currentID
        = currentSessionID ? currentSessionID : library.activeSessionID;
    const auto current = currentID ? matchedIndex.constFind(*currentID) : matchedIndex.cend();

    QSet<QUuid> shown;
    QList<SessionListSection> sections;
    if (current != matchedIndex.cend()) {
        shown.insert(current.key());
        sections.append({QStringLiteral("Current"), {matched[*current]}});
    }

    QList<SessionListSection::Row> recent;
    if (library.recentSessionIDs) {
        for (const QUuid &id : *library.recentSessionIDs) {
            if (recent.size() == maximumRecentRows)
                break;
            const auto found = matchedIndex.constFind(id);
            if (found == matchedIndex.cend() || shown.contains(id))
                continue;
            shown.insert(id);
            recent.append(matched[*found]);
        }
    }
    if (!recent.isEmpty())
        sections.append({QStringLiteral("Recently Used"), std::move(recent)});

    QList<SessionListSection::Row> rest;
    for (SessionListSection::Row &row : matched) {
        if (!shown.contains(row.session.id))
            rest.append(std::move(row));
    }
    sortSessionRows(rest);
    if (!rest.isEmpty())
        sections.append({QStringLiteral("All Sessions"), std::move(rest)});
    return sections;
}

void sortSessionRows(QList<SessionListSection::Row> &rows)
{
    struct Key
    {
        qint64 createdAt;
        QString id;
        qsizetype position;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(rows.size()));
    for (qsizetype position = 0; position < rows.size(); ++position) {
        const VantrelSession &session = rows[position].session;
        keys.push_back({session.createdAt.toMSecsSinceEpoch(), uuidString(session.id), position});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        return a.id < b.id;
    });
    QList<SessionListSection::Row> sorted;
    sorted.reserve(rows.size());
    for (const Key &key : keys)
        sorted.append(std::move(rows[key.position]));
    rows = std::move(sorted);
}

} // namespace vantrel
