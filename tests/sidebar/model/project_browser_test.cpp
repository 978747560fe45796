/*
 * Drives a ProjectBrowser through directory listings that finish only when the test says so, to
 * check which results it keeps. Toggling or loading a folder calls the lister from Listings, which
 * records a Listing and returns a coroutine suspended on it; ending the Listing stores a page or a
 * failure and resumes the load before end() returns, so the browser's state can be checked on the
 * next line. The tests cover the limits of 128 open folders and 10,000 loaded entries, and results
 * that arrive after a folder was closed, loaded again or lost its browser. Listings must outlive
 * the browser that uses its lister. A randomized test repeats these rules over long mixed
 * sequences.
 */
#include "sidebar/model/ProjectBrowser.h"

#include "searchmodel/TextSearchError.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <random>

namespace vantrel {
namespace {

using namespace Qt::StringLiterals;

// A listing the test ends when it chooses: with a page or a failure, in any
// order. Ending it resumes the browser's load at once.
struct Listing
{
    QString path;
    // Set once a coroutine suspends on this listing and cleared before it is resumed, so null
    // means that nobody is waiting.
    std::coroutine_handle<> waiting;
    std::optional<ProjectDirectoryPage> page;
    std::optional<QString> failure;
    bool ended = false;

    // Pass either a page or an error: with neither, the waiting coroutine would read a page that
    // is not there.
    void end(std::optional<ProjectDirectoryPage> result, std::optional<QString> error = {})
    {
        page = std::move(result);
        failure = std::move(error);
        ended = true;
        // Runs last because resume() carries on in the waiting coroutine, which reads the fields
        // set above. The handle is emptied before the call, so it cannot be resumed a second time.
        if (waiting)
            std::exchange(waiting, {}).resume();
    }
};

// Awaits a listing. A handle, since the compiler may copy an awaiter.
struct ListingEnd
{
    std::shared_ptr<Listing> listing;

    // A listing ended before anyone awaited it does not suspend, since no later end() call would
    // come to wake the coroutine.
    bool await_ready() const { return listing->ended; }
    void await_suspend(std::coroutine_handle<> handle) const { listing->waiting = handle; }
    ProjectDirectoryPage await_resume() const
    {
        // A failure takes precedence over a page and is thrown inside the coroutine, so it reaches
        // the browser as a failed load.
        if (listing->failure)
            throw TextSearchError::unavailable(*listing->failure);
        return *listing->page;
    }
};

// Takes the pointer by value, so the coroutine shares ownership of the listing for as long as it
// is suspended.
QCoro::Task<ProjectDirectoryPage> awaitListing(std::shared_ptr<Listing> listing)
{
    // Named: GCC 12 destroys a temporary inside a co_await expression twice.
    ListingEnd ending {std::move(listing)};
    co_return co_await ending;
}

// Names depend only on the folder and the index, so two calls with the same arguments give equal
// pages. Tests use this to compare a stored page with a newly made one.
ProjectDirectoryPage pageOf(const QString &folder, qsizetype count, bool limited = false)
{
    ProjectDirectoryPage page;
    for (qsizetype i = 0; i < count; ++i)
        page.entries.append({folder + u"/f"_s + QString::number(i), false});
    page.limited = limited;
    return page;
}

// The browser over listings that wait for the test.
struct Listings
{
    // Kept in starting order, and finished listings stay in it, so searches have to skip those
    // that have ended.
    std::vector<std::shared_ptr<Listing>> started;

    // The returned function holds a pointer to this object. It is a plain lambda that calls a
    // coroutine, not a coroutine itself, so nothing in the suspended frame depends on the lambda's
    // captures.
    ProjectBrowser::Lister lister()
    {
        return [this](QString path) {
            auto listing = std::make_shared<Listing>();
            listing->path = path;
            started.push_back(listing);
            return awaitListing(listing);
        };
    }
    // The newest unfinished listing of `path`.
    std::shared_ptr<Listing> pending(const QString &path) const
    {
        // Searches from the back, because a folder loaded again has several listings under one
        // path and the last one started is wanted.
        for (auto at = started.rbegin(); at != started.rend(); ++at) {
            if ((*at)->path == path && !(*at)->ended)
                return *at;
        }
        return nullptr;
    }
    void end(const QString &path, ProjectDirectoryPage page)
    {
        // A failed ASSERT leaves only this helper, so the test that called it still runs on.
        const auto listing = pending(path);
        ASSERT_TRUE(listing) << path.toStdString();
        listing->end(std::move(page));
    }
    // Ends every listing still waiting, so no load outlives the test.
    void endAll()
    {
        for (const auto &listing : started) {
            if (!listing->ended)
                listing->end(ProjectDirectoryPage {});
        }
    }
    // In the tests the browser is destroyed first, so anything still waiting here ends after its
    // browser has gone.
    ~Listings() { endAll(); }
};

class ProjectBrowserTest : public ::testing::Test
{
protected:
    // Works only for a folder that is closed, as toggling an open one would close it and start no
    // listing.
    void open(const QString &path, qsizetype entries)
    {
        m_browser.toggle(path);
        m_listings.end(path, pageOf(path, entries));
    }

