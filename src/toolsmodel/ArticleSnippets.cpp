/*
 * Builds the fixed list of Markdown snippets for articles. A file-local helper fills in the fields
 * that the entries share, and the public function keeps the finished list in a static that callers
 * get by const reference, so calls after the first build nothing.
 */
#include "toolsmodel/ArticleSnippets.h"

namespace vantrel {

namespace {

EditorTool articleSnippet(const char *id, QString name, QString trigger, QString body)
{
    // QUuid::fromString returns a null id for malformed text instead of failing, so a mistyped
    // literal would go unnoticed here. Input and output repeat the defaults of EditorTool, as a
    // snippet has no use for them.
    return EditorTool {QUuid::fromString(QLatin1StringView(id)), EditorToolKind::snippet,
        std::move(name), QStringLiteral("Markdown"), std::move(trigger), std::move(body),
        EditorCommandInput::selectionOrDocument, EditorCommandOutput::replace};
}

} // namespace

const QList<EditorTool> &articleSnippets()
{
    // A function-local static: made once, thread-safely, on first use.
    static const QList<EditorTool> snippets {
        articleSnippet("01800000-0000-4000-8000-000000000001", QStringLiteral("Article section"),
            QStringLiteral("articlesection"),
            QStringLiteral("## ${1:Section heading}\n"
                           "\n"
                           "${2:Main point}\n"
                           "\n"
                           "${3:Supporting detail}\n"
                           "\n"
                           "$0")),
        articleSnippet("01800000-0000-4000-8000-000000000002", QStringLiteral("Source note"),
            QStringLiteral("sourcenote"),
            QStringLiteral("### ${1:Source title}\n"
                           "\n"
                           "Source: [${1}](${2:https://example.com})\n"
                           "\n"
                           "Notes: ${3:What this supports}\n"
                           "\n"
                           "TODO: ${4:Verify the quotation and link}\n"
                           "$0")),
        articleSnippet("01800000-0000-4000-8000-000000000003", QStringLiteral("Editorial TODO"),
            QStringLiteral("editorialtodo"),
            QStringLiteral("TODO: ${1:Editorial task}\n"
                           "$0")),
    };
    // The reference stays valid until static objects are destroyed at program exit.
    return snippets;
}

} // namespace vantrel
