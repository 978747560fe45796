/*
 * Drives a QuickOpenSheet through its real widgets and checks what it leaves behind: the flag,
 * scope and content search on the window model, and the requests caught by the fake library and
 * application. SheetFixture stores documents and builds the window model; a test then sets any
 * project or scope, calls show(), and waits with settled() before it reads rows. Keys and clicks
 * go to child widgets found by object name. Closing shows at once as a cleared flag on the window,
 * while opening is waited for, since it may finish on a later turn of the event loop.
 */
#include "registry/WindowTestSupport.h"
#include "support/QtPrinting.h"
#include "support/TestFiles.h"
#include "support/WidgetClicks.h"
#include "window/FakeWindowApplication.h"

#include "platform/Uuid.h"
#include "sidebar/LibrarySidebarApplication.h"
#include "sidebar/QuickOpenSheet.h"
#include "window/RecoveryWindowModel.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vantrel::test {
namespace {

// No wait, but the results still come on a later turn of the event loop, as
// with a real debounce, rather than inside the keystroke when the search of
// the open documents happens to be done at once.
QCoro::Task<bool> noDebounce(std::chrono::milliseconds, CancellationFlag flag)
{
    // The flag is handed on, so a search that is cancelled during its wait can still be stopped
    // there, even with a wait of zero.
    co_return co_await cancellableSleep(std::chrono::milliseconds(0), flag);
}

// Records the documents the sheet asked to open.
class FakeQuickOpenLibrary : public LibrarySidebarApplication
{
public:
    // Window ID and document ID of each request, in the order of the calls.
    QList<std::pair<std::optional<QUuid>, QUuid>> opened;

    QCoro::Task<void> openDocumentInWindow(std::optional<QUuid> windowID, QUuid documentID) override
    {
        opened.append({windowID, documentID});
        co_return;
    }
    // The remaining overrides do nothing and leave no trace, so an empty list above says only that
    // no document was opened through openDocumentInWindow.
    QCoro::Task<void> openSearchViewWindow(QUuid) override { co_return; }
    void promptNewWorkspace(std::optional<QUuid>) override { }
    void chooseProjectFolder(std::optional<QUuid>) override { }
    void showSearch() override { }
    void searchProject(QUuid) override { }
    void quickOpen() override { }
    QCoro::Task<void> showWorkspace(QUuid, bool) override { co_return; }
    void showWorkspaceMembers(QUuid) override { }
    void showWorkspaceRename(QUuid) override { }
    void showOrganizerSection(std::optional<QString>) override { }
    bool canShowOrganizer() const override { return false; }
};

// A window with three open documents ("text 0" … "text 2") and a closed
// one, and the sheet over it.
struct SheetFixture
{
    OpenRegistry open;
    // Bound to the registry inside open, so open has to stay declared before it.
    DocumentRegistry &registry = *open.registry;
    RecoveryWindow record;
    RecoveryDocument closed;
    // Made in the constructor body, because it needs the ID of the record that is filled in there.
    std::unique_ptr<RecoveryWindowModel> window;
    FakeWindowApplication application;
    FakeQuickOpenLibrary library;
    std::unique_ptr<QuickOpenSheet> sheet;

    // Titles run from "text 0" upwards. The closed document is stored in the registry too, but its
    // ID is not in record.documents, and that is what sets it apart from the open ones.
    explicit SheetFixture(int documents = 3)
    {
        record = windowWithDocuments(open, documents);
        for (int i = 0; i < documents; ++i)
            retitle(record.documents.at(i), QStringLiteral("text %1").arg(i));
        closed = open.storedDocument(QStringLiteral("closed one"));
        closed.title = QStringLiteral("closed one");
        registry.updateHeader(closed);
        window = std::make_unique<RecoveryWindowModel>(
            record.id, WindowPresentation {}, [](const WindowPresentation &) {});
    }
    // The sheet is built on the registry, window, library and application, so it has to go first,
    // while they all still exist.
    ~SheetFixture() { sheet.reset(); }