    Listings m_listings;
    // Declared after the listings and so destroyed before them, which keeps the lister's pointer
    // valid for the browser's whole life.
    ProjectBrowser m_browser {m_listings.lister()};
};

TEST_F(ProjectBrowserTest, OpensLoadsAndClosesFolders)
{
    m_browser.toggle(u"/p"_s);
    // The folder counts as open from the moment of the toggle, before there is any page to show.
    EXPECT_TRUE(m_browser.expanded().contains(u"/p"_s));
    EXPECT_TRUE(m_browser.isLoading(u"/p"_s));
    EXPECT_FALSE(m_browser.pages().contains(u"/p"_s));
    m_listings.end(u"/p"_s, pageOf(u"/p"_s, 3, true));
    EXPECT_EQ(m_browser.pages().value(u"/p"_s), pageOf(u"/p"_s, 3, true));
    EXPECT_FALSE(m_browser.isLoading(u"/p"_s));

    m_browser.toggle(u"/p"_s);
    EXPECT_TRUE(m_browser.expanded().isEmpty());
    EXPECT_TRUE(m_browser.pages().isEmpty());
}

TEST_F(ProjectBrowserTest, RefusesTheFolderBeyondTheOpenLimitUntilAnotherCloses)
{
    for (int i = 0; i < 128; ++i)
        open(u"/p"_s + QString::number(i), 1);
    int expandedChanges = 0;
    // Connected after the 128 folders are open, so the count covers only the refused toggle, which
    // must not announce a change.
    QObject::connect(&m_browser, &ProjectBrowser::expandedChanged, [&] { ++expandedChanges; });
    m_browser.toggle(u"/extra"_s);
    EXPECT_FALSE(m_browser.expanded().contains(u"/extra"_s));
    EXPECT_EQ(m_browser.errors().value(u"/extra"_s), kTooManyOpenFoldersText.toString());
    EXPECT_FALSE(m_listings.pending(u"/extra"_s));
    EXPECT_EQ(expandedChanges, 0);

    // Closing one folder leaves 127 open, so the second try becomes the 128th. It also clears the
    // message left by the refusal.
    m_browser.toggle(u"/p7"_s);
    m_browser.toggle(u"/extra"_s);
    EXPECT_TRUE(m_browser.expanded().contains(u"/extra"_s));
    EXPECT_FALSE(m_browser.errors().contains(u"/extra"_s));
    EXPECT_EQ(m_browser.expanded().size(), 128);
}

TEST_F(ProjectBrowserTest, RefusesAPageThatPassesTheLoadedLimit)
{
    for (int i = 0; i < 9; ++i)
        open(u"/big"_s + QString::number(i), 1000);
    // 9 × 1,000 + 500 = 9,500. A page of 600 would make 10,100 and is refused whole, not cut to
    // fit; one of 500 makes exactly 10,000, which is still allowed.
    open(u"/half"_s, 500); // 9,500 loaded

    struct Case
    {
        const char *what;
        qsizetype entries;
        bool stored;
    };
    for (const Case &c : {Case {"600 more would pass 10,000", 600, false},
             Case {"500 more make exactly 10,000", 500, true}}) {
        SCOPED_TRACE(c.what);
        m_browser.toggle(u"/new"_s);
        m_listings.end(u"/new"_s, pageOf(u"/new"_s, c.entries));
        EXPECT_EQ(m_browser.pages().contains(u"/new"_s), c.stored);
        EXPECT_EQ(m_browser.errors().contains(u"/new"_s), !c.stored);
        if (!c.stored) {
            EXPECT_EQ(m_browser.errors().value(u"/new"_s), kTooManyLoadedEntriesText.toString());
        }
        EXPECT_LE(m_browser.loadedEntryCount(), 10000);
        // A refused page leaves its folder open, so this toggle closes it in both cases. The next
        // case then starts from a closed folder and the same 9,500 entries.
        m_browser.toggle(u"/new"_s);
    }
}

TEST_F(ProjectBrowserTest, AReloadDoesNotCountItsOwnOldPage)
{
    for (int i = 0; i < 9; ++i)
        open(u"/big"_s + QString::number(i), 1000);
    open(u"/p"_s, 900); // 9,900 loaded
    // The new page of 1,000 replaces the 900 entries: 9,000 + 1,000 is exactly 10,000 and fits. If
    // the old page were counted too, the sum would be 10,900 and the reload would be refused.
    m_browser.load(u"/p"_s);
    // The old page stays shown while the new one is read.
    EXPECT_EQ(m_browser.pages().value(u"/p"_s).entries.size(), 900);
    m_listings.end(u"/p"_s, pageOf(u"/p"_s, 1000));
    EXPECT_EQ(m_browser.pages().value(u"/p"_s).entries.size(), 1000);
    EXPECT_FALSE(m_browser.errors().contains(u"/p"_s));

    // A refused reload keeps the page shown so far.
    m_browser.toggle(u"/more"_s);
    m_listings.end(u"/more"_s, pageOf(u"/more"_s, 0));
    open(u"/q"_s, 0);
    // The empty pages above add nothing, so the total is still 10,000. Replacing 1,000 entries
    // with 1,001 would make 10,001, one too many.
    m_browser.load(u"/big0"_s);
    m_listings.end(u"/big0"_s, pageOf(u"/big0"_s, 1001));
    EXPECT_EQ(m_browser.pages().value(u"/big0"_s).entries.size(), 1000);
    EXPECT_EQ(m_browser.errors().value(u"/big0"_s), kTooManyLoadedEntriesText.toString());
}

TEST_F(ProjectBrowserTest, ClosingAFolderClosesWhatIsUnderItOnly)
{
    open(u"/a"_s, 2);
    open(u"/a/b"_s, 2);
    open(u"/a/b/c"_s, 2);
    // Begins with the text "/a/b" but is not inside that folder, so it shows whether closing
    // compares whole path components.
    open(u"/a/bc"_s, 2);
    m_browser.toggle(u"/a/b/c/d"_s); // still loading
    // Fetched before the folder is closed, so that its listing can be ended afterwards as a late
    // result.
    const auto inFlight = m_listings.pending(u"/a/b/c/d"_s);
    m_browser.toggle(u"/a/b"_s);
    EXPECT_EQ(m_browser.expanded(), (QSet<QString> {u"/a"_s, u"/a/bc"_s}));
    EXPECT_EQ(QSet<QString>(m_browser.pages().keyBegin(), m_browser.pages().keyEnd()),
        (QSet<QString> {u"/a"_s, u"/a/bc"_s}));
    // Closing clears the loading mark at once, although the listing itself has not ended yet.
    EXPECT_FALSE(m_browser.isLoading(u"/a/b/c/d"_s));
    // Its late page is dropped.
    inFlight->end(pageOf(u"/a/b/c/d"_s, 5));
    EXPECT_FALSE(m_browser.pages().contains(u"/a/b/c/d"_s));
    EXPECT_FALSE(m_browser.expanded().contains(u"/a/b/c/d"_s));

    // Reopened, the folder shows its first level with its subfolders closed.
    open(u"/a/b"_s, 2);
    EXPECT_FALSE(m_browser.expanded().contains(u"/a/b/c"_s));
}

TEST_F(ProjectBrowserTest, ARefreshOfAClosedFolderStoresNothing)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "listed");
        // load() starts a listing even for a folder that is not open; the result is thrown away
        // when it arrives. A failure must leave no message either, as there is no open folder to
        // show it under.
        m_browser.load(u"/closed"_s);
        const auto listing = m_listings.pending(u"/closed"_s);
        ASSERT_TRUE(listing);
        if (fails)
            listing->end(std::nullopt, u"gone"_s);
        else
            listing->end(pageOf(u"/closed"_s, 3));
        EXPECT_TRUE(m_browser.pages().isEmpty());
        EXPECT_TRUE(m_browser.errors().isEmpty());
        EXPECT_TRUE(m_browser.expanded().isEmpty());
        EXPECT_FALSE(m_browser.isLoading(u"/closed"_s));
    }
}

