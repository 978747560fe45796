#include "text/EditorLineIndex.h"
#include "text/EditorTextStorage.h"

#include "platform/NotificationCenter.h"

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

QString describe(TextRange range)
{
    return QStringLiteral("(%1,%2)").arg(range.location).arg(range.length);
}

// Records, in order, everything a storage tells its observers and owner.
struct StorageLog
{
    explicit StorageLog(EditorTextStorage &storage)
        : storage(storage)
    {
        token = NotificationCenter::defaultCenter().addObserver(
            EditorTextStorage::willChangeTextNotification(),
            [this](const Notification &n) {
                const QVariant range = n.userInfo.value("range");
                const QVariant length = n.userInfo.value("length");
                EXPECT_TRUE(range.canConvert<TextRange>());
                events << QStringLiteral("notify %1 %2 [%3]")
                              .arg(describe(range.value<TextRange>()))
                              .arg(length.toLongLong())
                              .arg(this->storage.string());
            },
            &storage);
        storage.setWillReplace(
            [this](TextRange range, const QString &oldText, const QString &newText) {
                events << QStringLiteral("will %1 '%2'->'%3' [%4]")
                              .arg(describe(range), oldText, newText, this->storage.string());
            });
        storage.setDidReplace([this](TextRange range, qsizetype newLength) {
            events << QStringLiteral("did %1 %2 [%3]")
                          .arg(describe(range))
                          .arg(newLength)
                          .arg(this->storage.string());
        });
        QObject::connect(&storage, &EditorTextStorage::textEdited,
            [this](EditorTextStorage::EditActions actions, TextRange range, qsizetype change) {
                events << QStringLiteral("edited %1 %2 %3")
                              .arg(int(actions))
                              .arg(describe(range))
                              .arg(change);
            });
    }
    ~StorageLog() { NotificationCenter::defaultCenter().removeObserver(token); }

    QStringList take() { return std::exchange(events, {}); }

    EditorTextStorage &storage;
    NotificationCenter::Token token = 0;
    QStringList events;
};

QVariant fontValue(const QString &family)
{
    EditorFont font = defaultEditorFont();
    font.family = family;
    return QVariant::fromValue(font);
}

} // namespace

TEST(EditorTextStorage, AnnouncesEveryReplacementBeforeTheTextChanges)
{
    EditorTextStorage storage;
    StorageLog log(storage);

    storage.replaceCharacters({0, 0}, "hello world");
    EXPECT_EQ(log.take(),
        (QStringList {
            "notify (0,0) 11 []",
            "will (0,0) ''->'hello world' []",
            "did (0,0) 11 [hello world]",
            "edited 2 (0,11) 11",
        }));

    storage.replaceCharacters({6, 5}, "there!");
    EXPECT_EQ(log.take(),
        (QStringList {
            "notify (6,5) 6 [hello world]",
            "will (6,5) 'world'->'there!' [hello world]",
            "did (6,5) 6 [hello there!]",
            "edited 2 (6,6) 1",
        }));

    // An empty replacement still notifies (length 0) and calls both hooks.
    storage.replaceCharacters({5, 7}, "");
    EXPECT_EQ(log.take(),
        (QStringList {
            "notify (5,7) 0 [hello there!]",
            "will (5,7) ' there!'->'' [hello there!]",
            "did (5,7) 0 [hello]",
            "edited 2 (5,0) -7",
        }));
    // Even one that changes nothing at all.
    storage.replaceCharacters({5, 0}, "");
    EXPECT_EQ(log.take().size(), 4);
    EXPECT_EQ(storage.string(), QStringLiteral("hello"));
}

