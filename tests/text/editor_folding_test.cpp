#include "text/EditorLineIndex.h"
#include "text/EditorTextStorage.h"
#include "text/EditorViewState.h"
#include "text/NativeEditorFolding.h"

#include "platform/NotificationCenter.h"
#include "platform/Sha256.h"
#include "platform/WorkPools.h"

#include "support/Coroutines.h"
#include "support/EventLoopWait.h"
#include "support/QtPrinting.h"

#include <QSemaphore>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace vantrel;
using vantrel::test::runTask;
using vantrel::test::waitUntil;

namespace {

// An editor view as folding sees it: a text storage whose line index follows
// every edit, the pane's reaction to "Vantrel.editorWillChangeText", and a
// record of everything folding asks of the view.
class FakeView : public EditorFoldingView
{
public:
    explicit FakeView(const QString &text, EditorLanguage language = EditorLanguage::c,
        std::optional<NativeEditorFolding::StructureComputer> computer = std::nullopt)
        : m_language(language)
        , folding(computer ? std::make_unique<NativeEditorFolding>(
                      *this, WorkPools::current().userInitiated(), *computer)
                           : std::make_unique<NativeEditorFolding>(
                               *this, WorkPools::current().userInitiated()))
    {
        storage.replaceCharacters(TextRange {0, 0}, text);
        index = EditorLineIndex::build(storage.string());
        storage.setDidReplace([this](TextRange range, qsizetype newLength) {
            index.update(range.location, range.length, newLength, storage.string());
            ++m_generation;
        });
        m_token = NotificationCenter::defaultCenter().addObserver(
            EditorTextStorage::willChangeTextNotification(),
            [this](const Notification &notification) {
                const TextRange range = notification.userInfo.value("range").value<TextRange>();
                const qsizetype length = notification.userInfo.value("length").toLongLong();
                if (!folding->foldedRanges().isEmpty())
                    folding->setFoldLayoutDirty(true);
                folding->adjustFoldsForEdit(range.location, range.length, length);
            },
            &storage);
    }
    ~FakeView() override { NotificationCenter::defaultCenter().removeObserver(m_token); }

    void replace(qsizetype location, qsizetype length, const QString &text)
    {
        storage.replaceCharacters(TextRange {location, length}, text);
    }

    // The EditorFoldingView answers.
    bool showsDocument() const override { return document; }
    const QString &text() const override { return storage.string(); }
    const EditorLineIndex &lineIndex() const override { return index; }
    QList<TextRange> selectedRanges() const override { return selections; }
    void setSelections(const QList<TextRange> &ranges) override
    {
        selections = ranges;
        for (const TextRange &range : ranges)
            folding->unfold(range);
    }
    void scrollSelectionToVisible() override { ++scrolls; }
    void endTypingGroup() override { ++typingGroupsEnded; }
    void endSnippet() override { ++snippetsEnded; }
    void adjustSnippetForEdit(qsizetype location, qsizetype oldLength, qsizetype newLength) override
    {
        snippetEdits << QStringLiteral("%1,%2,%3").arg(location).arg(oldLength).arg(newLength);
    }
    void invalidateFoldLayout() override { ++layoutInvalidations; }
    void rememberState() override { ++statesRemembered; }
    void showNotice(const QString &message) override { notices << message; }
    QObject *shownBuffer() const override { return buffer.get(); }
    quint64 generation() const override { return m_generation; }
    EditorLanguage language() const override { return m_language; }
    std::optional<EditorStructure> currentStructure() const override { return structure; }
    void applyStructure(const EditorStructure &applied) override { appliedStructures << applied; }

    // Offset of the start of `line` (0-based).
    qsizetype lineStart(qsizetype line) const { return index.starts.at(line); }
    TextRange lines(qsizetype first, qsizetype last) const
    {
        const qsizetype end = last + 1 < index.count() ? lineStart(last + 1) : text().size();
        return TextRange {lineStart(first), end - lineStart(first)};
    }

