// The replicated object model: clock order, the merge of two copies (cases
// and properties over random objects), existence, conflicts, the field
// readers and the JSON form.

#include "syncmodel/SyncObject.h"

#include "platform/Json.h"
#include "platform/Uuid.h"
#include "support/QtPrinting.h"
#include "support/SyncFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

using namespace vantrel;
using namespace vantrel::test;

namespace {

const QString kA = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000000");
const QString kB = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000000");

// ---- Clock order.

struct OrderCase
{
    const char *name;
    SyncClock a;
    SyncClock b;
    // Both flags false means that the clocks are equal or concurrent. No row has both true, since
    // two clocks cannot each come before the other.
    bool aPrecedesB;
    bool bPrecedesA;
};

TEST(SyncClockOrder, PrecedesTable)
{
    const OrderCase cases[] = {
        {"empty clocks are equal", {}, {}, false, false},
        {"lower counter", clockOf({{kA, 1}}), clockOf({{kA, 2}}), true, false},
        {"equal maps", clockOf({{kA, 2}}), clockOf({{kA, 2}}), false, false},
        {"missing device counts as 0", {}, clockOf({{kA, 1}}), true, false},
        {"one device ahead each", clockOf({{kA, 2}, {kB, 1}}), clockOf({{kA, 1}, {kB, 2}}), false,
            false},
        {"other device added", clockOf({{kA, 2}}), clockOf({{kA, 2}, {kB, 1}}), true, false},
        // A zero counter is no event: clocks that differ only there are
        // concurrent, not each before the other.
        {"zero against missing", clockOf({{kA, 0}}), {}, false, false},
        {"zero beside equal counters", clockOf({{kA, 3}, {kB, 0}}), clockOf({{kA, 3}}), false,
            false},
        {"zero below a real counter", clockOf({{kA, 0}}), clockOf({{kA, 1}}), true, false},
        {"zero device, other ahead", clockOf({{kA, 1}, {kB, 0}}), clockOf({{kA, 2}}), true, false},
        {"largest counter", clockOf({{kA, std::numeric_limits<quint64>::max() - 1}}),
            clockOf({{kA, std::numeric_limits<quint64>::max()}}), true, false},
    };
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Asks in both directions, because a wrong treatment of zero or missing counters may show
        // up in one of them alone.
        EXPECT_EQ(c.a.precedes(c.b), c.aPrecedesB);
        EXPECT_EQ(c.b.precedes(c.a), c.bPrecedesA);
    }
}

TEST(SyncClockOrder, MergeRaisesEveryCounterAndAddsDevices)
{
    SyncClock clock = clockOf({{kA, 5}, {kB, 1}});
    // Takes the larger counter for each device: 5 against 2 stays 5, and 1 against 4 becomes 4.
    // The third device is added although its counter is 0.
    clock.merge(clockOf({{kA, 2}, {kB, 4}, {thisDevice(), 0}}));
    EXPECT_EQ(clock, clockOf({{kA, 5}, {kB, 4}, {thisDevice(), 0}}));
}

// ---- Merge: the cases.

QString idText(const SyncAtom &atom)
{
    // Merged atoms are ordered by this text, so order checks compare it and not the `QUuid`
    // values, whose own ordering may differ.
    return uuidString(atom.id);
}

// Gives the message of a `SyncFailure`, or a fixed marker when `run` returns normally, so a table
// can expect success in the same column. Exceptions of other types are not caught.
QString failureOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const SyncFailure &failure) {
        EXPECT_EQ(failure.kind(), SyncFailure::Kind::invalid);
        return failure.userMessage();
    }
    return QStringLiteral("<no failure>");
}

TEST(SyncObjectMerge, MergingWithItselfSortsAtomsById)
{
    const QUuid entity = newUuid();
    const SyncAtom x = atomOf(valueOf(QStringLiteral("x")), 1);
    const SyncAtom y = atomOf(valueOf(QStringLiteral("y")), 1, otherDevice());
    // Puts the two atoms in descending id order, whichever ids they drew. A merge that kept the
    // input order would then fail the check at the end.
    const SyncObject object = objectOf(QStringLiteral("document"), entity,
        {{QStringLiteral("title"), uuidTextLess(x.id, y.id) ? QList {y, x} : QList {x, y}}});
    const SyncObject merged = SyncObject::merge(object, object);
    // Compares with `merged`, not with `object`: the first merge changes the order of the atoms,
    // and from then on merging must change nothing.
    EXPECT_EQ(SyncObject::merge(merged, merged), merged);
    const QList<SyncAtom> title = merged.fields.value(QStringLiteral("title"));
    ASSERT_EQ(title.size(), 2);
    EXPECT_LT(idText(title[0]), idText(title[1]));
}

