/*
 * Merges two copies of a record that were edited apart and answers questions about the result. A
 * field is a list of atoms, each a value with a clock of per-device counters, and a merge drops
 * the atoms whose clock precedes another's, so concurrent edits remain side by side. Survivors are
 * sorted by id, which makes the last atom the same whichever copy came first; the readers that
 * need a single value take that one. Fields whose survivors still differ in value are reported as
 * conflicts.
 */
#include "syncmodel/SyncObject.h"

#include "platform/Uuid.h"

#include <algorithm>
#include <cstring>

namespace vantrel {

namespace {

bool holdsJsonTrue(const SyncAtom &atom)
{
    if (!atom.value)
        return false;
    // The canonical forms, without a parse.
    if (*atom.value == "true")
        return true;
    if (*atom.value == "false")
        return false;
    // Other spellings, such as true with spaces around it, need the parser. Valid JSON that is not
    // a boolean counts as false.
    try {
        const JsonValue value = parseJson(*atom.value);
        return value.isBool() && value.toBool();
    } catch (const std::exception &) {
        // A value that is not JSON counts as not present.
        return false;
    }
}

} // namespace

// ---- Clock order.

bool SyncClock::precedes(const SyncClock &other) const
{
    // True only if no counter of ours is higher and at least one is lower, a missing device
    // counting as 0. {A:1, B:2} precedes {A:2, B:2}, while {A:2, B:1} and {A:1, B:2} do not
    // precede each other and are concurrent.
    bool below = false;
    for (auto it = counters.cbegin(); it != counters.cend(); ++it) {
        const quint64 theirs = other.counters.value(it.key(), 0);
        if (it.value() > theirs)
            return false;
        below = below || it.value() < theirs;
    }
    if (below)
        return true;
    // Every counter of ours is matched; the other is ahead only by a device
    // we lack with a counter above 0.
    for (auto it = other.counters.cbegin(); it != other.counters.cend(); ++it) {
        if (it.value() > 0 && !counters.contains(it.key()))
            return true;
    }
    // Equal clocks end here, as do {A:1} and {A:1, B:0}. A clock therefore never precedes itself,
    // which mergeField relies on when it compares an atom with the whole list.
    return false;
}

void SyncClock::merge(const SyncClock &other)
{
    for (auto it = other.counters.cbegin(); it != other.counters.cend(); ++it) {
        // The subscript adds an unknown device with 0, so the maximum then takes over the other
        // side's counter: {A:3, B:1} merged with {A:2, C:4} gives {A:3, B:1, C:4}. Repeating a
        // merge changes nothing.
        quint64 &mine = counters[it.key()];
        mine = std::max(mine, it.value());
    }
}

bool uuidTextLess(const QUuid &a, const QUuid &b)
{
    // The fields in text order; hex digits sort as their values do.
    if (a.data1 != b.data1)
        return a.data1 < b.data1;
    if (a.data2 != b.data2)
        return a.data2 < b.data2;
    if (a.data3 != b.data3)
        return a.data3 < b.data3;
    // These are single bytes already in text order, and memcmp compares them as unsigned. The
    // fields above are integers in host byte order, so they can't be compared this way on a
    // little-endian machine.
    return std::memcmp(a.data4, b.data4, sizeof a.data4) < 0;
}

// ---- Objects.

namespace {

// One field of a merge: the atoms of both copies, each id once, without
// those another one follows, in id order.
QList<SyncAtom> mergeField(const QList<SyncAtom> &first, const QList<SyncAtom> &second)
{
    QList<SyncAtom> candidates;
    candidates.reserve(first.size() + second.size());
    for (const QList<SyncAtom> *atoms : {&first, &second}) {
        for (const SyncAtom &atom : *atoms) {
            // Both copies usually share atoms, so a repeated id is fine as long as everything else
            // matches. An id with two different contents leaves no way to tell which is right, and
            // the whole merge fails.
            const auto same = std::find_if(candidates.cbegin(), candidates.cend(),
                [&](const SyncAtom &kept) { return kept.id == atom.id; });
            if (same == candidates.cend())
                candidates.append(atom);
            else if (!(*same == atom))
                throw SyncFailure::invalid(
                    QStringLiteral("A sync revision has inconsistent contents."));
        }
    }
    if (candidates.size() < 2)
        return candidates;
    QList<SyncAtom> kept;
    kept.reserve(candidates.size());
    // Each atom is tested against all candidates, not just those kept so far, so input order has
    // no influence. With clocks x {A:1}, y {A:2} and z {A:1, B:1}, x is dropped and the concurrent
    // y and z stay. At least one atom survives, because precedence can't run in a circle.
    for (const SyncAtom &atom : std::as_const(candidates)) {
        const bool superseded = std::any_of(candidates.cbegin(), candidates.cend(),
            [&](const SyncAtom &other) { return atom.clock.precedes(other.clock); });
        if (!superseded)
            kept.append(atom);
    }
    // Ids are unique by now, so this order is total. Without it, two devices merging the same
    // copies in opposite order could read different last atoms.
    std::sort(kept.begin(), kept.end(),
        [](const SyncAtom &x, const SyncAtom &y) { return uuidTextLess(x.id, y.id); });
    return kept;
}

} // namespace

SyncObject SyncObject::merge(const SyncObject &a, const SyncObject &b)
{
    if (a.version != currentVersion || b.version != currentVersion || a.id != b.id
        || a.kind != b.kind)
        throw SyncFailure::invalid(
            QStringLiteral("Incompatible sync record. Update Vantrel before syncing."));

    SyncObject merged;
    merged.id = a.id;
    merged.kind = a.kind;
    // Both maps in name order at once; each merged field is appended at the
    // end of the result, which keeps it in name order too.
    static const QList<SyncAtom> none;
    auto left = a.fields.cbegin();
    auto right = b.fields.cbegin();
    while (left != a.fields.cend() || right != b.fields.cend()) {
        // The smaller name goes first, and equal names take both sides in one pass. Names a, c on
        // the left and a, b on the right give a from both, b from the right, then c from the left.
        // One of the two flags is true in each pass, so the loop always advances. A field found on
        // one side still goes through mergeField, which prunes and sorts it.
        const bool takeLeft
            = right == b.fields.cend() || (left != a.fields.cend() && left.key() <= right.key());
        const bool takeRight
            = left == a.fields.cend() || (right != b.fields.cend() && right.key() <= left.key());
        const QString &name = takeLeft ? left.key() : right.key();
        merged.fields.insert(merged.fields.cend(), name,
            mergeField(takeLeft ? left.value() : none, takeRight ? right.value() : none));
        if (takeLeft)
            ++left;
        if (takeRight)
            ++right;
    }
    return merged;
}

bool SyncObject::exists() const
{
    // A record without this field counts as existing. With concurrent atoms, a single true is
    // enough, so a deletion made alongside one doesn't win. A field with an empty list counts as
    // not existing.
    const auto field = fields.constFind(QStringLiteral("exists"));
    if (field == fields.cend())
        return true;
    return std::any_of(field->cbegin(), field->cend(), holdsJsonTrue);
}

QList<SyncConflict> SyncObject::conflicts() const
{
    QList<SyncConflict> result;
    if (!exists())
        return result;
    // QMap keeps the names in ascending order.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (it.value().size() < 2 || it.key() == u"scope")
            continue;
        // Two or more distinct values: one differs from the first.
        const std::optional<QByteArray> &first = it.value().constFirst().value;
        // Concurrent atoms that agree are no conflict: values 1, 1 are skipped, while 1, 1, 2 are
        // reported with all three atoms. An atom without a value differs from one that has one.
        if (std::any_of(it.value().cbegin() + 1, it.value().cend(),
                [&](const SyncAtom &atom) { return atom.value != first; }))
            result.append(SyncConflict {id, kind, it.key(), it.value()});
    }
    return result;
}