    EditorTextStorage storage;
    EditorLineIndex index;
    bool document = true;
    QList<TextRange> selections {TextRange {0, 0}};
    std::optional<EditorStructure> structure = EditorStructure {};
    std::unique_ptr<QObject> buffer = std::make_unique<QObject>();
    int scrolls = 0;
    int typingGroupsEnded = 0;
    int snippetsEnded = 0;
    int layoutInvalidations = 0;
    int statesRemembered = 0;
    QStringList snippetEdits;
    QStringList notices;
    QList<EditorStructure> appliedStructures;

private:
    EditorLanguage m_language;
    quint64 m_generation = 1;
    NotificationCenter::Token m_token = 0;

public:
    std::unique_ptr<NativeEditorFolding> folding;
};

QString numberedLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1\n").arg(i, 2, 10, QChar(u'0')); // 8 units each
    return text;
}

EditorStructure structureOf(const QList<EditorFoldRegion> &folds)
{
    EditorStructure structure;
    structure.folds = folds;
    return structure;
}

} // namespace

TEST(EditorFolding, NormalisesRanges)
{
    // Nine lines of ten units, then "tail" without a line break (94 units).
    const QString text = QString("aaaaaaaaa\n").repeated(9) + "tail";
    struct Case
    {
        const char *name;
        QList<TextRange> ranges;
        QList<TextRange> expected;
    };
    QList<TextRange> tooMany(10000, TextRange {10, 10});
    tooMany.append(TextRange {30, 10});
    const QList<Case> cases {
        {"the longest of one location", {{10, 20}, {10, 40}}, {{10, 40}}},
        {"a range starting inside a kept one", {{20, 60}, {10, 40}}, {{10, 40}}},
        {"sorted by location", {{50, 10}, {10, 10}}, {{10, 10}, {50, 10}}},
        {"touching ranges both kept", {{10, 10}, {20, 10}}, {{10, 10}, {20, 10}}},
        {"starting at offset 0", {{0, 10}}, {}},
        {"ending inside a line", {{10, 15}}, {}},
        {"starting inside a line", {{15, 5}}, {}},
        {"empty", {{10, 0}}, {}},
        {"negative", {{-10, 20}, {10, -5}}, {}},
        {"leaving the text", {{90, 10}}, {}},
        {"ending at a text end without line break", {{80, 14}}, {{80, 14}}},
        {"a huge length", {{10, std::numeric_limits<qsizetype>::max()}}, {}},
        {"only the first 10000 are considered", tooMany, {{10, 10}}},
    };
    FakeView view(text);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view.folding->normalizedFoldRanges(c.ranges), c.expected);
    }

    // A CR LF pair is one line break: nothing starts between its units.
    FakeView crlf("a\r\nb\r\nc\r\n");
    EXPECT_EQ(crlf.folding->normalizedFoldRanges({{2, 4}, {3, 6}}), (QList<TextRange> {{3, 6}}));
}