TEST(SyncObjectMerge, DifferentFieldsChangedOnEachSideBothSurvive)
{
    const QUuid entity = newUuid();
    const SyncAtom base = atomOf(valueOf(QStringLiteral("base")), 1);
    const SyncObject original = objectOf(QStringLiteral("view"), entity,
        {{QStringLiteral("name"), {base}}, {QStringLiteral("pinned"), {base}}});
    SyncObject here = original;
    // Counter 2 follows the base atom's 1 on the same device, so the merge drops the base atom the
    // other copy still has in this field.
    here.fields[QStringLiteral("name")] = {atomOf(valueOf(QStringLiteral("mine")), 2)};
    SyncObject there = original;
    // The clock keeps this device at 1 and adds the other at 2, so it too follows the base atom,
    // whereas a clock with the other device alone would be concurrent with it.
    there.fields[QStringLiteral("pinned")]
        = {atomWith(valueOf(true), clockOf({{thisDevice(), 1}, {otherDevice(), 2}}))};

    const SyncObject merged = SyncObject::merge(here, there);
    EXPECT_EQ(merged.fields.value(QStringLiteral("name")), here.fields[QStringLiteral("name")]);
    EXPECT_EQ(
        merged.fields.value(QStringLiteral("pinned")), there.fields[QStringLiteral("pinned")]);
    EXPECT_TRUE(merged.conflicts().isEmpty());
}

TEST(SyncObjectMerge, ConcurrentChangesStaySideBySideUntilALaterChangeFollowsBoth)
{
    const QUuid entity = newUuid();
    // This device at 2 and the other at 2 are concurrent: each clock has a counter that the other
    // lacks.
    const SyncAtom mine = atomOf(valueOf(QStringLiteral("mine")), 2);
    const SyncAtom theirs = atomOf(valueOf(QStringLiteral("theirs")), 2, otherDevice());
    const SyncObject here
        = objectOf(QStringLiteral("view"), entity, {{QStringLiteral("name"), {mine}}});
    const SyncObject there
        = objectOf(QStringLiteral("view"), entity, {{QStringLiteral("name"), {theirs}}});
    const SyncObject both = SyncObject::merge(here, there);
    const QList<SyncAtom> name = both.fields.value(QStringLiteral("name"));
    ASSERT_EQ(name.size(), 2);
    EXPECT_LT(idText(name[0]), idText(name[1]));
    ASSERT_EQ(both.conflicts().size(), 1);
    // The alternatives are the field's atoms in the same id order, so both devices would list them
    // alike.
    EXPECT_EQ(both.conflicts()[0].alternatives, name);

    // A change stamped above the object's clock replaces both.
    SyncClock next = both.clock();
    // The joined clock has both devices at 2. Raising this one to 3 puts the new atom after both;
    // stamping 3 without the joined clock would leave it concurrent with the other device's atom.
    next.counters[thisDevice()] = 3;
    const SyncAtom resolved = atomWith(valueOf(QStringLiteral("resolved")), next);
    const SyncObject later
        = objectOf(QStringLiteral("view"), entity, {{QStringLiteral("name"), {resolved}}});
    EXPECT_EQ(SyncObject::merge(both, later).fields.value(QStringLiteral("name")),
        QList<SyncAtom> {resolved});
    // A copy that has not seen the resolution brings nothing back: its atom precedes the resolved
    // one.
    EXPECT_EQ(SyncObject::merge(later, here), later);
}

TEST(SyncObjectMerge, ZeroCountersNeverDropBothAtoms)
{
    // {X:0} and {} used to precede each other, and a merge dropped both: an
    // "exists" field then read as a deletion.
    const QUuid entity = newUuid();
    const SyncAtom zero = atomWith(valueOf(true), clockOf({{kA, 0}}));
    const SyncAtom empty = atomWith(valueOf(true), {});
    const SyncObject a
        = objectOf(QStringLiteral("session"), entity, {{QStringLiteral("exists"), {zero}}});
    const SyncObject b
        = objectOf(QStringLiteral("session"), entity, {{QStringLiteral("exists"), {empty}}});
    const SyncObject merged = SyncObject::merge(a, b);
    // The two clocks are concurrent, so both atoms stay even though their values are equal.
    EXPECT_EQ(merged.fields.value(QStringLiteral("exists")).size(), 2);
    EXPECT_TRUE(merged.exists());
}