    // Changes a copy of the header and hands it back to the registry. Returning right after the
    // update ends the walk before the loop could go on over headers that have just changed. An
    // unknown ID changes nothing.
    void retitle(const QUuid &id, const QString &title)
    {
        for (RecoveryDocument header : registry.headers()) {
            if (header.id == id) {
                header.title = title;
                registry.updateHeader(header);
                return;
            }
        }
    }
    // The open documents' titles as the library lists them.
    QStringList openTitles() const
    {
        // The order is the registry's, which need not be that of record.documents. Tests therefore
        // take their expected rows from here instead of spelling out "text 0" first.
        QStringList titles;
        for (const RecoveryDocument &header : registry.headers()) {
            if (record.documents.contains(header.id))
                titles << header.title;
        }
        return titles;
    }
    // Gives the null ID when no title matches, and the first match when several do, so titles in a
    // test should be distinct.
    QUuid idOf(const QString &title) const
    {
        for (const RecoveryDocument &header : registry.headers()) {
            if (header.title == title)
                return header.id;
        }
        return {};
    }

    // The flag is raised first, so that a later false shows that the sheet asked to close. Set the
    // scope and the presentation before calling this. A sheet from an earlier call lives until the
    // new one is built, so loops reset it beforehand.
    QuickOpenSheet &show(QuickOpenModel::Sleep sleep = noDebounce)
    {
        window->setShowQuickOpen(true);
        sheet = std::make_unique<QuickOpenSheet>(
            registry, *window, library, application, std::move(sleep));
        sheet->show();
        return *sheet;
    }
    // False means the search was still running when the wait gave up. Tests assert on it, so that
    // they don't go on to read rows that are not final.
    bool settled() const
    {
        return waitUntil([this] { return !sheet->model().searching(); });
    }