TEST_F(ProjectBrowserTest, AFailedListingShowsItsMessageUntilTheNextLoad)
{
    m_browser.toggle(u"/gone"_s);
    m_listings.pending(u"/gone"_s)->end(std::nullopt, kFolderUnavailableText.toString());
    EXPECT_EQ(m_browser.errors().value(u"/gone"_s), kFolderUnavailableText.toString());
    EXPECT_FALSE(m_browser.isLoading(u"/gone"_s));
    // Uses load() because the failed folder is still open and toggle() would close it. The message
    // goes when the new load starts, not when it succeeds.
    m_browser.load(u"/gone"_s);
    EXPECT_FALSE(m_browser.errors().contains(u"/gone"_s));
    m_listings.end(u"/gone"_s, pageOf(u"/gone"_s, 1));
    EXPECT_TRUE(m_browser.pages().contains(u"/gone"_s));
}

TEST_F(ProjectBrowserTest, OnlyTheNewestLoadOfAFolderCounts)
{
    m_browser.toggle(u"/p"_s);
    // Each listing is fetched as soon as it starts, because pending() would later return only the
    // newer one for this path.
    const auto first = m_listings.pending(u"/p"_s);
    m_browser.load(u"/p"_s);
    const auto second = m_listings.pending(u"/p"_s);
    // The older one fails late: neither its message nor its end touches the
    // newer load.
    first->end(std::nullopt, u"old failure"_s);
    EXPECT_FALSE(m_browser.errors().contains(u"/p"_s));
    EXPECT_TRUE(m_browser.isLoading(u"/p"_s));
    second->end(pageOf(u"/p"_s, 2));
    EXPECT_EQ(m_browser.pages().value(u"/p"_s).entries.size(), 2);

    m_browser.load(u"/p"_s);
    const auto third = m_listings.pending(u"/p"_s);
    m_browser.load(u"/p"_s);
    // The load started just above has replaced this one, so its 7 entries are ignored and the 2
    // shown before remain. The replacing load is left for the teardown to end.
    third->end(pageOf(u"/p"_s, 7));
    EXPECT_EQ(m_browser.pages().value(u"/p"_s).entries.size(), 2);
}