TEST(SyncObjectMerge, IncompatibleCopiesAndInconsistentAtomsFail)
{
    const QUuid entity = newUuid();
    // The object and its changed copies share this atom's id, which is what lets a row produce one
    // id with two different contents.
    const SyncAtom atom = atomOf(valueOf(QStringLiteral("a")), 1);
    const SyncObject object
        = objectOf(QStringLiteral("document"), entity, {{QStringLiteral("title"), {atom}}});
    const QString incompatible = QStringLiteral("Incompatible sync record. Update Vantrel before "
                                                "syncing.");
    const QString inconsistent = QStringLiteral("A sync revision has inconsistent contents.");

    struct Case
    {
        const char *name;
        std::function<void(SyncObject &)> change;
        QString message;
    };
    // The first four rows break what two copies must share: version, id and kind. The "same id"
    // rows keep the atom's id and alter its value, clock or date, since a revision must not change
    // once it has an id.
    const Case cases[] = {
        {"version 2", [](SyncObject &o) { o.version = 2; }, incompatible},
        {"version 0", [](SyncObject &o) { o.version = 0; }, incompatible},
        {"other id", [](SyncObject &o) { o.id += u'0'; }, incompatible},
        {"other kind", [](SyncObject &o) { o.kind = QStringLiteral("view"); }, incompatible},
        {"same id, other value",
            [](SyncObject &o) { o.fields[QStringLiteral("title")][0].value = QByteArray("\"b\""); },
            inconsistent},
        {"same id, no value",
            [](SyncObject &o) { o.fields[QStringLiteral("title")][0].value.reset(); },
            inconsistent},
        {"same id, other clock",
            [](SyncObject &o) { o.fields[QStringLiteral("title")][0].clock.counters[kA] = 1; },
            inconsistent},
        {"same id, other date",
            [](SyncObject &o) {
                // One millisecond is enough to count as different contents; dates are not compared
                // loosely.
                SyncAtom &changed = o.fields[QStringLiteral("title")][0];
                changed.createdAt = changed.createdAt.addMSecs(1);
            },
            inconsistent},
        {"one id in two fields is no clash",
            [&](SyncObject &o) {
                // The same id with another value, but placed in a different field. Atoms are
                // matched within one field, so the merge accepts it.
                SyncAtom twin = atom;
                twin.value = QByteArray("\"other\"");
                o.fields.insert(QStringLiteral("name"), {twin});
            },
            QStringLiteral("<no failure>")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncObject changed = object;
        c.change(changed);
        EXPECT_EQ(failureOf([&] { SyncObject::merge(object, changed); }), c.message);
        // The failure and its text must not depend on which copy comes first.
        EXPECT_EQ(failureOf([&] { SyncObject::merge(changed, object); }), c.message);
    }
}

TEST(SyncObjectMerge, FieldPresentOnBothSidesWithoutAtomsStaysEmpty)
{
    const QUuid entity = newUuid();
    const SyncObject a
        = objectOf(QStringLiteral("session"), entity, {{QStringLiteral("exists"), {}}});
    const SyncObject merged = SyncObject::merge(a, a);
    // The empty field has to survive the merge. An object without an "exists" field exists, while
    // one with an empty field does not, so dropping it would bring a deleted object back.
    ASSERT_TRUE(merged.fields.contains(QStringLiteral("exists")));
    EXPECT_TRUE(merged.fields.value(QStringLiteral("exists")).isEmpty());
    EXPECT_FALSE(merged.exists());
}

// ---- Merge: properties over random objects.

// Objects drawn from one shared pool of atoms, so an id always carries the
// same contents (as it does between real copies), with clocks over three
// devices whose counters include 0 and missing devices.
class RandomObjects
{
public:
    explicit RandomObjects(unsigned seed)
        : m_random(seed)
    {
        const QString devices[] = {kA, kB, thisDevice()};
        const QByteArray values[]
            = {QByteArray("true"), QByteArray("false"), QByteArray("\"x\""), QByteArray("1")};
        for (int i = 0; i < 24; ++i) {
            SyncClock clock;
            for (const QString &device : devices) {
                // Draws 0 to 3 become counters, and 4 leaves the device out, so the pool has both
                // zero counters and missing devices.
                const int draw = pick(5);
                if (draw < 4)
                    clock.counters.insert(device, quint64(draw));
            }
            std::optional<QByteArray> value;
            // One atom in five, on average, has no value.
            if (pick(5) > 0)
                value = values[pick(4)];
            m_pool.append(atomWith(value, clock));
        }
    }

    // Gives a copy that can be merged with those from earlier calls: id and kind stay the same,
    // and just fields and atoms vary.
    SyncObject next()
    {
        static const QStringList names {"exists", "title", "scope", "tab/X"};
        SyncObject object;
        object.id = m_id;
        object.kind = QStringLiteral("window");
        for (const QString &name : names) {
            // Leaves out about a third of the names, so some fields are present on one side of a
            // merge and missing on the other.
            if (pick(3) == 0)
                continue;
            QList<SyncAtom> atoms;
            // Up to three draws, of which repeats are skipped, so a field may end up with fewer
            // atoms than `count`, or with none.
            const int count = pick(4);
            for (int i = 0; i < count; ++i) {
                const SyncAtom &atom = m_pool[pick(int(m_pool.size()))];
                // Keeps an atom id from occurring twice in a field of one copy. Across copies the
                // same atom may recur, which is the case a merge has to recognize.
                if (!std::any_of(atoms.cbegin(), atoms.cend(),
                        [&](const SyncAtom &held) { return held.id == atom.id; }))
                    atoms.append(atom);
            }
            // Inserted even when no atom was drawn, so that empty fields are merged as well.
            object.fields.insert(name, atoms);
        }
        return object;
    }

private:
    // Each call advances the generator, so adding or reordering calls changes the objects a given
    // seed produces.
    int pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(m_random); }

    std::mt19937 m_random;
    QList<SyncAtom> m_pool;
    // Chosen once for the generator, because `merge` refuses copies with different ids.
    QString m_id = QStringLiteral("window:") + uuidString(newUuid());
};