const SyncAtom *SyncObject::lastAtom(const QString &field) const
{
    const auto found = fields.constFind(field);
    if (found == fields.cend() || found->isEmpty())
        return nullptr;
    // The pointer leads into this object's own list, so it must not outlive the object or a change
    // to its fields.
    return &found->constLast();
}

SyncClock SyncObject::clock() const
{
    // The highest counter per device over all fields, so no atom in the object is ahead of the
    // result. An object without atoms gives an empty clock.
    SyncClock joined;
    for (const QList<SyncAtom> &atoms : fields) {
        for (const SyncAtom &atom : atoms)
            joined.merge(atom.clock);
    }
    return joined;
}

QMap<QString, QByteArray> SyncObject::currentValues() const
{
    QMap<QString, QByteArray> values;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        // A field whose last atom has no value is left out, even if an earlier concurrent atom has
        // one.
        if (!it->isEmpty() && it->constLast().value)
            values.insert(values.cend(), it.key(), *it->constLast().value);
    }
    return values;
}

std::optional<bool> SyncObject::lastBool(const QString &field) const
{
    return lastValue<bool>(field);
}

QSet<QUuid> SyncObject::members(QStringView prefix) const
{
    QSet<QUuid> result;
    // Names sharing the prefix sort together, starting at the prefix itself.
    for (auto it = fields.lowerBound(prefix.toString());
         it != fields.cend() && it.key().startsWith(prefix); ++it) {
        if (it->isEmpty() || !it->constLast().value)
            continue;
        if (!decodeJsonDocument<bool>(*it->constLast().value))
            continue;
        if (const std::optional<QUuid> member
            = parseUuid(QStringView(it.key()).sliced(prefix.size())))
            result.insert(*member);
    }
    return result;
}

