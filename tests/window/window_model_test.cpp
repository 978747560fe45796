/*
 * Checks the state of one window without any widgets: the presentation, which is reported through
 * a callback and announced by a signal, and the sheets, which start closed. The tests write
 * through the model's setters and then compare the stored presentation with the list of reported
 * values. The count of reports matters as much as their content, because a write that changes
 * nothing is not reported, while a setter that makes two changes reports both in order.
 */
#include "window/RecoveryWindowModel.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A model whose callback collects every value it reports.
struct ReportingModel
{
    // Declared before the model, so it is built first and destroyed last, and the callback has a
    // list to append to for as long as the model lives.
    QList<WindowPresentation> reported;
    RecoveryWindowModel model;

    // The callback captures this object's address, so a ReportingModel has to stay where it was
    // built and must not be copied or moved.
    explicit ReportingModel(WindowPresentation initial = {})
        : model(QUuid::createUuid(), std::move(initial),
            [this](const WindowPresentation &p) { reported.append(p); })
    { }
};

TEST(WindowModel, StartsWithEverySheetClosedWhateverThePresentationSays)
{
    WindowPresentation saved;
    saved.libraryVisible = true;
    saved.libraryWidth = 300;
    ReportingModel m(saved);
    EXPECT_EQ(m.model.presentation(), saved);
    EXPECT_FALSE(m.model.showSessionSwitcher());
    EXPECT_FALSE(m.model.showDocumentLibrary());
    EXPECT_FALSE(m.model.showQuickOpen());
    EXPECT_FALSE(m.model.showPublicationWorkflow());
    EXPECT_FALSE(m.model.checkpointDocument().has_value());
    EXPECT_FALSE(m.model.revealedWorkspaceID().has_value());
    EXPECT_FALSE(m.model.editorVisible());
    EXPECT_FALSE(m.model.quickOpenScope.has_value());
    EXPECT_TRUE(m.reported.isEmpty()) << "the initial value is not a change";
}

TEST(WindowModel, ReportsEachRealChangeOnceAndNotifiesEveryWrite)
{
    ReportingModel m;
    int notified = 0;
    // The signal is counted apart from the callback, since the two follow different rules: the
    // second write below raises this count to 2 and leaves the reports at 1.
    QObject::connect(&m.model, &RecoveryWindowModel::presentationChanged, [&] { ++notified; });

    m.model.modifyPresentation([](WindowPresentation &p) { p.libraryWidth = 300; });
    ASSERT_EQ(m.reported.size(), 1);
    EXPECT_EQ(m.reported.first().libraryWidth, 300.0);
    EXPECT_EQ(m.reported.first(), m.model.presentation()) << "the whole new value";

    m.model.setPresentation(m.model.presentation()); // same value
    EXPECT_EQ(m.reported.size(), 1);
    EXPECT_EQ(notified, 2) << "observers hear every write, also an unchanged one";

    // none differs from a value
    m.model.modifyPresentation([](WindowPresentation &p) { p.minimized = false; });
    EXPECT_EQ(m.reported.size(), 2);
}

TEST(WindowModel, LibraryFilterKeepsTheFirst512Characters)
{
    ReportingModel m;
    EXPECT_EQ(m.model.libraryFilter(), QString());

    // 600 letters go in and 512 are kept. The cut value counts as one change, not as a write
    // followed by a correction.
    m.model.setLibraryFilter(QString(600, QLatin1Char('a')));
    EXPECT_EQ(m.model.libraryFilter(), QString(512, QLatin1Char('a')));
    EXPECT_EQ(m.reported.size(), 1);

    // "e" with a combining acute accent: two code units, one character.
    const QString composed = QStringLiteral("e\u0301");
    // 600 pairs are 1200 code units, and 512 pairs, or 1024 units, are kept. Counting code units
    // instead would keep 256 characters.
    m.model.setLibraryFilter(composed.repeated(600));
    EXPECT_EQ(m.model.libraryFilter(), composed.repeated(512));

    m.model.setLibraryFilter(QString());
    // The getter gives an empty string for an unset filter too, so the stored optional is looked
    // at itself.
    ASSERT_TRUE(m.model.presentation().libraryFilter.has_value()) << "empty stays a value";
    EXPECT_TRUE(m.model.presentation().libraryFilter->isEmpty());
}

TEST(WindowModel, SectionExpansionIsStoredAsTheCollapsedSet)
{
    ReportingModel m;
    const QString workspaces = QStringLiteral("Workspaces");
    // No set is stored yet, and a section missing from the set counts as expanded.
    EXPECT_TRUE(m.model.librarySectionExpanded(workspaces));

    m.model.setLibrarySectionExpanded(workspaces, false);
    EXPECT_EQ(m.model.presentation().collapsedLibrarySections, QSet<QString> {workspaces});
    EXPECT_FALSE(m.model.librarySectionExpanded(workspaces));

    m.model.setLibrarySectionExpanded(workspaces, true);
    // Expanding the last collapsed section leaves an empty set behind and does not go back to the
    // unset state.
    ASSERT_TRUE(m.model.presentation().collapsedLibrarySections.has_value());
    EXPECT_TRUE(m.model.presentation().collapsedLibrarySections->isEmpty());
    EXPECT_EQ(m.reported.size(), 2);
}

TEST(WindowModel, ShowingTheLibraryEndsAnExpandedPreviewFirst)
{
    WindowPresentation expanded;
    expanded.markdownPreviewVisible = true;
    expanded.markdownPreviewExpanded = true;
    ReportingModel m(expanded);
    EXPECT_TRUE(m.model.isPreviewExpanded());

    m.model.setLibraryVisible(true);
    ASSERT_EQ(m.reported.size(), 2) << "two writes, each stored";
    EXPECT_EQ(m.reported.at(0).markdownPreviewExpanded, false);
    // The first report still has the library unset, which proves the order: the expansion ends
    // before the library is shown, not in the same write.
    EXPECT_FALSE(m.reported.at(0).libraryVisible.has_value());
    EXPECT_EQ(m.reported.at(1).libraryVisible, true);
    EXPECT_FALSE(m.model.isPreviewExpanded());

    m.model.setLibraryVisible(false); // hiding leaves the preview alone
    // Hiding adds one report to the two before it, since there is no expanded preview to end.
    EXPECT_EQ(m.reported.size(), 3);
    EXPECT_EQ(m.model.presentation().libraryVisible, false);
}

} // namespace
} // namespace vantrel
