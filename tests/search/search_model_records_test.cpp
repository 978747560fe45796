// The search model's templates over the records of the store and the session
// library, instantiated with those records.
#include "SearchModelFakes.h"

#include "library/model/SessionCheckpoint.h"
#include "library/model/SessionLibrary.h"
#include "search/model/ResolvedSearchTarget.h"
#include "search/model/TextSearchHit.h"
#include "search/model/TextSearchOverlay.h"
#include "search/model/TextSearchReport.h"
#include "store/RecoveryDocument.h"
#include "store/RecoveryWindow.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace Qt::StringLiterals;

using Library = BasicSessionLibrary<RecoveryWindow>;

static_assert(SearchDocumentRecord<RecoveryDocument>);
static_assert(SearchCheckpointHeader<CheckpointHeader>);
static_assert(SearchTargetLibrary<Library>);

TEST(SearchModelRecords, SourcesAndTargetsOverTheStoredRecords)
{
    RecoveryDocument document;
    document.title = u"Plan"_s;
    document.originPath = u"/restored/plan.md"_s;

    BasicTextSearchSource<RecoveryDocument> source;
    source.kind = TextSearchSourceKind::document;
    source.record = document;
    EXPECT_EQ(source.key(), u"document:"_s + uuidString(document.id));
    EXPECT_EQ(source.displayTitle(), u"/restored/plan.md"_s);
    BasicTextSearchSource<RecoveryDocument> moved = source;
    moved.record->encoding = RecoveryEncoding::utf16LE; // the whole record counts
    EXPECT_NE(moved, source);

    BasicTextSearchReport<RecoveryDocument> report;
    BasicTextSearchHit<RecoveryDocument> hit;
    hit.source = source;
    hit.range = {5, 4};
    report.hits.append(hit);
    EXPECT_EQ(report.hits.first().id(), source.key() + u":text:5:4"_s);
    const BasicTextSearchOverlay<RecoveryDocument> overlay {document, u"unsaved"_s, 3};
    EXPECT_EQ(overlay.document, document);

    Library library;
    BasicVantrelSession<RecoveryWindow> session;
    session.name = u"Essays"_s;
    library.sessions = {session};
    VantrelWorkspace workspace;
    workspace.sessionID = session.id;
    workspace.name = u"Desk"_s;
    library.workspaces = {workspace};

    TextSearchRule rule;
    rule.scope = {TextScopeKind::workspace, workspace.id};
    const QList<CheckpointHeader> checkpoints;
    const ResolvedSearchTarget target = ResolvedSearchTarget::resolve(
        rule, TextSearchContext(), library, QList<RecoveryDocument> {document}, checkpoints);
    EXPECT_EQ(target.title, u"Workspace: Desk"_s);
    EXPECT_EQ(target.detail, u"Essays \u00B7 Linked windows and tabs"_s);
    EXPECT_EQ(target.problem, std::nullopt);
}
