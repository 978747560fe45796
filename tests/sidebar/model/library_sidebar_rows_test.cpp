/*
 * Checks which documents and saved Views the library sidebar lists, in what order, and the exact
 * texts shown with them. Titles go into a LibraryDocumentIndex, whose matching() yields positions
 * in the header list, and buildLibraryDocumentRows turns an index, a filter and an optional
 * selected document into capped rows, a match count and an overflow or empty text. The title
 * filter is reached by three routes, through the index, on strings and on UTF-8 bytes, and all
 * three must agree. View rows are built from LiveSearchView values, with a library to look up the
 * names of their targets.
 */
#include "sidebar/model/LibrarySidebarRows.h"
#include "sidebar/model/LibraryTitleFilter.h"

#include "searchmodel/TextScopeKind.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

namespace vantrel {
namespace {

// A fresh random id for each document lets a test trace a row back to its header by id, even if
// two titles were equal.
RecoveryDocument documentTitled(const QString &title)
{
    RecoveryDocument document;
    document.id = QUuid::createUuid();
    document.title = title;
    return document;
}

// matching() gives positions, not documents, so they are looked up in the same list that was
// handed to setHeaders. The titles come back in the order the index reports them, which lets a
// caller check order as well as membership.
QStringList titlesPassing(const QStringList &titles, const QString &filter)
{
    LibraryDocumentIndex index;
    QList<RecoveryDocument> headers;
    for (const QString &title : titles)
        headers.append(documentTitled(title));
    index.setHeaders(headers);
    QStringList kept;
    for (qsizetype position : index.matching(filter))
        kept.append(headers.at(position).title);
    return kept;
}

TEST(LibraryTitleFilter, KeepsTitlesContainingTheFilterAsTyped)
{
    // The same accented letter in two spellings: one code point U+00E9 here, and a plain e
    // followed by the combining accent U+0301 below. They look alike on screen but differ as
    // stored text, so a plain comparison would miss one from the other.
    const QString composed = QStringLiteral("Caf\u00E9 notes");
    const QString decomposed = QStringLiteral("Cafe\u0301");
    struct Case
    {
        const char *what;
        QStringList titles;
        QString filter;
        QStringList kept;
    };
    // Matching is one substring test on folded, composed text. Folding turns sharp s into "ss", so
    // "STRASSE" finds both spellings, where lowering alone would leave the sharp s as it is.
    // Composing makes the e and its accent one character, so "cafe" does not match the accented
    // title, and the decomposed filter does not find plain "Cafe". The ligature folds to "fi" and
    // so finds "file.c", but not "f-i".
    const Case cases[] = {
        {"empty filter keeps all, in order", {"b", "a"}, "", {"b", "a"}},
        {"one space keeps titles with a space", {"Plan", "Road map", "Two  spaces"}, " ",
            {"Road map", "Two  spaces"}},
        {"not trimmed", {"Plan", "Road map"}, " map", {"Road map"}},
        {"not split into words", {"Road map", "map road"}, "road map", {"Road map"}},
        {"case ignored", {"Meeting NOTES", "other"}, "notes", {"Meeting NOTES"}},
        {"case folded, not lowered: sharp s", {"Stra\u00DFe", "Strasse"}, "STRASSE",
            {"Stra\u00DFe", "Strasse"}},
        {"accents kept", {composed, "Cafe notes"}, "cafe", {"Cafe notes"}},
        {"a decomposed filter finds a composed title", {composed, "Cafe"}, decomposed, {composed}},
        {"a composed filter finds a decomposed title", {decomposed + " x", "Cafe"},
            QStringLiteral("caf\u00E9"), {decomposed + " x"}},
        {"nothing matches", {"alpha"}, "zeta", {}},
        // Filters that fold to ASCII find ASCII titles; others never do.
        {"Kelvin sign", {"Kelvin", "kilo", "x"}, QStringLiteral("\u212A"), {"Kelvin", "kilo"}},
        {"ligature", {"file.c", QStringLiteral("\uFB01le.c"), "f-i"}, QStringLiteral("\uFB01"),
            {"file.c", QStringLiteral("\uFB01le.c")}},
        {"an accent in the filter", {"cafe.md", composed}, QStringLiteral("\u00E9"), {composed}},
        {"ASCII filter, titles of both kinds", {"DRIVERS/usb", "Dr\u00EFvers/USB", "usb"}, "Usb",
            {"DRIVERS/usb", "Dr\u00EFvers/USB", "usb"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(titlesPassing(c.titles, c.filter), c.kept);
        // The one-off forms, on strings and on UTF-8, agree with the index.
        const LibraryTitleFilter filter(c.filter);
        // Two separate lists, so that a failure shows which of the two forms disagrees with the
        // expected titles.
        QStringList direct;
        QStringList utf8;
        for (const QString &title : c.titles) {
            if (filter.matches(title))
                direct.append(title);
            if (filter.matchesUtf8(title.toUtf8()))
                utf8.append(title);
        }
        EXPECT_EQ(direct, c.kept);
        EXPECT_EQ(utf8, c.kept);
    }
}

// Paths as a folder lister prints them, ASCII mostly, in random case with
// some characters that fold or compose, against filters cut from them in
// another case: the UTF-8 test says what the string test says.
TEST(LibraryTitleFilter, Utf8TestAgreesWithTheStringTestOnRandomPaths)
{
    // Plain path parts, pairs that differ only in case, and characters that are hard to match:
    // some fold to ASCII letters (sharp s, the Kelvin sign, the ligature), one letter comes both
    // composed and decomposed, and the last lies outside the basic plane and so takes two UTF-16
    // units.
    const QStringList pieces {"a", "B", "z", "Q", "/", ".", "_", "-", "0", "usb", "USB", "Kconfig",
        "drivers/", "k", "s", "SS", QStringLiteral("\u00DF"), QStringLiteral("\u212A"),
        QStringLiteral("\u00E9"), QStringLiteral("e\u0301"), QStringLiteral("\uFB01"),
        QStringLiteral("\u0130"), QStringLiteral("\uFF21"), QStringLiteral("\U0001F600")};
    // A fixed seed gives the same paths and filters on each run, so a failure can be repeated and
    // the counts checked at the end do not vary.
    QRandomGenerator random(113);
    const auto pick = [&] { return pieces.at(random.bounded(int(pieces.size()))); };
    const auto isAscii = [](QChar c) { return c.unicode() < 0x80; };
    // Changes one UTF-16 unit at a time, so the text keeps its length: a sharp s is not spelled
    // out as "SS" here. That spelling comes in as a piece of its own.
    const auto randomCase = [&](const QString &text) {
        QString changed;
        for (const QChar c : text)
            changed += random.bounded(2) ? c.toUpper() : c.toLower();
        return changed;
    };
    int matched = 0;
    int asciiPaths = 0;
    for (int round = 0; round < 2000; ++round) {
        // Four in five paths are ASCII, as in a source tree.
        const bool ascii = random.bounded(5) != 0;
        QString path;
        // The header has no step because a piece that is refused must not count. The counter goes
        // down only after a piece is appended, so a path has 1 to 12 pieces whatever was skipped.
        for (int i = 1 + random.bounded(12); i > 0;) {
            const QString piece = pick();
            if (ascii && !std::all_of(piece.cbegin(), piece.cend(), isAscii))
                continue;
            path += piece;
            --i;
        }
        // Counts the paths limited to ASCII pieces. One that was not limited may still come out as
        // ASCII by chance and is not counted.
        asciiPaths += ascii;
        // The path holds at least one non-empty piece, so the bound is above zero and the start
        // lies inside the path. The cut goes by UTF-16 units and may split a pair or leave an
        // accent without its letter, which the filter must cope with too.
        const qsizetype from = random.bounded(int(path.size()));
        // Three kinds of filter: up to four units cut from the path, which are likely to match;
        // two joined pieces, which seldom will; and one piece exactly as listed.
        const QString filters[] = {
            randomCase(path.mid(from, 1 + random.bounded(4))), randomCase(pick() + pick()), pick()};
        for (const QString &typed : filters) {
            const LibraryTitleFilter filter(typed);
            const bool expected = filter.matches(path);
            matched += expected;
            ASSERT_EQ(filter.matchesUtf8(path.toUtf8()), expected)
                << "path " << path.toStdString() << ", filter " << typed.toStdString();
        }
    }
    // Both answers came often, on both kinds of paths.
    EXPECT_GT(matched, 1000);
    // 2,000 rounds with three filters each make 6,000 comparisons, so fewer than 5,000 matches
    // means more than 1,000 misses. Without both bounds, a filter that gave one answer to
    // everything could pass in both forms.
    EXPECT_LT(matched, 5000);
    EXPECT_GT(asciiPaths, 1000);
    // About 400 of the 2,000 paths are expected to be free of the ASCII limit, so 200 leaves ample
    // room for chance.
    EXPECT_GT(2000 - asciiPaths, 200);
}

TEST(LibraryDocumentRows, OnlyTheTitleIsSearched)
{
    // The title shares no text with the filters below, while each filter occurs in the display
    // title or the path. A row could therefore appear only if one of those two fields were
    // searched.
    RecoveryDocument document = documentTitled(QStringLiteral("Untitled"));
    document.displayTitle = QStringLiteral("Quarterly report");
    document.externalPath = QStringLiteral("/home/me/quarterly.txt");
    LibraryDocumentIndex index;
    index.setHeaders({document});
    for (const QString &filter : {QStringLiteral("Quarterly"), QStringLiteral("quarterly.txt"),
             QStringLiteral("/home")}) {
        SCOPED_TRACE(filter.toStdString());
        const LibraryDocumentRows shown = buildLibraryDocumentRows(index, filter, std::nullopt);
        EXPECT_TRUE(shown.rows.isEmpty());
        EXPECT_EQ(shown.emptyText, QStringLiteral("No matching documents."));
    }
}

TEST(LibraryDocumentRows, CapsTheRowsAndCountsEveryMatch)
{
    struct Case
    {
        int documents;
        qsizetype rows;
        // No value means that the text must be absent, which is not the same as an empty string.
        std::optional<QString> overflow;
        std::optional<QString> empty;
    };
    // The cap is 25 rows. At 25 documents everything fits and there is no overflow text; at 26 the
    // text appears and gives the total number of matches, 26, not the single one left out. The
    // empty text appears only at zero.
    const Case cases[] = {
        {0, 0, std::nullopt, QStringLiteral("Your documents will appear here.")},
        {1, 1, std::nullopt, std::nullopt},
        {25, 25, std::nullopt, std::nullopt},
        {26, 25, QStringLiteral("Find in 26 documents\u2026"), std::nullopt},
        {300, 25, QStringLiteral("Find in 300 documents\u2026"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.documents);
        QList<RecoveryDocument> headers;
        for (int i = 0; i < c.documents; ++i)
            headers.append(documentTitled(QStringLiteral("Note %1").arg(i)));
        LibraryDocumentIndex index;
        index.setHeaders(headers);
        const LibraryDocumentRows shown = buildLibraryDocumentRows(index, {}, std::nullopt);
        EXPECT_EQ(shown.rows.size(), c.rows);
        EXPECT_EQ(shown.matchCount, c.documents);
        EXPECT_EQ(shown.overflowTitle, c.overflow);
        EXPECT_EQ(shown.emptyText, c.empty);
        // The rows are the first matches, newest first as published.
        for (qsizetype i = 0; i < shown.rows.size(); ++i)
            EXPECT_EQ(shown.rows.at(i).id, headers.at(i).id);
    }
    // Called directly, because a list with one match does not overflow and so would not show the
    // singular form.
    EXPECT_EQ(libraryOverflowTitle(1), QStringLiteral("Find in 1 document\u2026"));
}

TEST(LibraryDocumentRows, AnEmptyLibraryWithAFilterSaysNothingMatches)
{
    // No headers are set at all, so the filter alone decides between the two texts: any typed
    // filter reports no match, and without one the invitation is shown.
    const LibraryDocumentIndex empty;
    EXPECT_EQ(buildLibraryDocumentRows(empty, QStringLiteral("x"), std::nullopt).emptyText,
        QStringLiteral("No matching documents."));
    EXPECT_EQ(buildLibraryDocumentRows(empty, {}, std::nullopt).emptyText,
        QStringLiteral("Your documents will appear here."));
}

TEST(LibraryDocumentRows, ToolTipNamesTheFileOrTheLibrary)
{
    // Has no external path, so the second line of its tooltip says where it is kept instead of
    // giving a path.
    RecoveryDocument stored = documentTitled(QStringLiteral("Draft"));
    RecoveryDocument onDisk = documentTitled(QStringLiteral("todo.txt"));
    onDisk.externalPath = QStringLiteral("/home/me/todo.txt");
    EXPECT_EQ(libraryDocumentToolTip(stored), QStringLiteral("Draft\nStored in Vantrel"));
    EXPECT_EQ(libraryDocumentToolTip(onDisk), QStringLiteral("todo.txt\n/home/me/todo.txt"));
}

TEST(LibraryDocumentRows, TheMarkFollowsThisWindowsSelectedTabOnly)
{
    const RecoveryDocument first = documentTitled(QStringLiteral("First"));
    const RecoveryDocument second = documentTitled(QStringLiteral("Second"));
    RecoveryWindow mine;
    // This window holds both documents, and the second is also open in the other window. Being
    // open in a window is therefore not enough for a mark: only the selected tab counts.
    mine.documents = {first.id, second.id};
    mine.selected = first.id;
    RecoveryWindow other;
    other.documents = {second.id};
    other.selected = second.id;
    RecoveryWindow empty;
    LibraryDocumentIndex index;
    index.setHeaders({first, second});

    struct Case
    {
        const char *what;
        QUuid window;
        QList<bool> marks;
    };
    // Marks are in row order, first then second. The last two cases reach the same result by
    // different ways: a window that is known but has nothing selected, and an id that matches none
    // of the windows passed in.
    const Case cases[] = {
        {"this window's selected tab", mine.id, {true, false}},
        {"the other window's selection shows there only", other.id, {false, true}},
        {"a window without a selected tab", empty.id, {false, false}},
        {"a window without a record", QUuid::createUuid(), {false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // windowSelectedDocument reduces the windows to one optional document id, and the row
        // builder marks the row with that id. The builder itself is not told about windows.
        const LibraryDocumentRows shown = buildLibraryDocumentRows(
            index, {}, windowSelectedDocument({mine, other, empty}, c.window));
        QList<bool> marks;
        for (const LibraryDocumentRow &row : shown.rows)
            marks.append(row.selected);
        EXPECT_EQ(marks, c.marks);
    }
}

TEST(LibrarySidebarSections, TitlesInOrder)
{
    EXPECT_EQ(librarySectionTitles(),
        QStringList({"Documents", "Workspaces", "Projects", "Views"}));
}

// The query is the same for each View and does not show up in the texts compared below. The id
// stays unset for scopes that name no particular target.
LiveSearchView viewOver(const QString &name, TextScopeKind kind, bool pinned,
    std::optional<QUuid> id = std::nullopt)
{
    TextSearchRule rule;
    rule.query = QStringLiteral("needle");
    rule.scope.kind = kind;
    rule.scope.id = id;
    return LiveSearchView::create(name, rule, pinned);
}

TEST(LibraryViewRows, CaptionFollowsTheScopeKind)
{
    struct Case
    {
        TextScopeKind kind;
        const char *caption;
    };
    const Case cases[] = {
        {TextScopeKind::currentFile, "Follows the active document"},
        {TextScopeKind::currentSession, "Follows the active session"},
        {TextScopeKind::currentWorkspace, "Follows the last activated workspace"},
        {TextScopeKind::document, "Fixed target \u00B7 stays with this search"},
        {TextScopeKind::session, "Fixed target \u00B7 stays with this search"},
        {TextScopeKind::workspace, "Fixed target \u00B7 stays with this search"},
        {TextScopeKind::project, "Fixed target \u00B7 stays with this search"},
        {TextScopeKind::checkpoint, "Fixed target \u00B7 stays with this search"},
        {TextScopeKind::retained, "Library-wide scope"},
        {TextScopeKind::history, "Library-wide scope"},
    };
    // Stops the test if a scope kind is added to allTextScopeKinds without a row in the table, so
    // a new kind cannot go without a checked caption.
    ASSERT_EQ(std::size(cases), allTextScopeKinds.size());
    for (const Case &c : cases) {
        SCOPED_TRACE(title(c.kind).toStdString());
        // The table holds narrow strings in which the middle dot takes more than one byte, so they
        // have to be decoded as UTF-8 before comparing.
        EXPECT_EQ(searchScopeBehaviorLabel(c.kind), QString::fromUtf8(c.caption));
    }
}

TEST(LibraryViewRows, RowsKeepTheRegistryOrderWithPinMenuTitleAndToolTip)
{
    SessionLibrary library;
    VantrelProject project;
    project.name = QStringLiteral("notes");
    project.path = QStringLiteral("/home/me/notes");
    // The library receives a copy with the same id, so project.id can still be used below to point
    // a View at the stored project.
    library.projects.append(project);
    const QList<LiveSearchView> views {
        viewOver(QStringLiteral("Pinned everywhere"), TextScopeKind::retained, true),
        viewOver(QStringLiteral("In notes"), TextScopeKind::project, false, project.id),
        viewOver(QStringLiteral("Gone project"), TextScopeKind::project, false,
            QUuid::createUuid()),
    };
    const QList<LibraryViewRow> rows
        = buildLibraryViewRows(views, TextSearchContext {}, library, {}, {});
    ASSERT_EQ(rows.size(), 3);

    EXPECT_EQ(rows.at(0).id, views.at(0).id);
    EXPECT_TRUE(rows.at(0).pinned);
    // The menu title names what a click would do, so it is the opposite of the present state: a
    // pinned View offers "Unpin".
    EXPECT_EQ(rows.at(0).pinItemTitle, QStringLiteral("Unpin"));
    // Three lines: the View's name, the caption for its scope kind, and the target as the resolver
    // names it.
    EXPECT_EQ(rows.at(0).toolTip,
        QStringLiteral("Pinned everywhere\nLibrary-wide scope\nAll retained documents"));

    EXPECT_FALSE(rows.at(1).pinned);
    EXPECT_EQ(rows.at(1).pinItemTitle, QStringLiteral("Pin"));
    EXPECT_EQ(rows.at(1).toolTip,
        QStringLiteral("In notes\nFixed target \u00B7 stays with this search\nProject: notes"));

    // A View whose project is gone keeps its row; the resolver names it.
    EXPECT_EQ(rows.at(2).name, QStringLiteral("Gone project"));
    EXPECT_EQ(rows.at(2).toolTip,
        QStringLiteral("Gone project\nFixed target \u00B7 stays with this search\n"
                       "Project: Unavailable"));
}

TEST(LibraryViewRows, NoViewsNoRows)
{
    // An empty list gives no rows, so the hint to save a search is a constant of its own and not a
    // row.
    EXPECT_TRUE(buildLibraryViewRows({}, {}, SessionLibrary {}, {}, {}).isEmpty());
    EXPECT_EQ(kNoSavedViewsText, QStringLiteral("Save a search as a View to return to it here."));
}

} // namespace
} // namespace vantrel
