#pragma once

#include "platform/Json.h"
#include "syncmodel/SyncFailure.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// A vector clock: one counter per device key (an upper-case UUID string). A
// device missing from the map counts as 0.
struct SyncClock
{
    QMap<QString, quint64> counters;

    // Strictly before `other`: no counter above other's and at least one
    // below it. A counter of 0 counts as a missing device, so {X:0} and {}
    // are concurrent (both of their atoms survive a merge) rather than each
    // preceding the other. Equality stays exact.
    bool precedes(const SyncClock &other) const;
    // Raises every counter to the other's for that device.
    void merge(const SyncClock &other);

    friend bool operator==(const SyncClock &, const SyncClock &) = default;
};

// One concurrent value of one field: canonical JSON bytes, or none when the
// field was cleared.
struct SyncAtom
{
    QUuid id;
    SyncClock clock;
    std::optional<QByteArray> value;
    QDateTime createdAt;

    friend bool operator==(const SyncAtom &, const SyncAtom &) = default;
};

// A field whose atoms hold two or more different values.
struct SyncConflict
{
    QString objectID;
    QString kind;
    QString field;
    QList<SyncAtom> alternatives;

    friend bool operator==(const SyncConflict &, const SyncConflict &) = default;
};

// One replicated entity ("document:<UUID>" …): each field holds the list of
// its concurrent values, sorted by atom id after a merge.
struct SyncObject
{
    static constexpr int currentVersion = 1;

    int version = currentVersion;
    QString id;
    QString kind;
    QMap<QString, QList<SyncAtom>> fields;

    // The union of two copies of one object: duplicates by atom id kept once,
    // atoms whose clock precedes another's dropped. Throws
    // SyncFailure::invalid for copies of different objects or versions, or an
    // atom id carrying two different contents.
    static SyncObject merge(const SyncObject &a, const SyncObject &b);

    // Present unless an "exists" field holds no atom whose value is JSON true.
    bool exists() const;
    // Every field but "scope" whose atoms disagree, in field-name order; none
    // for an object that does not exist.
    QList<SyncConflict> conflicts() const;
    // The last atom of the field; none when the field is missing or empty.
    const SyncAtom *lastAtom(const QString &field) const;

    // The join of every atom's clock: a new atom stamped above it (ticked for
    // this device) follows everything the object holds.
    SyncClock clock() const;
    // The last atom's value of every field whose last atom has one.
    QMap<QString, QByteArray> currentValues() const;
    // The last atom's value decoded from JSON as T; none when the field is
    // missing or empty or its last atom has no value. A value that does not
    // decode as T throws the decoder's error.
    template <typename T> std::optional<T> lastValue(const QString &field) const;
    std::optional<bool> lastBool(const QString &field) const;
    // The UUIDs after `prefix` of every field named prefix + UUID whose last
    // value is JSON true. A last value that is not a JSON Boolean throws; a
    // name whose rest is no UUID is passed over.
    QSet<QUuid> members(QStringView prefix) const;

    friend bool operator==(const SyncObject &, const SyncObject &) = default;
};

// The largest payload of one record sync sends or takes.
inline constexpr qsizetype kMaxSyncPayloadBytes = 750000;

// The record the server last sent, or was sent, for one name. For an object
// the payload is the canonical JSON of the SyncObject.
struct SyncRecord
{
    QString id;
    QString kind;
    QByteArray payload;
    std::optional<QByteArray> tag;

    friend bool operator==(const SyncRecord &, const SyncRecord &) = default;
};

// The entity UUID of an object id: its last non-empty piece after ":".
std::optional<QUuid> syncObjectUUID(QStringView objectID);

// The latest of the dates; none for none.
std::optional<QDateTime> latestDate(const QList<QDateTime> &dates);

// Orders atom ids as their upper-case text does.
bool uuidTextLess(const QUuid &a, const QUuid &b);

template <typename T> std::optional<T> SyncObject::lastValue(const QString &field) const
{
    const SyncAtom *atom = lastAtom(field);
    if (!atom || !atom->value)
        return std::nullopt;
    return decodeJsonDocument<T>(*atom->value);
}

// The one JSON form of everything sync stores or sends: sorted keys, compact.
template <typename T> QByteArray encodeCanonicalJSON(const T &value)
{
    JsonWriteOptions options;
    options.sortedKeys = true;
    return writeJson(encodeJson(value), options);
}

JsonValue toJson(const SyncClock &clock);
SyncClock fromJson(const JsonValue &value, JsonTag<SyncClock>);
JsonValue toJson(const SyncAtom &atom);
SyncAtom fromJson(const JsonValue &value, JsonTag<SyncAtom>);
JsonValue toJson(const SyncObject &object);
SyncObject fromJson(const JsonValue &value, JsonTag<SyncObject>);

} // namespace vantrel
