#pragma once

// Libraries for the session list tests, written as tables: sessions by key,
// with their names, parents, days and open state.

#include "organizer/model/SessionSections.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <optional>

namespace vantrel::test {

struct SessionSpec
{
    // Names the session in the table and in rendered rows when it has no name.
    QString key;
    bool unnamed = false;
    // Another key, or "missing" for an id that names no session.
    QString parent = {};
    // ISO 8601; by default each session is an hour newer than the one before.
    QString createdAt = {};
    bool open = true;
    // Canonical id text; another session's key to repeat its id.
    QString id = {};
    // The stored name when it differs from the key.
    QString name = {};
};

// Builds the library of a table and renders built sections as lines
// ("Current: A", "All Sessions: C [Work › Client A], D").
class SessionTable
{
public:
    explicit SessionTable(const QList<SessionSpec> &specs)
    {
        const QDateTime base(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());
        for (qsizetype position = 0; position < specs.size(); ++position) {
            const SessionSpec &spec = specs[position];
            VantrelSession session;
            if (!spec.id.isEmpty())
                session.id = m_ids.contains(spec.id) ? m_ids.value(spec.id) : *parseUuid(spec.id);
            if (!spec.unnamed)
                session.name = spec.name.isEmpty() ? spec.key : spec.name;
            session.createdAt = spec.createdAt.isEmpty()
                ? base.addSecs(3600 * position)
                : QDateTime::fromString(spec.createdAt, Qt::ISODate);
            session.isOpen = spec.open;
            if (!m_ids.contains(spec.key))
                m_ids.insert(spec.key, session.id);
            if (!m_keys.contains(session.id))
                m_keys.insert(session.id, spec.key);
            library.sessions.append(session);
        }
        for (qsizetype position = 0; position < specs.size(); ++position) {
            const QString &parent = specs[position].parent;
            if (!parent.isEmpty())
                library.sessions[position].parentID = id(parent);
        }
    }

    // The id of a key; "missing" and unknown keys give ids that name nothing.
    QUuid id(const QString &key)
    {
        if (!m_ids.contains(key))
            m_ids.insert(key, newUuid());
        return m_ids.value(key);
    }

    QList<QUuid> ids(const QStringList &keys)
    {
        QList<QUuid> result;
        for (const QString &key : keys)
            result.append(id(key));
        return result;
    }

    QStringList render(const QList<SessionListSection> &sections) const
    {
        QStringList lines;
        for (const SessionListSection &section : sections) {
            QStringList rows;
            for (const SessionListSection::Row &row : section.rows) {
                QString text = row.session.name.value_or(m_keys.value(row.session.id));
                if (!row.ancestry.isEmpty())
                    text += QStringLiteral(" [") + row.ancestry + QLatin1Char(']');
                rows.append(text);
            }
            lines.append(section.title + QStringLiteral(": ") + rows.join(QStringLiteral(", ")));
        }
        return lines;
    }

    SessionLibrary library;

private:
    QHash<QString, QUuid> m_ids;
    QHash<QUuid, QString> m_keys;
};

} // namespace vantrel::test
