/*
 * Builds search hits by hand and checks how a flat hit list is split into one group for each
 * source. Hits are gathered by the key of their source, so groups come out in the order of their
 * first hits and each group keeps its hits in input order. Copies of one document record share an
 * identity, which is what lets separate hits fall together.
 */
#include "searchmodel/TextSearchGroup.h"

#include "SearchModelFakes.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using Group = TextSearchGroup;
using Hit = TextSearchHit;

// The range is one unit long and starts at the location, so a different location gives each hit a
// range of its own.
Hit hitIn(TextSearchSourceKind kind, std::optional<RecoveryDocument> record,
    std::optional<QString> path, std::optional<QUuid> revision, qsizetype location)
{
    Hit hit;
    hit.source.edit().kind = kind;
    hit.source.edit().record = std::move(record);
    hit.source.edit().path = std::move(path);
    hit.source.edit().revisionID = revision;
    hit.range = TextRange {location, 1};
    return hit;
}

TEST(TextSearchGroup, GroupsBySourceInTheOrderOfFirstHits)
{
    RecoveryDocument document;
    const QUuid revision = QUuid::createUuid();
    const Hit first = hitIn(TextSearchSourceKind::document, document, {}, {}, 1);
    const Hit inFile = hitIn(TextSearchSourceKind::file, {}, QStringLiteral("/p/a.txt"), {}, 2);
    const Hit second = hitIn(TextSearchSourceKind::document, document, {}, {}, 3);
    // The same document read as an old revision is a text of its own.
    const Hit historical = hitIn(TextSearchSourceKind::historical, document, {}, revision, 4);
    // A changed record (a later header) keeps the group of the first hit's source.
    RecoveryDocument renamed = document;
    renamed.title = QStringLiteral("Renamed");
    const Hit third = hitIn(TextSearchSourceKind::document, renamed, {}, {}, 5);

    // Locations 1, 3 and 5 land in group 0, 2 in group 1 and 4 in group 2, although the hits
    // arrive interleaved.
    const QList<Group> groups = Group::group({first, inFile, second, historical, third});
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].source, first.source);
    EXPECT_EQ(groups[0].hits, (QList<Hit> {first, second, third}));
    EXPECT_EQ(groups[1].hits, (QList<Hit> {inFile}));
    EXPECT_EQ(groups[2].hits, (QList<Hit> {historical}));
    EXPECT_TRUE(Group::group({}).isEmpty());
}

TEST(TextSearchGroup, SourcesWithoutTheirPartShareTheBareKey)
{
    const Hit a = hitIn(TextSearchSourceKind::file, {}, {}, {}, 1);
    const Hit b = hitIn(TextSearchSourceKind::file, {}, {}, {}, 2);
    const Hit c = hitIn(TextSearchSourceKind::document, {}, {}, {}, 3);
    const QList<Group> groups = Group::group({a, b, c});
    // Both path-less files have the key "file:" and merge, while the record-less document has
    // "document:" and stays apart.
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].hits.size(), 2);
    EXPECT_EQ(groups[1].hits, (QList<Hit> {c}));
}

} // namespace