TEST(EditorFolding, SettingFoldsMakesAnchorsAndNotifiesOnlyOnChange)
{
    FakeView view(numberedLines(10));
    view.folding->setFoldedRanges({view.lines(6, 7), view.lines(2, 3), {5, 1}}, true);
    const QList<TextRange> folds {view.lines(2, 3), view.lines(6, 7)};
    EXPECT_EQ(view.folding->foldedRanges(), folds);
    ASSERT_EQ(view.folding->foldAnchors().size(), 2);
    for (const TextRange &fold : folds)
        EXPECT_EQ(view.folding->foldAnchors().value(fold), view.folding->foldAnchor(fold));
    EXPECT_EQ(view.typingGroupsEnded, 1);
    EXPECT_EQ(view.layoutInvalidations, 1);
    EXPECT_EQ(view.statesRemembered, 1);

    // The same folds again, after normalisation: nothing at all happens.
    view.folding->setFoldedRanges({view.lines(6, 7), view.lines(2, 3), view.lines(2, 2)}, true);
    EXPECT_EQ(view.typingGroupsEnded, 1);
    EXPECT_EQ(view.layoutInvalidations, 1);
    EXPECT_EQ(view.statesRemembered, 1);

    // Without remember the state is not recorded; unfoldAll records it.
    view.folding->setFoldedRanges({view.lines(2, 3)}, false);
    EXPECT_EQ(view.layoutInvalidations, 2);
    EXPECT_EQ(view.statesRemembered, 1);
    view.folding->unfoldAll();
    EXPECT_TRUE(view.folding->foldedRanges().isEmpty());
    EXPECT_TRUE(view.folding->foldAnchors().isEmpty());
    EXPECT_EQ(view.statesRemembered, 2);

    // A view without a document folds nothing.
    view.document = false;
    view.folding->setFoldedRanges({view.lines(2, 3)}, true);
    EXPECT_TRUE(view.folding->foldedRanges().isEmpty());
}

TEST(EditorFolding, AnchorFingerprintsLengthEdgesAndHeader)
{
    FakeView view("top\nhead {\nbody1\nbody2\n}\n");
    // "N:", the header line up to the fold, U+0000, the first and, after
    // another U+0000, the last (up to 128) units of the fold.
    const QString key
        = QString("12:head {\n") + QChar(0) + "body1\nbody2\n" + QChar(0) + "body1\nbody2\n";
    EXPECT_EQ(view.folding->foldAnchor({11, 12}), sha256Hex(key));
    EXPECT_EQ(view.folding->foldAnchor({11, 12})->size(), 64);

    for (const TextRange range : {TextRange {0, 4}, TextRange {11, 0}, TextRange {11, 100},
             TextRange {-1, 3}, TextRange {30, 1}})
        EXPECT_FALSE(view.folding->foldAnchor(range)) << range.location << "," << range.length;

    // Long folds and headers read only 128 units at each place.
    const QString header = QString("h").repeated(300) + "\n";
    const QString body = QString("b").repeated(99) + "\n";
    FakeView longView(header + body.repeated(5));
    const TextRange fold {301, 500};
    const QString longKey = QString("500:") + header.left(128) + QChar(0)
        + body.repeated(2).left(128) + QChar(0) + body.repeated(5).right(128);
    EXPECT_EQ(longView.folding->foldAnchor(fold), sha256Hex(longKey));
}

TEST(EditorFolding, EditsUnfoldOrShiftFolds)
{
    // Line 1 is the header of the folded lines 2 and 3.
    const QString text = "top\nhead {\n  a\n  b\n}\nend\n";
    const TextRange fold {11, 8};
    struct Case
    {
        const char *name;
        qsizetype location;
        qsizetype length;
        QString replacement;
        std::optional<TextRange> expected;
    };
    const QList<Case> cases {
        {"typing at the start of the header line", 4, 0, "x", std::nullopt},
        {"typing at the end of the header line", 10, 0, "x", std::nullopt},
        {"typing inside the folded lines", 13, 0, "x", std::nullopt},
        {"deleting the last folded line break", 18, 1, "", std::nullopt},
        {"typing at the start of the line after the fold", 19, 0, "x", std::nullopt},
        {"joining the header with the line above", 3, 1, "", std::nullopt},
        {"typing on the line above", 1, 0, "xy", TextRange {13, 8}},
        {"deleting on the line above", 0, 2, "", TextRange {9, 8}},
        {"typing after the fold's end", 20, 0, "x", fold},
        {"typing at the end of the text", 25, 0, "more", fold},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeView view(text);
        view.folding->setFoldedRanges({fold}, false);
        ASSERT_EQ(view.folding->foldedRanges(), QList<TextRange> {fold});
        const QString anchor = view.folding->foldAnchors().value(fold);
        const int invalidations = view.layoutInvalidations;

        view.replace(c.location, c.length, c.replacement);
        EXPECT_TRUE(view.folding->foldLayoutDirty());
        EXPECT_EQ(view.layoutInvalidations, invalidations); // no layout work of its own
        EXPECT_EQ(view.snippetEdits,
            QStringList {QStringLiteral("%1,%2,%3")
                             .arg(c.location)
                             .arg(c.length)
                             .arg(c.replacement.size())});
        if (!c.expected) {
            EXPECT_TRUE(view.folding->foldedRanges().isEmpty());
            EXPECT_TRUE(view.folding->foldAnchors().isEmpty());
            continue;
        }
        EXPECT_EQ(view.folding->foldedRanges(), QList<TextRange> {*c.expected});
        // The anchor travels with the fold and still fingerprints it.
        EXPECT_EQ(view.folding->foldAnchors().value(*c.expected), anchor);
        EXPECT_EQ(view.folding->foldAnchor(*c.expected), anchor);
    }
}