TEST(EditorTextStorage, AttributeEditsCallNoHookAndPostNothing)
{
    EditorTextStorage storage;
    storage.replaceCharacters({0, 0}, "abc\ndef");
    StorageLog log(storage);

    storage.setAttributes({{"color", "red"}}, {1, 4});
    EXPECT_EQ(log.take(), QStringList {"edited 1 (1,4) 0"});
    EXPECT_EQ(storage.attributes(2), (QVariantMap {{"color", "red"}}));

    // addAttribute goes through setAttributes, once per run that lacks it.
    storage.addAttribute("weight", 7, {0, 7});
    EXPECT_EQ(log.take(), QStringList {"edited 1 (0,7) 0"});
    storage.addAttribute("weight", 7, {0, 7});
    EXPECT_EQ(log.take(), QStringList {});
    EXPECT_EQ(storage.string(), QStringLiteral("abc\ndef"));
}

TEST(EditorTextStorage, InsertedTextTakesNeighbouringAttributesAndTheEditorFont)
{
    EditorTextStorage storage;
    storage.replaceCharacters({0, 0}, "abcd");
    TextRange run;
    EXPECT_EQ(storage.attributes(0, &run).value(EditorTextAttribute::font),
        QVariant::fromValue(defaultEditorFont()));
    EXPECT_EQ(run, (TextRange {0, 4}));
    EXPECT_EQ(storage.attributeRunCount(), 1);

    storage.setAttributes({{"color", "red"}}, {1, 2}); // a [bc] d
    EXPECT_EQ(storage.attributeRunCount(), 3);
    EXPECT_FALSE(storage.attributes(1).contains(EditorTextAttribute::font));

    // Typing after "c" inherits its attributes and gets the font.
    storage.replaceCharacters({3, 0}, "X"); // a b c X d
    const QVariantMap typed = storage.attributes(3, &run);
    EXPECT_EQ(typed.value("color"), QVariant("red"));
    EXPECT_EQ(typed.value(EditorTextAttribute::font), QVariant::fromValue(defaultEditorFont()));
    EXPECT_EQ(run, (TextRange {3, 1}));

    // A replacement takes the attributes of the first replaced unit.
    storage.replaceCharacters({0, 2}, "QQ"); // from "a": plain, with font
    EXPECT_FALSE(storage.attributes(1).contains("color"));
    // At the very start of the text, an insertion takes the attributes after it.
    storage.setAttributes({{"color", "blue"}}, {0, 1});
    storage.replaceCharacters({0, 0}, "S");
    EXPECT_EQ(storage.attributes(0).value("color"), QVariant("blue"));

    // A changed font and a paragraph style apply to inserted text only.
    storage.setEditorFont(fontValue("Serif").value<EditorFont>());
    EditorParagraphStyle style;
    style.defaultTabInterval = 28;
    storage.setDefaultParagraphStyle(style);
    storage.replaceCharacters({storage.length(), 0}, "zz");
    const QVariantMap appended = storage.attributes(storage.length() - 1);
    EXPECT_EQ(appended.value(EditorTextAttribute::font), fontValue("Serif"));
    EXPECT_EQ(appended.value(EditorTextAttribute::paragraphStyle), QVariant::fromValue(style));
    EXPECT_EQ(storage.attributes(storage.length() - 3).value(EditorTextAttribute::font),
        QVariant::fromValue(defaultEditorFont()));

    // Deleting the differing run lets equal neighbours become one run again.
    EditorTextStorage plain;
    plain.replaceCharacters({0, 0}, "abc");
    plain.setAttributes({{"color", "red"}}, {1, 1});
    plain.replaceCharacters({1, 1}, "");
    EXPECT_EQ(plain.attributeRunCount(), 1);
    plain.replaceCharacters({0, 2}, "");
    EXPECT_EQ(plain.attributeRunCount(), 0);
}

