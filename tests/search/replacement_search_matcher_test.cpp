// Find and replace through the search's own matcher and file reader: the
// hits come from a real search, the preview and the apply re-match with the
// same matcher.

#include "search/ReplacementTestSupport.h"
#include "search/SearchEngineTestSupport.h"

#include "search/replace/SearchReplacementSupport.h"

namespace vantrel::test {
namespace {

TEST(ReplacementThroughTheSearchMatcher, ReplacesWholeWordRegexHitsOfASearch)
{
    ReplacementFixture fixture;
    RecoveryDocument document
        = fixture.addDocument(QStringLiteral("tea_1 and tea_22, not mytea_3 nor TEA_4"));
    const QString path = fixture.projectFile(QStringLiteral("notes.txt"), "tea_5 tea_5x\n");
    VantrelProject project;
    project.path = QFileInfo(path).path();

    TextSearchRule rule = regexRule(QStringLiteral("tea_(\\d+)"));
    rule.wholeWord = true;
    TextSearchEngine engine(fixture.registry->store(), folderScannerPath());
    TextSearchRequest request;
    request.rule = rule;
    TextSearchCancellation cancellation;
    QList<TextSearchHit> hits = engine.search(request, cancellation, {}).hits;
    request.rule.scope = {TextScopeKind::project, project.id};
    request.library.projects = {project};
    hits += engine.search(request, cancellation, {}).hits;
    ASSERT_EQ(hits.size(), 3);

    TextReplacementService service(*fixture.registry, searchReplacementSupport());
    const TextReplacementPreview preview
        = runFallible(service.previewReplacements(hits, rule, QStringLiteral("cup$1")));
    ASSERT_EQ(preview.changes.size(), 2);
    runFallible(service.applyReplacements(preview));

    document = *fixture.store().document(document.id);
    EXPECT_EQ(fixture.store().revisionContent(document),
        QStringLiteral("cup1 and cup22, not mytea_3 nor TEA_4"));
    // The project file gains a library copy with the replacement; the file
    // itself is left as it was.
    EXPECT_EQ(contents(path), QByteArray("tea_5 tea_5x\n"));
    const auto copy
        = std::find_if(fixture.registry->headers().cbegin(), fixture.registry->headers().cend(),
            [&](const RecoveryDocument &header) { return header.externalPath == path; });
    ASSERT_NE(copy, fixture.registry->headers().cend());
    EXPECT_EQ(fixture.store().revisionContent(*copy), QStringLiteral("cup5 tea_5x\n"));
}

} // namespace
} // namespace vantrel::test