TEST(EditorFolding, SavesFoldsWithAnchors)
{
    FakeView view(numberedLines(10));
    EditorViewState state;
    state.foldedRanges = QList<TextRange> {{8, 8}};
    state.foldedAnchors = QStringList {"x"};
    view.folding->saveState(state);
    EXPECT_FALSE(state.foldedRanges); // nothing folded: both absent
    EXPECT_FALSE(state.foldedAnchors);

    view.folding->setFoldedRanges({view.lines(1, 2), view.lines(5, 8)}, false);
    view.folding->saveState(state);
    ASSERT_TRUE(state.foldedRanges && state.foldedAnchors);
    EXPECT_EQ(*state.foldedRanges, view.folding->foldedRanges());
    EXPECT_EQ(*state.foldedAnchors,
        (QStringList {*view.folding->foldAnchor(view.lines(1, 2)),
            *view.folding->foldAnchor(view.lines(5, 8))}));
}

// A fold of 500 units (a middle beyond its first and last 128) is saved, the
// text changed by one unit somewhere, and the saved state applied again.
TEST(EditorFolding, RestoresFoldsOnlyWhereTheirAnchorsMatch)
{
    const QString header = "fn main() {\n"; // 12 units
    QString body;
    for (int i = 0; i < 50; ++i)
        body += QStringLiteral("line %1 a\n").arg(i, 2, 10, QChar(u'0')); // 10 units each
    const QString text = "// above\n" + header + body + "}\n";
    const qsizetype bodyStart = 9 + 12;
    const TextRange fold {bodyStart, 500};

    FakeView original(text);
    original.folding->setFoldedRanges({fold}, false);
    EditorViewState saved;
    original.folding->saveState(saved);
    ASSERT_TRUE(saved.foldedRanges);

    // Replaces the one unit at `offset` by another, keeping every length.
    const auto changedAt = [&](qsizetype offset) {
        QString changed = text;
        changed[offset] = changed[offset] == u'Q' ? u'R' : u'Q';
        return changed;
    };
    struct Case
    {
        const char *name;
        QString text;
        bool restored;
    };
    const QList<Case> cases {
        {"the same text", text, true},
        {"a change in the first 128 folded units", changedAt(bodyStart + 1), false},
        {"a change at the 128th folded unit", changedAt(bodyStart + 127), false},
        {"a change in the middle of the fold", changedAt(bodyStart + 251), true},
        {"a change just before the last 128 units", changedAt(bodyStart + 500 - 129), true},
        {"a change at the last folded unit but one", changedAt(bodyStart + 498), false},
        {"a change in the header line", changedAt(9 + 3), false},
        {"a change in the line above the header", changedAt(3), true},
        {"a change after the fold", changedAt(bodyStart + 500), true},
        {"a longer fold", QString(text).insert(bodyStart + 251, "x"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeView view(c.text);
        view.folding->restoreState(saved);
        EXPECT_EQ(view.folding->foldedRanges(),
            c.restored ? QList<TextRange> {fold} : QList<TextRange> {});
        EXPECT_EQ(view.statesRemembered, 0); // restoring does not record the state
    }
}

TEST(EditorFolding, RestoresNothingFromMismatchedLists)
{
    FakeView view(numberedLines(10));
    const QList<TextRange> folds {view.lines(1, 1), view.lines(3, 4), view.lines(6, 8)};
    QStringList anchors;
    for (const TextRange &fold : folds)
        anchors << *view.folding->foldAnchor(fold);

    struct Case
    {
        const char *name;
        std::optional<QList<TextRange>> ranges;
        std::optional<QStringList> anchors;
        QList<TextRange> expected;
    };
    const QList<Case> cases {
        {"three ranges, two anchors", folds, anchors.first(2), {}},
        {"ranges without anchors", folds, std::nullopt, {}},
        {"anchors without ranges", std::nullopt, anchors, {}},
        {"an empty anchor never comes back", folds, QStringList {anchors[0], "", anchors[2]},
            {folds[0], folds[2]}},
        {"an anchor of another fold", folds, QStringList {anchors[1], anchors[1], anchors[2]},
            {folds[1], folds[2]}},
        {"all of them", folds, anchors, folds},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.folding->setFoldedRanges({view.lines(8, 9)}, false);
        EditorViewState state;
        state.foldedRanges = c.ranges;
        state.foldedAnchors = c.anchors;
        view.folding->restoreState(state);
        EXPECT_EQ(view.folding->foldedRanges(), c.expected);
    }
}

TEST(EditorFolding, FoldsSelectedLines)
{
    struct Case
    {
        const char *name;
        QString text;
        std::function<TextRange(const FakeView &)> select;
        std::function<TextRange(const FakeView &)> body;
        std::function<qsizetype(const FakeView &)> caret;
    };
    const QList<Case> cases {
        {"lines 3 to 7 selected completely", numberedLines(10),
            [](const FakeView &v) {
                return TextRange {v.lineStart(3), v.lineStart(8) - v.lineStart(3)};
            },
            [](const FakeView &v) { return v.lines(4, 7); },
            [](const FakeView &v) { return v.lineStart(4) - 1; }},
        {"a selection from mid line to mid line", numberedLines(10),
            [](const FakeView &v) {
                return TextRange {v.lineStart(2) + 3, 20};
            },
            [](const FakeView &v) { return v.lines(3, 4); },
            [](const FakeView &v) { return v.lineStart(3) - 1; }},
        {"CR LF breaks stay hidden with their line", "a\r\nb\r\nc\r\nd",
            [](const FakeView &v) {
                return TextRange {0, v.lineStart(3)};
            },
            [](const FakeView &v) { return v.lines(1, 2); },
            [](const FakeView &) { return qsizetype(1); }},
        {"through a text end without line break", "a\nb\nc",
            [](const FakeView &) {
                return TextRange {0, 5};
            },
            [](const FakeView &v) { return v.lines(1, 2); },
            [](const FakeView &) { return qsizetype(1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeView view(c.text);
        view.structure.reset(); // a selection needs no structure
        view.selections = {c.select(view)};
        runTask(view.folding->foldText());
        EXPECT_EQ(view.folding->foldedRanges(), QList<TextRange> {c.body(view)});
        EXPECT_EQ(view.selections, (QList<TextRange> {TextRange {c.caret(view), 0}}));
        EXPECT_EQ(view.statesRemembered, 1);
        EXPECT_GE(view.typingGroupsEnded, 1);
        EXPECT_EQ(view.snippetsEnded, 1);
        EXPECT_EQ(view.scrolls, 1);
        EXPECT_EQ(view.folding->pendingStructureCount(), 0);
    }
}

// "outer {" (line 0) holds "inner {" (line 2), whose body is lines 3 and 4;
// the outer body is lines 1 to 5.
TEST(EditorFolding, FoldsTheInnermostBlockAtTheCaret)
{
    const QString text = "outer {\n  x\n  inner {\n    y\n    z\n  }\n}\nfree\n";
    FakeView view(text);
    const EditorFoldRegion outer {view.lineStart(0), view.lines(1, 5)};
    const EditorFoldRegion inner {view.lineStart(2), view.lines(3, 4)};
    // Two one-line regions of equal length, both around the start of line 4.
    const EditorFoldRegion third {view.lineStart(2), view.lines(3, 3)};
    const EditorFoldRegion fourth {view.lineStart(3), view.lines(4, 4)};
    struct Case
    {
        const char *name;
        qsizetype caret;
        QList<EditorFoldRegion> regions;
        std::optional<TextRange> folded;
    };
    const QList<Case> cases {
        {"inside the inner block", view.lineStart(3) + 4, {outer, inner}, inner.body},
        {"on the outer header line", 3, {outer, inner}, outer.body},
        {"at the start of the inner closing line", inner.body.end(), {outer, inner}, inner.body},
        {"on the inner header, before its block", view.lineStart(2) + 1, {outer, inner},
            inner.body},
        {"after the outer block", view.lineStart(7), {outer, inner}, std::nullopt},
        {"a selection within one line", view.lineStart(3) + 4, {outer, inner}, inner.body},
        {"equally short regions: the first", view.lineStart(4), {third, fourth}, third.body},
        {"equally short regions, other order", view.lineStart(4), {fourth, third}, fourth.body},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeView fresh(text);
        fresh.structure = structureOf(c.regions);
        fresh.selections = {TextRange {c.caret, QString(c.name).startsWith("a selection") ? 2 : 0}};
        runTask(fresh.folding->foldText());
        if (!c.folded) {
            EXPECT_TRUE(fresh.folding->foldedRanges().isEmpty());
            EXPECT_EQ(fresh.notices, QStringList {NativeEditorFolding::noFoldableBlockNotice()});
            continue;
        }
        EXPECT_TRUE(fresh.notices.isEmpty());
        EXPECT_EQ(fresh.folding->foldedRanges(), QList<TextRange> {*c.folded});
        // The caret ends at the end of the header line, outside the fold.
        ASSERT_EQ(fresh.selections.size(), 1);
        EXPECT_EQ(fresh.selections[0].location, c.folded->location - 1);
    }
    EXPECT_EQ(NativeEditorFolding::noFoldableBlockNotice(),
        "No foldable block here. Select several lines to fold any text.");
}

TEST(EditorFolding, FoldBlockReplacesIntersectingFolds)
{
    FakeView view(numberedLines(12));
    view.folding->setFoldedRanges({view.lines(2, 3), view.lines(5, 6), view.lines(9, 10)}, false);
    view.folding->foldBlock(view.lineStart(4) + 2, view.lines(5, 8));
    EXPECT_EQ(view.folding->foldedRanges(),
        (QList<TextRange> {view.lines(2, 3), view.lines(5, 8), view.lines(9, 10)}));
    EXPECT_EQ(view.selections, (QList<TextRange> {TextRange {view.lineStart(5) - 1, 0}}));
    view.folding->foldBlock(view.lineStart(1), view.lines(2, 9));
    EXPECT_EQ(view.folding->foldedRanges(), QList<TextRange> {view.lines(2, 9)});
}

TEST(EditorFolding, UnfoldsAndFindsFolds)
{
    FakeView view(numberedLines(12));
    const TextRange first = view.lines(2, 3);
    const TextRange second = view.lines(6, 8);
    const auto reset = [&] {
        view.folding->setFoldedRanges({first, second}, false);
        view.statesRemembered = 0;
    };

    // Queries: bisection over the folds.
    reset();
    EXPECT_FALSE(view.folding->isFolded(first.location - 1));
    EXPECT_TRUE(view.folding->isFolded(first.location));
    EXPECT_TRUE(view.folding->isFolded(first.end() - 1));
    EXPECT_FALSE(view.folding->isFolded(first.end()));
    EXPECT_TRUE(view.folding->isFolded(second.location + 5));
    EXPECT_EQ(view.folding->foldedRange(second.location), second);
    EXPECT_FALSE(view.folding->foldedRange(second.location + 1));
    EXPECT_FALSE(view.folding->foldedRange(0));

    struct Case
    {
        const char *name;
        std::function<void()> act;
        QList<TextRange> remaining;
    };
    const QList<Case> cases {
        {"a caret inside a fold",
            [&] {
                view.folding->unfold({first.location + 3, 0});
            },
            {second}},
        {"a caret right after a fold",
            [&] {
                view.folding->unfold({first.end(), 0});
            },
            {first, second}},
        {"a selection reaching into a fold",
            [&] {
                view.folding->unfold({first.end() - 2, second.location - first.end() + 3});
            },
            {}},
        {"a selection ending where a fold starts",
            [&] {
                view.folding->unfold({first.end(), second.location - first.end()});
            },
            {first, second}},
        {"the unfold command on a header line",
            [&] {
                view.selections = {TextRange {view.lineStart(5) + 2, 0}};
                view.folding->unfoldText();
            },
            {first}},
        {"the unfold command on an unrelated line",
            [&] {
                view.selections = {TextRange {view.lineStart(10), 0}};
                view.folding->unfoldText();
            },
            {first, second}},
        {"the unfold command with a selection over a fold",
            [&] {
                view.selections = {TextRange {view.lineStart(9) - 1, 3}};
                view.folding->unfoldText();
            },
            {first}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        c.act();
        EXPECT_EQ(view.folding->foldedRanges(), c.remaining);
        // The state is recorded only when something was unfolded.
        EXPECT_EQ(view.statesRemembered, c.remaining.size() == 2 ? 0 : 1);
    }
}

TEST(EditorFolding, FoldAllFoldsOutermostRegions)
{
    // Two top-level blocks; the first holds a nested one.
    const QString text = "a {\n  b {\n    c\n  }\n}\nd {\n  e\n}\nf\n";
    FakeView view(text);
    const EditorFoldRegion first {view.lineStart(0), view.lines(1, 3)};
    const EditorFoldRegion nested {view.lineStart(1), view.lines(2, 2)};
    const EditorFoldRegion second {view.lineStart(5), view.lines(6, 6)};
    view.structure = structureOf({first, nested, second});
    view.folding->setFoldedRanges({view.lines(8, 8)}, false); // a fold made from a selection

    // A caret inside the nested block, and a selection from inside the first
    // block to inside the second.
    view.selections = {TextRange {view.lineStart(2) + 2, 0},
        TextRange {view.lineStart(3), view.lineStart(6) + 1 - view.lineStart(3)}};
    view.statesRemembered = 0;
    runTask(view.folding->foldAll());

    EXPECT_EQ(view.folding->foldedRanges(), (QList<TextRange> {first.body, second.body}));
    EXPECT_EQ(view.selections,
        (QList<TextRange> {TextRange {3, 0}, TextRange {3, view.lineStart(5) + 3 - 3}}));
    EXPECT_EQ(view.statesRemembered, 1);
    EXPECT_EQ(view.snippetsEnded, 1);
    EXPECT_EQ(view.scrolls, 1);
}

TEST(EditorFolding, FoldAllWithoutStructureUnfoldsEverything)
{
    struct Case
    {
        const char *name;
        QString text;
        EditorLanguage language;
        bool limited;
    };
    const QString longText
        = QString("x\n").repeated(EditorStructure::maximumTextLength / 2) + "{\n}\n";
    const QList<Case> cases {
        {"a plain document", numberedLines(10), EditorLanguage::plain, false},
        {"a text beyond the structure's limit", longText, EditorLanguage::c, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> computed {0};
        FakeView view(c.text, c.language, [&computed](QStringView, EditorLanguage) {
            ++computed;
            return EditorStructure {};
        });
        view.structure.reset();
        view.folding->setFoldedRanges({view.lines(1, 2), view.lines(4, 5)}, false);
        runTask(view.folding->foldAll());
        EXPECT_TRUE(view.folding->foldedRanges().isEmpty());
        EXPECT_EQ(computed, 0);

        std::optional<EditorStructure> seen;
        runTask(view.folding->withCurrentStructure(
            [&](const EditorStructure &structure) { seen = structure; }));
        ASSERT_TRUE(seen);
        EXPECT_TRUE(seen->folds.isEmpty());
        EXPECT_EQ(seen->limited, c.limited);

        view.selections = {TextRange {view.lineStart(1), 0}};
        runTask(view.folding->foldText());
        EXPECT_EQ(view.notices, QStringList {NativeEditorFolding::noFoldableBlockNotice()});
    }
}

// Without a current structure one is computed off the main thread and used
// only if the view still shows the same buffer at the same generation.
TEST(EditorFolding, ComputesAStructureWhenTheKeptOneIsStale)
{
    struct Gate
    {
        QSemaphore entered;
        QSemaphore release;
        std::atomic<int> calls {0};
    };
    const QString text = "a {\n  b\n}\nc\n";
    const auto structureFor = [](QStringView computed) {
        // One region: line 1 folded under line 0, checked against the text.
        EXPECT_EQ(computed.toString(), QStringLiteral("a {\n  b\n}\nc\n"));
        return structureOf({EditorFoldRegion {0, TextRange {4, 4}}});
    };

    struct Case
    {
        const char *name;
        std::function<void(FakeView &)> meanwhile;
        bool applied;
    };
    const QList<Case> cases {
        {"nothing changes", [](FakeView &) {}, true},
        {"the user keeps typing", [](FakeView &view) { view.replace(11, 0, "d"); }, false},
        {"the view shows another buffer",
            [](FakeView &view) { view.buffer = std::make_unique<QObject>(); }, false},
        {"the buffer goes away", [](FakeView &view) { view.buffer.reset(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto gate = std::make_shared<Gate>();
        FakeView view(text, EditorLanguage::c, [gate, structureFor](QStringView t, EditorLanguage) {
            ++gate->calls;
            gate->entered.release();
            gate->release.acquire();
            return structureFor(t);
        });
        view.structure.reset();
        view.selections = {TextRange {5, 0}};
        QCoro::Task<void> folding = view.folding->foldText();
        ASSERT_TRUE(waitUntil([&] { return gate->entered.available() > 0; }));
        EXPECT_EQ(view.folding->pendingStructureCount(), 1);
        c.meanwhile(view);
        gate->release.release();
        runTask(std::move(folding));
        EXPECT_EQ(view.folding->pendingStructureCount(), 0);
        EXPECT_EQ(gate->calls, 1);
        if (c.applied) {
            EXPECT_EQ(view.appliedStructures.size(), 1);
            EXPECT_EQ(view.folding->foldedRanges(), (QList<TextRange> {TextRange {4, 4}}));
        } else {
            EXPECT_TRUE(view.appliedStructures.isEmpty());
            EXPECT_TRUE(view.folding->foldedRanges().isEmpty());
            EXPECT_TRUE(view.notices.isEmpty());
        }
    }

    {
        SCOPED_TRACE("the view goes away");
        auto gate = std::make_shared<Gate>();
        auto view = std::make_unique<FakeView>(
            text, EditorLanguage::c, [gate, structureFor](QStringView t, EditorLanguage) {
                gate->entered.release();
                gate->release.acquire();
                return structureFor(t);
            });
        view->structure.reset();
        QCoro::Task<void> folding = view->folding->foldAll();
        ASSERT_TRUE(waitUntil([&] { return gate->entered.available() > 0; }));
        view.reset();
        gate->release.release();
        runTask(std::move(folding)); // ends without touching the view
    }
}