TEST(EditorTextStorage, RangesOutsideTheTextChangeNothing)
{
    EditorTextStorage storage;
    storage.replaceCharacters({0, 0}, "abc");
    StorageLog log(storage);
    const TextRange bad[] = {{4, 0}, {2, 2}, {-1, 1}, {0, -1}};
    for (const TextRange range : bad) {
        try {
            storage.replaceCharacters(range, "x");
            ADD_FAILURE() << describe(range).toStdString();
        } catch (const TextRangeError &error) {
            EXPECT_EQ(error.range(), range);
            EXPECT_TRUE(error.userMessage().contains(u"nothing was changed"));
        }
        EXPECT_THROW(storage.setAttributes({}, range), TextRangeError);
    }
    EXPECT_THROW(storage.attributes(3), TextRangeError);
    EXPECT_THROW(storage.attributes(-1), TextRangeError);
    EXPECT_EQ(log.take(), QStringList {});
    EXPECT_EQ(storage.string(), QStringLiteral("abc"));
    EXPECT_FALSE(storage.isEditing());
}

TEST(EditorTextStorage, AFailingHookLeavesTheTextAndGroupingIntact)
{
    EditorTextStorage storage;
    storage.replaceCharacters({0, 0}, "abc");
    storage.setWillReplace(
        [](TextRange, const QString &, const QString &) { throw MessageError("undo is full"); });
    EXPECT_THROW(storage.replaceCharacters({0, 1}, "x"), MessageError);
    EXPECT_EQ(storage.string(), QStringLiteral("abc"));
    EXPECT_FALSE(storage.isEditing());

    storage.setWillReplace({});
    int edits = 0;
    QObject::connect(&storage, &EditorTextStorage::textEdited, [&] { ++edits; });
    storage.setDidReplace([](TextRange, qsizetype) { throw MessageError("index failed"); });
    EXPECT_THROW(storage.replaceCharacters({0, 1}, "x"), MessageError);
    EXPECT_EQ(storage.string(), QStringLiteral("xbc"));
    EXPECT_FALSE(storage.isEditing());
    EXPECT_EQ(edits, 1);
}

TEST(EditorTextStorage, GroupsReportTheirEditsOnceWhenTheOutermostGroupEnds)
{
    EditorTextStorage storage;
    StorageLog log(storage);
    storage.beginEditing();
    storage.replaceCharacters({0, 0}, "abc");
    storage.beginEditing();
    storage.replaceCharacters({3, 0}, "def");
    storage.endEditing();
    storage.setAttributes({{"k", 1}}, {0, 2});
    EXPECT_FALSE(log.events.last().startsWith(u"edited"));
    storage.endEditing();
    EXPECT_EQ(log.events.last(), QStringLiteral("edited 3 (0,6) 6"));

    log.take();
    storage.beginEditing();
    storage.replaceCharacters({4, 2}, ""); // abcd
    storage.replaceCharacters({0, 1}, "XY"); // XYbcd
    storage.endEditing();
    // The union of both edits in the final text, and their total change.
    EXPECT_EQ(log.events.last(), QStringLiteral("edited 2 (0,5) -1"));
    EXPECT_EQ(storage.string(), QStringLiteral("XYbcd"));
}

// The owner keeps a line index through didReplace; by the time the edit is
// reported, the index already describes the new text.
TEST(EditorTextStorage, OwnerLineIndexIsCurrentWhenTheEditIsReported)
{
    EditorTextStorage storage;
    EditorLineIndex lines;
    // Read in place, as the owner does: the storage keeps its gap.
    storage.setDidReplace([&](TextRange range, qsizetype newLength) {
        lines.update(range.location, range.length, newLength, storage);
    });
    int checked = 0;
    QObject::connect(&storage, &EditorTextStorage::textEdited, [&] {
        EXPECT_EQ(lines, EditorLineIndex::build(storage.string()));
        ++checked;
    });
    const QStringList pieces = {"\r", "\n", "word", QStringLiteral("\u2029"), ""};
    QRandomGenerator random(7);
    for (int i = 0; i < 500; ++i) {
        const qsizetype location = random.bounded(int(storage.length()) + 1);
        const qsizetype length
            = random.bounded(int(qMin<qsizetype>(storage.length() - location, 5)) + 1);
        storage.replaceCharacters({location, length}, pieces[random.bounded(int(pieces.size()))]);
    }
    EXPECT_EQ(checked, 500);
}