    // Gives null when no child has both this type and this object name, so renaming a widget in
    // the sheet breaks the tests here.
    template <typename T> T *find(const char *name) const
    {
        return sheet->findChild<T *>(QString::fromLatin1(name));
    }
    QLineEdit *query() const { return find<QLineEdit>("quickOpen.query"); }
    QPushButton *button(const char *name) const { return find<QPushButton>(name); }
    void key(QWidget *target, int key) const
    {
        // sendEvent delivers straight to the target before it returns, whichever widget has the
        // focus, so the effect of a key can be checked on the next line.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
    }
    void type(const QString &text) const
    {
        query()->setText(text);
        // setText emits textChanged but not textEdited, which Qt keeps for edits by the user, so
        // the signal is sent by hand.
        emit query()->textEdited(text);
    }
    QStringList rowTitles() const
    {
        QStringList titles;
        for (const QuickOpenEntry &row : sheet->model().rows())
            titles << row.title;
        return titles;
    }
    // Empty when nothing is selected, and also when the selected ID belongs to none of the current
    // rows.
    std::optional<QString> selectedTitle() const
    {
        for (const QuickOpenEntry &row : sheet->model().rows()) {
            if (row.id() == sheet->model().selected())
                return row.title;
        }
        return std::nullopt;
    }
};

TEST(QuickOpenSheet, FirstResultsComeAfterTheDebounceWithTheFirstRowSelected)
{
    SheetFixture fixture;
    QElapsedTimer clock;
    clock.start();
    // An empty sleep in place of noDebounce leaves the sheet to its own wait. The clock starts
    // before the sheet exists, so the time measured covers that wait in full.
    fixture.show({});
    EXPECT_EQ(fixture.sheet->focusWidget(), fixture.query());
    // Return while the search runs opens nothing.
    fixture.key(fixture.query(), Qt::Key_Return);
    EXPECT_TRUE(fixture.window->showQuickOpen());
    EXPECT_FALSE(fixture.button("quickOpen.open")->isEnabled());
    ASSERT_TRUE(fixture.settled());
    // The debounce timer is coarse: it may fire up to 5% early.
    EXPECT_GE(clock.elapsed(), 114);
    const QStringList titles = fixture.openTitles();
    ASSERT_EQ(titles.size(), 3);
    EXPECT_EQ(fixture.rowTitles(), titles);
    EXPECT_EQ(fixture.selectedTitle(), titles.first());
    auto *list = fixture.find<QListWidget>("quickOpen.results");
    ASSERT_EQ(list->selectedItems().size(), 1);
    // An item's text is the title, a line break and a second line. Other tests cut it at the break
    // to get the title back.
    EXPECT_EQ(list->selectedItems().first()->text(), titles.first() + "\nOpen");
    EXPECT_TRUE(fixture.button("quickOpen.open")->isEnabled());
    EXPECT_TRUE(fixture.library.opened.isEmpty());

    // Return at once opens that row, after the sheet has been asked to close.
    fixture.key(fixture.query(), Qt::Key_Return);
    EXPECT_FALSE(fixture.window->showQuickOpen());
    ASSERT_TRUE(waitUntil([&] { return !fixture.library.opened.isEmpty(); }));
    EXPECT_EQ(fixture.library.opened,
        (QList<std::pair<std::optional<QUuid>, QUuid>> {
            {fixture.record.id, fixture.idOf(titles.first())}}));
}

TEST(QuickOpenSheet, ArrowKeysMoveTheSelectionWithinTheRows)
{
    struct Case
    {
        const char *what;
        int documents;
        bool deselect;
        QList<int> keys;
        int selected; // the row's position
    };
    // Rows count from 0 and the first starts out selected. Three Downs over three rows go 0, 1, 2
    // and stay at 2. With no selection, Down acts as if it started from row 0, so it lands on 1,
    // or on 0 when that is the sole row.
    const Case cases[] = {
        {"Down from none picks the second", 3, true, {Qt::Key_Down}, 1},
        {"Down from none when alone", 1, true, {Qt::Key_Down}, 0},
        {"Up from none picks the first", 3, true, {Qt::Key_Up}, 0},
        {"Up on the first stays", 3, false, {Qt::Key_Up}, 0},
        {"Down to the last and beyond", 3, false, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down},
            2},
        {"Down then Up", 3, false, {Qt::Key_Down, Qt::Key_Up}, 0},
    };
    for (const Case &c : cases) {
        SheetFixture fixture(c.documents);
        fixture.show();
        ASSERT_TRUE(fixture.settled());
        // Clearing the list's selection has to reach the model as well, which in turn disables the
        // Open button.
        if (c.deselect) {
            fixture.find<QListWidget>("quickOpen.results")->clearSelection();
            EXPECT_EQ(fixture.sheet->model().selected(), std::nullopt) << c.what;
            EXPECT_FALSE(fixture.button("quickOpen.open")->isEnabled()) << c.what;
            // Return with nothing selected keeps the sheet.
            fixture.key(fixture.query(), Qt::Key_Return);
            EXPECT_TRUE(fixture.window->showQuickOpen()) << c.what;
        }
        for (int key : c.keys)
            fixture.key(fixture.query(), key);
        const QString selected = fixture.openTitles().at(c.selected);
        // The model and the list are checked separately, since a key could move one without the
        // other.
        EXPECT_EQ(fixture.selectedTitle(), selected) << c.what;
        EXPECT_EQ(fixture.find<QListWidget>("quickOpen.results")
                      ->selectedItems()
                      .value(0)
                      ->text()
                      .section(u'\n', 0, 0),
            selected)
            << c.what;
    }
}