TEST_F(ProjectBrowserTest, RestoresTheFirstOpenFoldersInCodePointOrder)
{
    QSet<QString> saved;
    for (int i = 0; i < 200; ++i)
        saved.insert(u"/p/"_s + QString::number(1000 + i));
    saved.insert(u"/p/B"_s);
    saved.insert(u"/p/a"_s);
    saved.insert(u"/p/\U0001F600"_s); // after every name in the basic plane
    saved.insert(u"/p/\uFF21"_s);
    m_browser.restoreExpanded(saved);
    const QSet<QString> &open = m_browser.expanded();
    EXPECT_EQ(open.size(), 128);
    EXPECT_TRUE(open.contains(u"/p/1000"_s));
    // Digits sort before letters, so the 128 places go to 1000 up to 1127. The name 1128 and all
    // the names that are not numbers are left out.
    EXPECT_TRUE(open.contains(u"/p/1127"_s));
    EXPECT_FALSE(open.contains(u"/p/1128"_s));
    EXPECT_FALSE(open.contains(u"/p/B"_s));
    // Nothing is read until a listing asks.
    EXPECT_TRUE(m_listings.started.empty());

    // Code points, not UTF-16 units: U+FF21 comes before U+1F600.
    QSet<QString> beyondThePlane {u"/p/\U0001F600"_s, u"/p/\uFF21"_s};
    // 127 numbers and the two names above make 129 folders, so exactly one must go. In UTF-16 the
    // emoji starts with a surrogate, which is below U+FF21, and the wrong one would be dropped.
    for (int i = 0; i < 127; ++i)
        beyondThePlane.insert(u"/p/"_s + QString::number(i));
    // Replaces the open folders instead of adding to them: the 128 restored before would leave no
    // room.
    m_browser.restoreExpanded(beyondThePlane);
    EXPECT_TRUE(m_browser.expanded().contains(u"/p/\uFF21"_s));
    EXPECT_FALSE(m_browser.expanded().contains(u"/p/\U0001F600"_s));
    m_browser.restoreExpanded({});
    EXPECT_TRUE(m_browser.expanded().isEmpty());
}

TEST(ProjectBrowserOrder, ABrowserGoneBeforeItsListingsEndIsLeftAlone)
{
    Listings listings;
    auto browser = std::make_unique<ProjectBrowser>(listings.lister());
    browser->toggle(u"/p"_s);
    browser->toggle(u"/q"_s);
    // Both loads are still waiting at this point. One then ends with a page and the other with a
    // failure, to take both paths without a browser. There is no state left to compare: the test
    // is that neither touches the destroyed object.
    browser.reset();
    listings.end(u"/p"_s, pageOf(u"/p"_s, 1));
    listings.pending(u"/q"_s)->end(std::nullopt, u"failure"_s);
}