TEST(EditorTextStorage, AdoptedTextIsTakenOverAndReportedLikeAnyReplacement)
{
    EditorTextStorage storage;
    storage.replaceCharacters({0, 0}, "old");
    StorageLog log(storage);

    QString loaded = QStringLiteral("loaded text");
    EditorTextStorage::reserveEditingRoom(loaded);
    EXPECT_GE(loaded.capacity() - loaded.size(), 4096);
    const QChar *data = loaded.constData();
    storage.adoptText(loaded);
    EXPECT_EQ(log.take(),
        (QStringList {
            "notify (0,3) 11 [old]",
            "will (0,3) 'old'->'loaded text' [old]",
            "did (0,3) 11 [loaded text]",
            "edited 2 (0,11) 8",
        }));
    // No copy was made, and the inserted text has the editor font.
    EXPECT_EQ(storage.string().constData(), data);
    EXPECT_EQ(storage.attributes(0).value(EditorTextAttribute::font), fontValue(QString()));
    EXPECT_EQ(storage.attributeRunCount(), 1);

    // The loader's string is never changed by later edits, and with the loader
    // gone the room reserved at the end takes typing without a new allocation.
    storage.replaceCharacters({11, 0}, "!");
    EXPECT_EQ(loaded, QStringLiteral("loaded text"));
    EXPECT_EQ(storage.string(), QStringLiteral("loaded text!"));
    loaded = QString();
    const QChar *unshared = storage.string().constData();
    storage.replaceCharacters({12, 0}, "?");
    EXPECT_EQ(storage.string().constData(), unshared);
    EXPECT_EQ(storage.string(), QStringLiteral("loaded text!?"));
}

