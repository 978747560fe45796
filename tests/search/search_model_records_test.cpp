// The search model's values over the records of the store and the session
// library, and resolution over the library itself.
#include "SearchModelFakes.h"

#include "library/model/SessionCheckpoint.h"
#include "library/model/SessionLibrary.h"
#include "records/RecoveryDocument.h"
#include "records/RecoveryWindow.h"
#include "searchmodel/ResolvedSearchTarget.h"
#include "searchmodel/TextSearchHit.h"
#include "searchmodel/TextSearchOverlay.h"
#include "searchmodel/TextSearchReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace vantrel;
using namespace Qt::StringLiterals;

using Library = SessionLibrary;

static_assert(SearchDocumentRecord<RecoveryDocument>);
static_assert(SearchCheckpointHeader<CheckpointHeader>);
static_assert(SearchTargetLibrary<Library>);

TEST(SearchModelRecords, SourcesAndTargetsOverTheStoredRecords)
{
    RecoveryDocument document;
    document.title = u"Plan"_s;
    document.originPath = u"/restored/plan.md"_s;

    TextSearchSource source;
    source.kind = TextSearchSourceKind::document;
    source.record = document;
    EXPECT_EQ(source.key(), u"document:"_s + uuidString(document.id));
    EXPECT_EQ(source.displayTitle(), u"/restored/plan.md"_s);
    TextSearchSource moved = source;
    moved.record->encoding = RecoveryEncoding::utf16LE; // the whole record counts
    EXPECT_NE(moved, source);

    TextSearchReport report;
    TextSearchHit hit;
    hit.source = source;
    hit.range = {5, 4};
    report.hits.append(hit);
    EXPECT_EQ(report.hits.first().id(), source.key() + u":text:5:4"_s);
    const TextSearchOverlay overlay {document, u"unsaved"_s, 3};
    EXPECT_EQ(overlay.document, document);

    Library library;
    VantrelSession session;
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

// Snippets written into shared blocks keep their own text while later ones
// fill the rest of a block and the next, longer blocks; a text too long for
// a block gets one of its own; Latin-1 and UTF-16 texts, written in turns,
// keep to blocks of their own kind; parts of a snippet are parts of its
// text and compare with snippets of the same characters held as one string.
TEST(SearchSnippetBlocks, EachSnippetKeepsItsTextAcrossBlocks)
{
    TextSearchSnippetBlocks blocks;
    // Lengths from empty through a few thousand characters (several blocks
    // in all), with a text far longer than any block among them.
    QList<qsizetype> lengths {0, 1, 100, 9000, 70000, 3, 200000};
    for (int i = 0; i < 400; ++i)
        lengths.append((i * 37) % 5000 + 1);
    QList<QString> texts;
    QList<TextSearchSnippet> snippets;
    for (const bool utf16 : {false, true}) {
        for (qsizetype i = 0; i < lengths.size(); ++i) {
            // Every third text of the UTF-16 turn holds characters beyond Latin-1.
            const bool wide = utf16 && i % 3 == 0;
            QString text(lengths[i], Qt::Uninitialized);
            for (qsizetype j = 0; j < text.size(); ++j)
                text[j] = wide && j % 5 == 0 ? QChar(char16_t(0x3B1 + (i + j) % 20))
                                             : QChar(char16_t(u'a' + (i + j) % 26));
            if (utf16) {
                char16_t *out = nullptr;
                snippets.append(blocks.allocateUtf16(text.size(), out));
                ASSERT_NE(out, nullptr);
                std::copy_n(text.utf16(), text.size(), out);
            } else {
                char *out = nullptr;
                snippets.append(blocks.allocate(text.size(), out));
                ASSERT_NE(out, nullptr);
                const QByteArray latin1 = text.toLatin1();
                std::memcpy(out, latin1.constData(), size_t(latin1.size()));
            }
            texts.append(text);
        }
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString &expected = texts[i];
        ASSERT_EQ(snippets[i].size(), expected.size()) << "text " << i;
        ASSERT_EQ(snippets[i].toString(), expected) << "text " << i;
        EXPECT_EQ(snippets[i], TextSearchSnippet(expected)) << "text " << i;
        if (expected.size() >= 3) {
            const TextSearchSnippet part = snippets[i].sharedPart({1, expected.size() - 2});
            EXPECT_EQ(part.toString(), expected.mid(1, expected.size() - 2)) << "text " << i;
            EXPECT_EQ(part.sharedPart({1, 1}).toString(), expected.mid(2, 1)) << "text " << i;
        }
    }
}
