/*
 * Merges two copies of a synced object field by field and answers questions about the result. Each
 * field holds a list of atoms whose counter clocks decide which survive: superseded ones are
 * dropped, concurrent ones stay side by side. The existence and conflict queries read those lists,
 * and the JSON functions convert clocks, atoms and objects both ways.
 */
#include "sync/model/SyncObject.h"

#include "platform/Uuid.h"

#include <QSet>

#include <algorithm>

namespace vantrel {

namespace {

bool holdsJsonTrue(const SyncAtom &atom)
{
    if (!atom.value)
        return false;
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
    // Equal clocks precede neither way; without this test, two atoms with different ids and equal
    // clocks would each drop the other in a merge.
    if (*this == other)
        return false;
    // A counter missing from the other clock reads as 0. So {a:1} precedes {a:2, b:1}, while {a:2}
    // and {b:1} are concurrent, since 2 > 0 and 1 > 0.
    for (auto it = counters.cbegin(); it != counters.cend(); ++it) {
        if (it.value() > other.counters.value(it.key(), 0))
            return false;
    }
    return true;
}

// Keeps the larger counter per key, a missing one starting at 0: {a:2} merged with {a:1, b:3}
// becomes {a:2, b:3}.
void SyncClock::merge(const SyncClock &other)
{
    for (auto it = other.counters.cbegin(); it != other.counters.cend(); ++it) {
        quint64 &mine = counters[it.key()];
        mine = std::max(mine, it.value());
    }
}

// ---- Objects.

SyncObject SyncObject::merge(const SyncObject &a, const SyncObject &b)
{
    if (a.version != currentVersion || b.version != currentVersion || a.id != b.id
        || a.kind != b.kind)
        throw SyncFailure::invalid(
            QStringLiteral("Incompatible record on the sync server. Update Vantrel before syncing."));

    SyncObject merged;
    merged.id = a.id;
    merged.kind = a.kind;
    QSet<QString> names;
    for (const SyncObject *copy : {&a, &b}) {
        for (auto it = copy->fields.cbegin(); it != copy->fields.cend(); ++it)
            names.insert(it.key());
    }
    for (const QString &name : std::as_const(names)) {
        QList<SyncAtom> candidates;
        for (const SyncObject *copy : {&a, &b}) {
            for (const SyncAtom &atom : copy->fields.value(name)) {
                // An atom present in both copies is taken once. Its id stands for one fixed
                // revision, so different contents under the same id stop the whole merge.
                const auto same = std::find_if(candidates.cbegin(), candidates.cend(),
                    [&](const SyncAtom &kept) { return kept.id == atom.id; });
                if (same == candidates.cend())
                    candidates.append(atom);
                else if (!(*same == atom))
                    throw SyncFailure::invalid(
                        QStringLiteral("A sync revision has inconsistent contents."));
            }
        }
        QList<SyncAtom> kept;
        for (const SyncAtom &atom : std::as_const(candidates)) {
            // Checked against all candidates rather than those kept so far, so the outcome does
            // not depend on their order.
            const bool superseded = std::any_of(candidates.cbegin(), candidates.cend(),
                [&](const SyncAtom &other) { return atom.clock.precedes(other.clock); });
            if (!superseded)
                kept.append(atom);
        }
        // Ordering by id text gives the same list whichever copy came first, and so settles which
        // atom lastAtom returns.
        std::sort(kept.begin(), kept.end(), [](const SyncAtom &x, const SyncAtom &y) {
            return uuidString(x.id) < uuidString(y.id);
        });
        merged.fields.insert(name, kept);
    }
    return merged;
}

// An object without the field exists. With it, one surviving true is enough, so a concurrent
// deletion loses; an empty list means the object does not exist.
bool SyncObject::exists() const
{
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
        if (it.key() == u"scope")
            continue;
        // Concurrent atoms that agree are no conflict, and an absent value counts as a value of
        // its own. The reported conflict still carries every atom: values x, x, y are two distinct
        // values but three atoms.
        QList<std::optional<QByteArray>> distinct;
        for (const SyncAtom &atom : it.value()) {
            if (!distinct.contains(atom.value))
                distinct.append(atom.value);
        }
        if (distinct.size() >= 2)
            result.append(SyncConflict {id, kind, it.key(), it.value()});
    }
    return result;
}

// The pointer refers into this object's own list, so it must not outlive the object or a change to
// the field.
const SyncAtom *SyncObject::lastAtom(const QString &field) const
{
    const auto found = fields.constFind(field);
    if (found == fields.cend() || found->isEmpty())
        return nullptr;
    return &found->constLast();
}

std::optional<QUuid> syncObjectUUID(QStringView objectID)
{
    // Empty pieces are skipped, so a trailing colon does not matter and an id without any colon is
    // parsed whole.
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
    // Read without a check; merge is where a differing version is refused.
    object.version = reader.required<int>("version");
    object.id = reader.required<QString>("id");
    object.kind = reader.required<QString>("kind");
    object.fields = reader.required<QMap<QString, QList<SyncAtom>>>("fields");
    return object;
}

} // namespace vantrel