// Random toggles, reloads, restores, listings ending late and out of order,
// failures and teardown: the limits always hold and no late page is stored.
TEST(ProjectBrowserProperty, LimitsHoldAndLatePagesAreDropped)
{
    // The fixed seed makes the random sequence repeatable within a given standard library.
    std::mt19937 random(20261215);
    // 12 roots, each with 14 subfolders that have one child, give 12 × (1 + 28) = 348 paths. That
    // is well above the limit of 128, and the nesting makes closing a root close others too.
    const QStringList folders = [] {
        QStringList made;
        for (int root = 0; root < 12; ++root) {
            const QString base = u"/r"_s + QString::number(root);
            made.append(base);
            for (int sub = 0; sub < 14; ++sub) {
                made.append(base + u"/s"_s + QString::number(sub));
                made.append(base + u"/s"_s + QString::number(sub) + u"/t"_s);
            }
        }
        return made;
    }();
    // Returns 0 to count - 1, so the count must be at least one.
    const auto pick = [&](qsizetype count) {
        return qsizetype(std::uniform_int_distribution<qsizetype>(0, count - 1)(random));
    };
    for (int round = 0; round < 30; ++round) {
        Listings listings;
        auto browser = std::make_unique<ProjectBrowser>(listings.lister());
        for (int step = 0; step < 400; ++step) {
            const QString folder = folders.at(pick(folders.size()));
            const int action = int(pick(10));
            if (action < 4) {
                browser->toggle(folder);
            } else if (action == 4) {
                // Often hits a folder that is closed or already loading, which produces the
                // unwanted results that the checks below look for.
                browser->load(folder);
            } else if (action == 5 && step % 50 == 0) {
                // 150 draws with repeats, so the number of different folders can fall on either
                // side of the limit of 128.
                QSet<QString> saved;
                for (int i = 0; i < 150; ++i)
                    saved.insert(folders.at(pick(folders.size())));
                browser->restoreExpanded(saved);
            } else {
                // Some listing ends, the oldest or any other.
                std::vector<std::shared_ptr<Listing>> waiting;
                for (const auto &listing : listings.started) {
                    if (!listing->ended)
                        waiting.push_back(listing);
                }
                if (waiting.empty())
                    continue;
                const auto listing = waiting.at(size_t(pick(qsizetype(waiting.size()))));
                // Read before the listing ends, since ending it changes the browser at once. A
                // listing is current only if no later one for its path is waiting and the browser
                // still regards the folder as loading.
                const bool newest = listings.pending(listing->path) == listing
                    && browser->isLoading(listing->path);
                const bool open = browser->expanded().contains(listing->path);
                // No value stands for no page, so a missing page and an empty one do not compare
                // as equal.
                const std::optional<ProjectDirectoryPage> before
                    = browser->pages().contains(listing->path)
                    ? std::optional(browser->pages().value(listing->path))
                    : std::nullopt;
                // About a third of the pages have 1,000 entries, so a few large ones bring the
                // total up to the limit. The others have 0 to 399.
                const qsizetype size = pick(3) == 0 ? 1000 : pick(400);
                if (pick(8) == 0)
                    listing->end(std::nullopt, u"failed"_s);
                else
                    listing->end(pageOf(listing->path, size, size == 1000));
                const std::optional<ProjectDirectoryPage> after
                    = browser->pages().contains(listing->path)
                    ? std::optional(browser->pages().value(listing->path))
                    : std::nullopt;
                // Only results that must be ignored are checked here. A current one for an open
                // folder may be stored, refused by the limit or fail, and the general checks below
                // cover it.
                if (!newest || !open) {
                    EXPECT_EQ(before, after) << "a late page was stored";
                }
            }
            ASSERT_LE(browser->expanded().size(), 128);
            ASSERT_LE(browser->loadedEntryCount(), 10000);
            // A page without an open folder could not be seen, yet it would still count towards
            // the loaded entries.
            for (auto page = browser->pages().cbegin(); page != browser->pages().cend(); ++page)
                ASSERT_TRUE(browser->expanded().contains(page.key()));
            // In every third round the browser is destroyed part of the way through, with whatever
            // loads are still waiting. The loop must then stop, because the next step would use
            // it.
            if (step == 300 && round % 3 == 0)
                browser.reset();
            if (!browser)
                break;
        }
        // Ends what is left, both in rounds where the browser still exists and in those where it
        // has gone.
        listings.endAll();
    }
}

} // namespace
} // namespace vantrel
