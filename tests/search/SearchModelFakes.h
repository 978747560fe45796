/*
 * Plain value types with random ids and settable fields stand in for stored records, and two
 * helpers give strings and JSON a readable, comparable form in tests.
 */
#pragma once

// Stand-ins for the store's and the session library's records, carrying just
// the fields the search model reads, so the model's templates are tested on
// their own.

#include "platform/Json.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>
#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it must stay in QString's own namespace,
// the global one.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vantrel::test {

struct FakeDocument
{
    QUuid id = QUuid::createUuid();
    QString title = QStringLiteral("Untitled");
    std::optional<QString> externalPath;
    std::optional<QString> originPath;
    bool deleted = false;
    std::optional<QUuid> head;

    // Compares the random id too, so two default-made documents differ.
    friend bool operator==(const FakeDocument &, const FakeDocument &) = default;
};

struct FakeSession
{
    QUuid id = QUuid::createUuid();
    QString name;

    // Ignores locale and time zone, which keeps expected titles the same on any machine.
    QString sessionDisplayTitle(const QLocale &, const QTimeZone &) const { return name; }
};

struct FakeWorkspace
{
    QUuid id = QUuid::createUuid();
    QUuid sessionID;
    QString name;
};

struct FakeProject
{
    QUuid id = QUuid::createUuid();
    QString name;
    QString path;
};

struct FakeLibrary
{
    QList<FakeSession> sessions;
    QList<FakeWorkspace> workspaces;
    QList<FakeProject> projects;
};

struct FakeCheckpoint
{
    QUuid id = QUuid::createUuid();
    QDateTime createdAt;
    std::optional<QString> name;
};

inline QString jsonText(const JsonValue &value)
{
    // Sorted keys make the text independent of the order in which members were inserted.
    return QString::fromUtf8(writeJson(value, {.sortedKeys = true}));
}

} // namespace vantrel::test