// Single replacements anywhere, reads of every kind between them (some move
// the gap, some do not) and then a batch give the text a plain string given
// the same replacements holds. A batch gives the text, the runs and the
// owner's line index that the same replacements made one by one (from the
// last to the first) give, is announced change by change and reported once.
TEST(EditorTextStorage, ReplacementsAndBatchesMatchAPlainString)
{
    const QStringList pieces = {"\r", "\n", "x", "word", QStringLiteral("\u2029"), ""};
    QRandomGenerator random(11);
    for (int round = 0; round < 200; ++round) {
        EditorTextStorage batch;
        EditorTextStorage single;
        for (EditorTextStorage *storage : {&batch, &single}) {
            storage->replaceCharacters({0, 0}, QStringLiteral("ab\ncd\r\nef gh\n\nij"));
            storage->setAttributes({{"k", 1}}, {3, 4});
        }
        QString model = QStringLiteral("ab\ncd\r\nef gh\n\nij");
        for (int edit = 0; edit < 8; ++edit) {
            const qsizetype location = random.bounded(int(model.size()) + 1);
            const qsizetype length
                = random.bounded(int(qMin<qsizetype>(model.size() - location, 4)) + 1);
            // Now and then more than the gap holds, so that it grows.
            const QString text = round % 20 == 0 && edit == 4
                ? QString(5000 + round, u'z')
                : pieces[random.bounded(int(pieces.size()))];
            for (EditorTextStorage *storage : {&batch, &single})
                storage->replaceCharacters({location, length}, text);
            model.replace(location, length, text);

            const qsizetype from = random.bounded(int(model.size()) + 1);
            const qsizetype count = random.bounded(int(model.size() - from) + 1);
            ASSERT_EQ(batch.length(), model.size()) << round;
            ASSERT_EQ(batch.mid(from, count), model.mid(from, count)) << round;
            if (from < model.size()) {
                ASSERT_EQ(batch.at(from), model.at(from)) << round;
            }
            QString appended = QStringLiteral(">");
            batch.appendUnits(appended, {from, count});
            ASSERT_EQ(appended, u'>' + model.mid(from, count)) << round;
            if (edit % 3 == 0) {
                ASSERT_EQ(batch.units({from, count}).toString(), model.mid(from, count)) << round;
            }
        }
        ASSERT_EQ(single.string(), model) << round;
        // The batch starts from a text whose gap is open.
        EditorLineIndex lines = EditorLineIndex::build(model);
        batch.setDidReplace([&](TextRange range, qsizetype newLength) {
            lines.update(range.location, range.length, newLength, batch.string());
        });
        // Insertions only (typing at carets), deletions only, and a mix: the
        // text moves in place in the first two.
        const int kind = round % 3;
        QList<EditorTextStorage::Replacement> replacements;
        for (qsizetype at = random.bounded(3); at <= batch.length(); at += 1 + random.bounded(4)) {
            const qsizetype length
                = kind == 0 ? 0 : random.bounded(int(qMin<qsizetype>(batch.length() - at, 3)) + 1);
            const QString text = kind == 1 ? QString()
                : kind == 0                ? pieces[random.bounded(int(pieces.size()) - 1)]
                                           : pieces[random.bounded(int(pieces.size()))];
            replacements.append({{at, length}, text});
            at += length;
        }
        if (replacements.isEmpty())
            continue;
        int notices = 0;
        const auto token = NotificationCenter::defaultCenter().addObserver(
            EditorTextStorage::willChangeTextNotification(),
            [&](const Notification &) { ++notices; }, &batch);
        int reports = 0;
        QObject::connect(&batch, &EditorTextStorage::textEdited, [&] { ++reports; });
        batch.replaceCharactersInRanges(replacements);
        NotificationCenter::defaultCenter().removeObserver(token);
        single.beginEditing();
        for (auto it = replacements.crbegin(); it != replacements.crend(); ++it)
            single.replaceCharacters(it->range, it->text);
        single.endEditing();

        for (auto it = replacements.crbegin(); it != replacements.crend(); ++it)
            model.replace(it->range.location, it->range.length, it->text);
        ASSERT_EQ(batch.string(), model) << round;
        ASSERT_EQ(single.string(), model) << round;
        EXPECT_EQ(lines, EditorLineIndex::build(batch.string())) << round;
        EXPECT_EQ(notices, replacements.size());
        EXPECT_EQ(reports, 1);
        ASSERT_EQ(batch.attributeRunCount(), single.attributeRunCount()) << round;
        for (qsizetype at = 0; at < batch.length(); ++at)
            ASSERT_EQ(batch.attributes(at), single.attributes(at)) << round << " at " << at;
    }
}

TEST(EditorTextStorage, BatchesOutOfOrderOrOutsideTheTextChangeNothing)
{
    EditorTextStorage storage;
    storage.replaceCharacters({0, 0}, "abcdef");
    StorageLog log(storage);
    const QList<QList<EditorTextStorage::Replacement>> bad {
        {{{3, 0}, "x"}, {{1, 0}, "y"}}, // out of order
        {{{0, 3}, "x"}, {{2, 2}, "y"}}, // overlapping
        {{{0, 1}, "x"}, {{6, 1}, "y"}}, // past the end
    };
    for (const auto &replacements : bad) {
        EXPECT_THROW(storage.replaceCharactersInRanges(replacements), TextRangeError);
        EXPECT_EQ(storage.string(), QStringLiteral("abcdef"));
    }
    EXPECT_EQ(log.take(), QStringList {});
    EXPECT_FALSE(storage.isEditing());
    // Two insertions at one place keep their order.
    storage.replaceCharactersInRanges({{{2, 0}, "1"}, {{2, 0}, "2"}, {{2, 1}, "3"}});
    EXPECT_EQ(storage.string(), QStringLiteral("ab123def"));
}