// Checks a merge result against its two inputs without repeating the algorithm: order, which atoms
// stay, and the number of fields.
void expectWellFormed(const SyncObject &merged, const SyncObject &a, const SyncObject &b)
{
    for (auto it = merged.fields.cbegin(); it != merged.fields.cend(); ++it) {
        const QList<SyncAtom> &atoms = it.value();
        for (qsizetype i = 1; i < atoms.size(); ++i)
            EXPECT_LT(idText(atoms[i - 1]), idText(atoms[i])) << it.key().toStdString();
        // Kept atoms are the ones nothing else follows: none precedes another
        // kept one, and every dropped one precedes a kept one.
        for (const SyncAtom &x : atoms) {
            // Compares each atom with itself too, so a clock that preceded itself would also fail
            // here.
            for (const SyncAtom &y : atoms)
                EXPECT_FALSE(x.clock.precedes(y.clock));
        }
        for (const SyncObject *copy : {&a, &b}) {
            // `value` gives an empty list for a field this copy lacks, so fields present on one
            // side need no special case.
            for (const SyncAtom &candidate : copy->fields.value(it.key())) {
                const bool kept = atoms.contains(candidate);
                const bool followed = std::any_of(atoms.cbegin(), atoms.cend(),
                    [&](const SyncAtom &y) { return candidate.clock.precedes(y.clock); });
                // Exactly one of the two must hold. An atom both kept and followed is outdated;
                // one neither kept nor followed was lost, as when two clocks each drop the other.
                EXPECT_NE(kept, followed);
            }
        }
    }
    QStringList names = a.fields.keys() + b.fields.keys();
    names.removeDuplicates();
    // The result has as many fields as the union of both copies, including those without atoms.
    EXPECT_EQ(merged.fields.size(), names.size());
}

TEST(SyncObjectMerge, RandomCopiesMergeCommutativelyAssociativelyAndIdempotently)
{
    // 20 seeds with 20 rounds each give 400 triples of copies.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        RandomObjects random(seed);
        for (int round = 0; round < 20; ++round) {
            const SyncObject a = random.next();
            const SyncObject b = random.next();
            const SyncObject c = random.next();
            const SyncObject ab = SyncObject::merge(a, b);
            EXPECT_EQ(ab, SyncObject::merge(b, a));
            // Three computers may exchange copies in any order, so the grouping of merges must not
            // show in the result.
            EXPECT_EQ(SyncObject::merge(ab, c), SyncObject::merge(a, SyncObject::merge(b, c)));
            EXPECT_EQ(SyncObject::merge(ab, ab), ab);
            // Merging in a copy that is already contained changes nothing, as happens when an old
            // copy arrives again.
            EXPECT_EQ(SyncObject::merge(ab, a), ab);
            expectWellFormed(ab, a, b);
            // A merged copy survives its JSON form unchanged.
            EXPECT_EQ(decodeJsonDocument<SyncObject>(encodeCanonicalJSON(ab)), ab);
            // Stops at the first failing round, so the trace names one seed and the output is not
            // flooded by later ones.
            if (HasFailure())
                return;
        }
    }
}