std::optional<QDateTime> latestDate(const QList<QDateTime> &dates)
{
    if (dates.isEmpty())
        return std::nullopt;
    return *std::max_element(dates.cbegin(), dates.cend());
}

std::optional<QUuid> syncObjectUUID(QStringView objectID)
{
    // Only the last non-empty piece counts, so "a:b:ID" and a bare ID both lead to ID. Empty text
    // or colons alone give no pieces, and constLast would not be allowed on that list.
    const auto pieces = objectID.split(u':', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    return parseUuid(pieces.constLast());
}

// ---- JSON.

JsonValue toJson(const SyncClock &clock)
{
    JsonObjectWriter writer;
    writer.set("counters", clock.counters);
    return writer.take();
}

SyncClock fromJson(const JsonValue &value, JsonTag<SyncClock>)
{
    const JsonObjectReader reader(value, "SyncClock");
    return SyncClock {reader.required<QMap<QString, quint64>>("counters")};
}

JsonValue toJson(const SyncAtom &atom)
{
    JsonObjectWriter writer;
    writer.set("id", atom.id).set("clock", atom.clock).set("value", atom.value);
    writer.setDate("createdAt", atom.createdAt);
    return writer.take();
}

SyncAtom fromJson(const JsonValue &value, JsonTag<SyncAtom>)
{
    const JsonObjectReader reader(value, "SyncAtom");
    SyncAtom atom;
    atom.id = reader.required<QUuid>("id");
    atom.clock = reader.required<SyncClock>("clock");
    // The one key read as optional: an atom may carry no value, which the readers above treat as
    // absent.
    atom.value = reader.optional<QByteArray>("value");
    atom.createdAt = reader.requiredDate("createdAt");
    return atom;
}

JsonValue toJson(const SyncObject &object)
{
    JsonObjectWriter writer;
    writer.set("version", object.version)
        .set("id", object.id)
        .set("kind", object.kind)
        .set("fields", object.fields);
    return writer.take();
}

SyncObject fromJson(const JsonValue &value, JsonTag<SyncObject>)
{
    const JsonObjectReader reader(value, "SyncObject");
    SyncObject object;
    // The version is taken as it stands, so a record of another version can still be read; merge
    // is where it is refused.
    object.version = reader.required<int>("version");
    object.id = reader.required<QString>("id");
    object.kind = reader.required<QString>("kind");
    object.fields = reader.required<QMap<QString, QList<SyncAtom>>>("fields");
    return object;
}

} // namespace vantrel