TEST(QuickOpenSheet, TheScopeComesFromTheRequestThenTheSidebarsProject)
{
    SheetFixture fixture;
    VantrelProject project;
    project.name = QStringLiteral("proj");
    project.path = QStringLiteral("/nonexistent/proj");
    SessionLibrary library = fixture.registry.library();
    library.projects.append(project);
    fixture.registry.setLibrary(library);
    WindowPresentation withProject;
    withProject.projectID = project.id;

    struct Case
    {
        std::optional<QString> requested;
        bool sidebarProject;
        QString scope;
        QString picker;
    };
    // A requested scope wins even when the sidebar has a project. Without a request the project
    // decides, and without either the scope is the open documents.
    const Case cases[] = {
        {std::nullopt, false, "open", "Open Documents"},
        {QStringLiteral("library"), true, "library", "Library"},
        {QStringLiteral("open"), true, "open", "Open Documents"},
        {std::nullopt, true, uuidString(project.id), "proj"},
    };
    for (const Case &c : cases) {
        // One window serves all the cases, so both values are set afresh each time, before the
        // sheet that starts from them is made.
        fixture.window->setPresentation(c.sidebarProject ? withProject : WindowPresentation {});
        fixture.window->quickOpenScope = c.requested;
        fixture.show();
        EXPECT_EQ(fixture.sheet->model().scope(), c.scope);
        EXPECT_EQ(fixture.find<QComboBox>("quickOpen.scope")->currentText(), c.picker);
        EXPECT_EQ(fixture.window->quickOpenScope, c.requested);
        ASSERT_TRUE(fixture.settled());
        fixture.sheet.reset();
    }
}

TEST(QuickOpenSheet, ContentSearchButtonTextAndRulePerScope)
{
    // Declared before the fixture, so the folder outlives the sheet that searches it.
    QTemporaryDir folder;
    SheetFixture fixture;
    VantrelProject project;
    project.name = QStringLiteral("proj");
    project.path = folder.path();
    SessionLibrary library = fixture.registry.library();
    library.projects.append(project);
    fixture.registry.setLibrary(library);

    struct Case
    {
        QString scope;
        QString text;
        TextSearchScope ruleScope;
    };
    // The open scope has no content search of its own: it gives the same rule as the library. The
    // project scope carries the project's ID in the rule.
    const Case cases[] = {
        {"open", "Search Contents in Library…", {TextScopeKind::retained, std::nullopt}},
        {"library", "Search Contents in Library…", {TextScopeKind::retained, std::nullopt}},
        {uuidString(project.id), "Search Contents in This Project…",
            {TextScopeKind::project, project.id}},
    };
    for (const Case &c : cases) {
        fixture.window->quickOpenScope = c.scope;
        fixture.show();
        QPushButton *contents = fixture.button("quickOpen.searchContents");
        EXPECT_EQ(contents->text(), c.text);
        EXPECT_EQ(fixture.find<QLabel>("quickOpen.projectNote")->isVisible(),
            c.scope == uuidString(project.id));
        EXPECT_FALSE(contents->isEnabled());
        // Text of nothing but white space counts as empty for the button, yet the query is passed
        // on untrimmed, so the space before "needle" is expected in the rule.
        fixture.type(" \n ");
        EXPECT_FALSE(contents->isEnabled());
        fixture.type(" needle");
        ASSERT_TRUE(contents->isEnabled());
        click(contents);
        EXPECT_FALSE(fixture.window->showQuickOpen());
        TextSearchRule expected;
        expected.query = " needle";
        expected.scope = c.ruleScope;
        EXPECT_EQ(fixture.window->pendingContentSearch, expected);
        // Cleared so that the next case can't pass on the rule left by this one.
        fixture.window->pendingContentSearch.reset();
        fixture.sheet.reset();
    }
}