// ---- Existence and conflicts.

TEST(SyncObjectRules, ExistsTable)
{
    const QUuid entity = newUuid();
    struct Case
    {
        const char *name;
        // No value means the field is left out altogether, which the rule treats differently from
        // a field with an empty list.
        std::optional<QList<SyncAtom>> exists;
        bool expected;
    };
    // One true atom is enough, so a concurrent deletion loses. A missing value, broken JSON and
    // the number 1 count as not true, and none of them throws, unlike in `lastBool`.
    const Case cases[] = {
        {"no fields at all", std::nullopt, true},
        {"empty exists field", QList<SyncAtom> {}, false},
        {"only false", QList {atomOf(valueOf(false), 1)}, false},
        {"two false", QList {atomOf(valueOf(false), 1), atomOf(valueOf(false), 1, otherDevice())},
            false},
        {"false beside a concurrent true",
            QList {atomOf(valueOf(false), 1), atomOf(valueOf(true), 1, otherDevice())}, true},
        {"no value", QList {atomOf(std::nullopt, 1)}, false},
        {"not JSON", QList {atomOf(QByteArray("tru"), 1)}, false},
        {"not a Boolean", QList {atomOf(QByteArray("1"), 1)}, false},
        {"true", QList {atomOf(valueOf(true), 1)}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncObject object = objectOf(QStringLiteral("session"), entity);
        if (c.exists)
            object.fields.insert(QStringLiteral("exists"), *c.exists);
        EXPECT_EQ(object.exists(), c.expected);
    }
    // An object without an "exists" field but with others exists.
    EXPECT_TRUE(objectOf(QStringLiteral("session"), entity,
        {{QStringLiteral("name"), {atomOf(valueOf(QStringLiteral("n")), 1)}}})
                    .exists());
}

TEST(SyncObjectRules, ConflictsTable)
{
    const QUuid entity = newUuid();
    const QByteArray v = valueOf(QStringLiteral("v"));
    const QByteArray w = valueOf(QStringLiteral("w"));
    struct Case
    {
        const char *name;
        SyncObject object;
        // The expected field names in the order `conflicts` reports them; empty when there should
        // be no conflict.
        QStringList fields;
    };
    // A conflict depends on the values, not on the number of atoms: equal values agree, and so do
    // two absent ones. Objects that no longer exist report nothing, and neither does the "scope"
    // field.
    const Case cases[] = {
        {"one value twice is no conflict",
            objectOf(QStringLiteral("view"), entity,
                {{QStringLiteral("name"), {atomOf(v, 1), atomOf(v, 1, otherDevice())}}}),
            {}},
        {"scope never conflicts",
            objectOf(QStringLiteral("document"), entity,
                {{QStringLiteral("scope"), {atomOf(v, 1), atomOf(w, 1, otherDevice())}}}),
            {}},
        {"absent and present values differ",
            objectOf(QStringLiteral("view"), entity,
                {{QStringLiteral("name"), {atomOf(v, 1), atomOf(std::nullopt, 1, otherDevice())}}}),
            {QStringLiteral("name")}},
        {"two absent values agree",
            objectOf(QStringLiteral("view"), entity,
                {{QStringLiteral("name"),
                    {atomOf(std::nullopt, 1), atomOf(std::nullopt, 1, otherDevice())}}}),
            {}},
        {"fields in name order, exists among them",
            objectOf(QStringLiteral("view"), entity,
                {{QStringLiteral("name"), {atomOf(v, 1), atomOf(w, 1, otherDevice())}},
                    {QStringLiteral("exists"),
                        {atomOf(valueOf(true), 1), atomOf(valueOf(false), 1, otherDevice())}}}),
            {QStringLiteral("exists"), QStringLiteral("name")}},
        {"a deleted object has none",
            objectOf(QStringLiteral("view"), entity,
                {{QStringLiteral("exists"), {atomOf(valueOf(false), 2)}},
                    {QStringLiteral("name"), {atomOf(v, 1), atomOf(w, 1, otherDevice())}}}),
            {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList fields;
        for (const SyncConflict &conflict : c.object.conflicts()) {
            fields.append(conflict.field);
            EXPECT_EQ(conflict.objectID, c.object.id);
            EXPECT_EQ(conflict.kind, c.object.kind);
            // The conflict carries the atoms of its field in full, so a caller can offer each
            // alternative without looking into the object again.
            EXPECT_EQ(conflict.alternatives, c.object.fields.value(conflict.field));
        }
        EXPECT_EQ(fields, c.fields);
    }
}

TEST(SyncObjectRules, EntityUuidOfIds)
{
    const QUuid id = newUuid();
    struct Case
    {
        QString objectID;
        std::optional<QUuid> expected;
    };
    // The uuid is read from the last part between colons that is not empty: a trailing "::" is
    // skipped, but "nope" after a valid uuid gives nothing, as there is no search further back.
    // Lower case is accepted and braces are not.
    const Case cases[] = {
        {QStringLiteral("document:") + uuidString(id), id},
        {QStringLiteral("document:") + uuidString(id).toLower(), id},
        {QStringLiteral("a:b:") + uuidString(id), id},
        {QStringLiteral("document:") + uuidString(id) + QStringLiteral("::"), id},
        {QStringLiteral("document:"), std::nullopt},
        {QStringLiteral(":::"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("document:nope"), std::nullopt},
        {uuidString(id) + QStringLiteral(":nope"), std::nullopt},
        {QStringLiteral("document:{") + uuidString(id) + u'}', std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(syncObjectUUID(c.objectID), c.expected) << c.objectID.toStdString();
}

// ---- Readers.

TEST(SyncObjectReaders, ClockJoinsEveryAtom)
{
    const QUuid entity = newUuid();
    // Without any atoms the joined clock has no entries.
    EXPECT_EQ(objectOf(QStringLiteral("view"), entity).clock(), SyncClock {});
    const SyncObject object = objectOf(QStringLiteral("view"), entity,
        {{QStringLiteral("name"),
             {atomWith(std::nullopt, clockOf({{kA, 4}, {kB, 1}})),
                 atomWith(std::nullopt, clockOf({{kB, 7}}))}},
            {QStringLiteral("pinned"), {atomWith(std::nullopt, clockOf({{kA, 2}, {kB, 0}}))}},
            {QStringLiteral("empty"), {}}});
    // The highest counter over the fields wins: A is the larger of 4 and 2, B the largest of 1, 7
    // and 0. The field without atoms adds nothing.
    EXPECT_EQ(object.clock(), clockOf({{kA, 4}, {kB, 7}}));
}

TEST(SyncObjectReaders, LastValuesReadTheLastAtom)
{
    const QUuid entity = newUuid();
    const QUuid other = newUuid();
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(978307200000LL + 42000, Qt::UTC);
    // The atoms of "parent" and "closed" are told apart by position alone, as their counters are
    // equal. "closed" ends with an atom that has no value.
    const SyncObject object = objectOf(QStringLiteral("session"), entity,
        {{QStringLiteral("parent"), {atomOf(valueOf(newUuid()), 1), atomOf(valueOf(other), 1)}},
            {QStringLiteral("closed"), {atomOf(valueOf(other), 1), atomOf(std::nullopt, 1)}},
            {QStringLiteral("empty"), {}}, {QStringLiteral("pinned"), {atomOf(valueOf(false), 1)}},
            {QStringLiteral("when"), {atomOf(valueOf(date), 1)}},
            {QStringLiteral("broken"), {atomOf(QByteArray("{"), 1)}}});

    EXPECT_EQ(object.lastValue<QUuid>(QStringLiteral("parent")), other);
    // A last atom without a value means the field is cleared; the reader does not fall back to the
    // earlier atom.
    EXPECT_EQ(object.lastValue<QUuid>(QStringLiteral("closed")), std::nullopt);
    EXPECT_EQ(object.lastValue<QUuid>(QStringLiteral("empty")), std::nullopt);
    EXPECT_EQ(object.lastValue<QUuid>(QStringLiteral("missing")), std::nullopt);
    EXPECT_EQ(object.lastValue<QDateTime>(QStringLiteral("when")), date);
    EXPECT_EQ(object.lastBool(QStringLiteral("pinned")), false);
    EXPECT_EQ(object.lastBool(QStringLiteral("missing")), std::nullopt);
    // Decoding failures reach the caller.
    EXPECT_THROW(object.lastBool(QStringLiteral("parent")), JsonError);
    // Broken JSON throws, whereas a missing or empty field above gives no value, so a caller can
    // tell damage from absence.
    EXPECT_THROW(object.lastValue<QUuid>(QStringLiteral("broken")), JsonError);
    EXPECT_THROW(object.lastValue<QUuid>(QStringLiteral("pinned")), JsonError);

    const QMap<QString, QByteArray> current = object.currentValues();
    // "closed" and "empty" are left out because they have no current value. "broken" is included:
    // the bytes are passed on without being decoded.
    EXPECT_EQ(current.keys(), QStringList({"broken", "parent", "pinned", "when"}));
    EXPECT_EQ(current.value(QStringLiteral("parent")), valueOf(other));
}

TEST(SyncObjectReaders, MembersAreTheTrueFieldsUnderAPrefix)
{
    const QUuid entity = newUuid();
    const QUuid in = newUuid();
    const QUuid out = newUuid();
    const QUuid cleared = newUuid();
    const QUuid lower = newUuid();
    // Membership follows the last atom, so `out`, first true and then false, is no member, and
    // neither is `cleared`. "window/nope" is true but has no uuid and is skipped, and "windowless"
    // lacks the slash of the prefix.
    const SyncObject object = objectOf(QStringLiteral("workspace"), entity,
        {{QStringLiteral("window/") + uuidString(in), {atomOf(valueOf(true), 1)}},
            {QStringLiteral("window/") + uuidString(out),
                {atomOf(valueOf(true), 1), atomOf(valueOf(false), 1)}},
            {QStringLiteral("window/") + uuidString(cleared), {atomOf(std::nullopt, 1)}},
            {QStringLiteral("window/") + uuidString(lower).toLower(), {atomOf(valueOf(true), 1)}},
            {QStringLiteral("window/nope"), {atomOf(valueOf(true), 1)}},
            {QStringLiteral("window/empty"), {}},
            {QStringLiteral("windowless"), {atomOf(valueOf(true), 1)}},
            {QStringLiteral("tab/") + uuidString(out), {atomOf(valueOf(true), 1)}}});
    EXPECT_EQ(object.members(u"window/"), (QSet<QUuid> {in, lower}));
    EXPECT_EQ(object.members(u"project/"), QSet<QUuid> {});

    SyncObject broken = object;
    // A valid uuid with a value that is not a Boolean throws for the whole call instead of being
    // skipped like a name without a uuid.
    broken.fields.insert(QStringLiteral("window/") + uuidString(newUuid()),
        {atomOf(valueOf(QStringLiteral("yes")), 1)});
    EXPECT_THROW(broken.members(u"window/"), JsonError);
}

TEST(SyncObjectReaders, LatestDate)
{
    const QDateTime early = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    const QDateTime late = QDateTime::fromMSecsSinceEpoch(5000, Qt::UTC);
    EXPECT_EQ(latestDate({}), std::nullopt);
    EXPECT_EQ(latestDate({early}), early);
    // The latest date stands in the middle, so taking the first or the last element would give the
    // wrong answer.
    EXPECT_EQ(latestDate({early, late, early}), late);
}

// ---- JSON form.

TEST(SyncObjectJson, AtomWithoutValueHasNoValueKey)
{
    const SyncAtom cleared = atomOf(std::nullopt, 3);
    const JsonValue json = parseJson(encodeCanonicalJSON(cleared));
    // The key must be missing entirely, not present with null, so that an atom without a value has
    // one canonical form.
    EXPECT_EQ(json.toObject().find(QStringLiteral("value")), nullptr);
    EXPECT_EQ(decodeJsonDocument<SyncAtom>(encodeCanonicalJSON(cleared)), cleared);

    // The bytes between the quotes are not valid UTF-8. They have to come back unchanged, which
    // works because a value travels as Base64 and is not interpreted.
    const SyncAtom valued = atomOf(QByteArray("\"\x01\xff\""), 3);
    EXPECT_EQ(decodeJsonDocument<SyncAtom>(encodeCanonicalJSON(valued)), valued);
}

TEST(SyncObjectJson, CanonicalFormHasSortedKeysAndIsStable)
{
    const SyncObject object = objectOf(QStringLiteral("view"), newUuid(),
        {{QStringLiteral("zeta"), {atomOf(valueOf(true), 1)}},
            {QStringLiteral("alpha"), {atomOf(std::nullopt, 2)}}});
    const QByteArray bytes = encodeCanonicalJSON(object);
    // Encoding what was decoded gives identical bytes, which matters where encoded forms are
    // compared with each other instead of the objects.
    EXPECT_EQ(encodeCanonicalJSON(decodeJsonDocument<SyncObject>(bytes)), bytes);
    // The fields were given as zeta, then alpha. The expected start shows that names are sorted,
    // as are the keys inside an atom, with "clock" first.
    EXPECT_TRUE(bytes.startsWith("{\"fields\":{\"alpha\":[{\"clock\":{\"counters\":{"));
    EXPECT_LT(bytes.indexOf("\"id\""), bytes.indexOf("\"kind\""));
    EXPECT_LT(bytes.indexOf("\"kind\""), bytes.indexOf("\"version\""));
    EXPECT_FALSE(bytes.contains(' '));
}

TEST(SyncObjectJson, MissingOrMistypedKeysFailAndUnknownKeysAreIgnored)
{
    const QByteArray clock = "{\"counters\":{\"A\":1}}";
    // `createdAt` is a plain number with a fraction, not a date text.
    const QByteArray atom = "{\"id\":\"" + uuidString(newUuid()).toLatin1()
        + "\",\"clock\":" + clock + ",\"createdAt\":12.5}";
    const QByteArray fields = "{\"name\":[" + atom + "]}";
    struct Case
    {
        const char *name;
        QByteArray json;
        bool decodes;
    };
    // Version 7 decodes here although `merge` refuses versions other than 1: reading checks the
    // form, and the merge decides on compatibility. A required key that is missing or has the
    // wrong type fails at whatever depth it occurs.
    const Case cases[] = {
        {"complete",
            "{\"version\":1,\"id\":\"view:x\",\"kind\":\"view\",\"fields\":" + fields + "}", true},
        {"unknown key", "{\"version\":1,\"id\":\"v\",\"kind\":\"view\",\"extra\":[],\"fields\":{}}",
            true},
        {"other version still decodes",
            "{\"version\":7,\"id\":\"v\",\"kind\":\"view\",\"fields\":{}}", true},
        {"no version", "{\"id\":\"v\",\"kind\":\"view\",\"fields\":{}}", false},
        {"no id", "{\"version\":1,\"kind\":\"view\",\"fields\":{}}", false},
        {"no kind", "{\"version\":1,\"id\":\"v\",\"fields\":{}}", false},
        {"no fields", "{\"version\":1,\"id\":\"v\",\"kind\":\"view\"}", false},
        {"version as text", "{\"version\":\"1\",\"id\":\"v\",\"kind\":\"view\",\"fields\":{}}",
            false},
        {"fields as array", "{\"version\":1,\"id\":\"v\",\"kind\":\"view\",\"fields\":[]}", false},
        {"atom without clock",
            "{\"version\":1,\"id\":\"v\",\"kind\":\"view\",\"fields\":{\"n\":[{\"id\":\""
                + uuidString(newUuid()).toLatin1() + "\",\"createdAt\":1}]}}",
            false},
        {"atom without date",
            "{\"version\":1,\"id\":\"v\",\"kind\":\"view\",\"fields\":{\"n\":[{\"id\":\""
                + uuidString(newUuid()).toLatin1() + "\",\"clock\":" + clock + "}]}}",
            false},
        {"atom id not a UUID",
            "{\"version\":1,\"id\":\"v\",\"kind\":\"view\",\"fields\":{\"n\":[{\"id\":\"x\","
            "\"clock\":"
                + clock + ",\"createdAt\":1}]}}",
            false},
        {"value not Base64",
            "{\"version\":1,\"id\":\"v\",\"kind\":\"view\",\"fields\":{\"n\":[{\"id\":\""
                + uuidString(newUuid()).toLatin1() + "\",\"clock\":" + clock
                + ",\"createdAt\":1,\"value\":\"a b\"}]}}",
            false},
        {"negative counter",
            "{\"version\":1,\"id\":\"v\",\"kind\":\"view\",\"fields\":{\"n\":[{\"id\":\""
                + uuidString(newUuid()).toLatin1()
                + "\",\"clock\":{\"counters\":{\"A\":-1}},\"createdAt\":1}]}}",
            false},
        {"clock without counters",
            "{\"version\":1,\"id\":\"v\",\"kind\":\"view\",\"fields\":{\"n\":[{\"id\":\""
                + uuidString(newUuid()).toLatin1() + "\",\"clock\":{},\"createdAt\":1}]}}",
            false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Failures have to arrive as `JsonError`; another exception type would not satisfy the
        // second branch.
        if (c.decodes)
            EXPECT_NO_THROW(decodeJsonDocument<SyncObject>(c.json));
        else
            EXPECT_THROW(decodeJsonDocument<SyncObject>(c.json), JsonError);
    }
}

} // namespace