TEST(QuickOpenSheet, LibrarySearchIsOfferedAfterAnEmptyResultOutsideTheLibrary)
{
    SheetFixture fixture;
    fixture.show();
    ASSERT_TRUE(fixture.settled());
    QPushButton *offer = fixture.button("quickOpen.searchLibrary");
    EXPECT_FALSE(offer->isVisible());
    // No open title contains "closed", so the search comes up empty in the open scope, while the
    // library scope has one match.
    fixture.type("closed");
    EXPECT_FALSE(offer->isVisible()) << "while searching";
    ASSERT_TRUE(fixture.settled());
    EXPECT_TRUE(offer->isVisible());
    const auto shows = [&](const QString &text) {
        for (const QLabel *label : fixture.sheet->findChildren<QLabel *>()) {
            if (label->isVisible() && label->text() == text)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(shows("No matching open documents."));
    // The click widens the scope and keeps the query, so a second search runs and has to settle
    // before its rows are read.
    click(offer);
    EXPECT_EQ(fixture.sheet->model().scope(), "library");
    EXPECT_EQ(fixture.find<QComboBox>("quickOpen.scope")->currentText(), "Library");
    ASSERT_TRUE(fixture.settled());
    EXPECT_EQ(fixture.rowTitles(), QStringList {"closed one"});
    EXPECT_EQ(fixture.sheet->model().rows().first().subtitle(), "Closed · kept in Library");

    fixture.type("nothing like it");
    ASSERT_TRUE(fixture.settled());
    EXPECT_FALSE(offer->isVisible()) << "never in the library scope";
}

TEST(QuickOpenSheet, EscapeCancelAndDoubleClick)
{
    {
        SheetFixture fixture;
        fixture.show();
        ASSERT_TRUE(fixture.settled());
        fixture.key(fixture.query(), Qt::Key_Escape);
        EXPECT_FALSE(fixture.window->showQuickOpen());
        // Gives an opening that was wrongly started time to arrive, as the list would be empty
        // right after the key in either case.
        spinFor(std::chrono::milliseconds(5));
        EXPECT_TRUE(fixture.library.opened.isEmpty());
    }
    {
        SheetFixture fixture;
        fixture.show();
        ASSERT_TRUE(fixture.settled());
        click(fixture.button("quickOpen.cancel"));
        EXPECT_FALSE(fixture.window->showQuickOpen());
        EXPECT_EQ(fixture.window->pendingContentSearch, std::nullopt);
    }
    {
        SheetFixture fixture;
        fixture.show();
        ASSERT_TRUE(fixture.settled());
        auto *list = fixture.find<QListWidget>("quickOpen.results");
        // The last of the three rows, not the one selected at the start, so opening the first row
        // by default would fail the check below.
        QListWidgetItem *last = list->item(2);
        list->setCurrentItem(last);
        emit list->itemDoubleClicked(last);
        EXPECT_FALSE(fixture.window->showQuickOpen());
        ASSERT_TRUE(waitUntil([&] { return !fixture.library.opened.isEmpty(); }));
        EXPECT_EQ(fixture.library.opened.first().second,
            fixture.idOf(last->text().section(u'\n', 0, 0)));
    }
}

TEST(QuickOpenSheet, AProjectFileOpensThroughTheFileOpening)
{
    QTemporaryDir folder;
    put(folder.path() + "/src/main.c", "int main;");
    SheetFixture fixture;
    VantrelProject project;
    project.name = QDir(folder.path()).dirName();
    project.path = folder.path();
    SessionLibrary library = fixture.registry.library();
    library.projects.append(project);
    fixture.registry.setLibrary(library);
    fixture.window->quickOpenScope = uuidString(project.id);
    fixture.show();
    ASSERT_TRUE(fixture.settled());
    // The row shows the bare file name, although the file lies in a subfolder. The request further
    // down has to carry the full path.
    EXPECT_EQ(fixture.rowTitles(), QStringList {"main.c"});
    click(fixture.button("quickOpen.open"));
    EXPECT_FALSE(fixture.window->showQuickOpen());
    ASSERT_TRUE(waitUntil([&] { return !fixture.application.openFilesRequests.isEmpty(); }));
    EXPECT_EQ(fixture.application.openFilesRequests.first().urls,
        QList<QUrl> {QUrl::fromLocalFile(folder.path() + "/src/main.c")});
    EXPECT_EQ(fixture.application.openFilesRequests.first().windowID, fixture.record.id);
    // A project file goes to the application as a URL with the window's ID, and must not reach the
    // library as a document as well.
    EXPECT_TRUE(fixture.library.opened.isEmpty());
}

} // namespace
} // namespace vantrel::test
