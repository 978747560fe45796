/*
 * Gives each starter its display title and the documents a new session opens with, and finds a
 * starter again from its title. The lookup compares against what rawValue() returns for the
 * entries of allCases(), so the enum, that list and both switches have to agree on the set of
 * cases. Document texts are built anew on each call from lists of lines, and no state is shared.
 */
#include "registry/SessionStarter.h"

namespace vantrel {

namespace {

// Each line followed by one line feed.
QString starterLines(std::initializer_list<const char *> lines)
{
    QString text;
    for (const char *line : lines) {
        // Bytes are taken as Latin-1, so the literals have to stay ASCII: a multi-byte UTF-8
        // character would become several wrong ones. An empty entry still gets its line feed, so
        // {"Link:", "", "Notes:"} becomes "Link:\n\nNotes:\n".
        text.append(QLatin1StringView(line));
        text.append(u'\n');
    }
    return text;
}

QList<StarterTemplate> meetingTemplates()
{
    return {
        {QStringLiteral("Meeting notes"),
            starterLines({"# Meeting notes", "", "Date:", "People:", "Purpose:", "", "## Notes", "",
                "## Follow-ups", "", "TODO: Write the next action and who will take it."})},
        {QStringLiteral("Decisions"),
            starterLines({"# Decisions", "", "## Decision", "", "## Why", "", "## Open questions",
                "", "## Revisit when"})},
        {QStringLiteral("Follow-up draft"),
            starterLines({"# Follow-up draft", "", "Thank you for the discussion.", "",
                "## What we agreed", "", "## Next steps", "",
                "TODO: Complete and review this message before sending."})},
    };
}

QList<StarterTemplate> investigationTemplates()
{
    return {
        {QStringLiteral("Evidence"),
            starterLines({"# Evidence", "", "## Observed behavior", "",
                "## Logs, commands or references", "", "```text", "Paste relevant evidence here.",
                "```", "", "TODO: Record a reproducible example."})},
        {QStringLiteral("Hypotheses"),
            starterLines(
                {"# Hypotheses", "", "## Current hypothesis", "", "## Evidence for and against", "",
                    "## Next check", "", "TODO: Test the current hypothesis."})},
        {QStringLiteral("Working explanation"),
            starterLines({"# Working explanation", "", "## What happened", "", "## What we know",
                "", "## What remains uncertain", "",
                "Keep a named checkpoint before substantially revising this explanation."})},
    };
}

QList<StarterTemplate> writingTemplates()
{
    return {
        {QStringLiteral("Article draft"),
            starterLines({"# Article draft", "", "## Main point", "", "## Supporting detail", "",
                "## Conclusion", "", "TODO: Write the first complete draft."})},
        {QStringLiteral("Source notes"),
            starterLines({"# Source notes", "", "## Source", "", "Link:", "Notes:", "",
                "TODO: Verify quotations and source links."})},
        {QStringLiteral("Editorial checklist"),
            starterLines({"# Editorial checklist", "", "- Check terminology and headings.",
                "- Preview tables, links and code blocks.", "- Review spelling and Unicode text.",
                "", "TODO: Complete the publication checks."})},
    };
}

} // namespace

QList<SessionStarter> SessionStarter::allCases()
{
    // A new enumerator has to be added here by hand; without it fromRawValue() would not find the
    // case, and the compiler would not object.
    return {blank, meeting, investigation, writing};
}

std::optional<SessionStarter> SessionStarter::fromRawValue(QStringView rawValue)
{
    // The match is exact, including case and spaces: "Blank" gives blank, while "blank" gives
    // nothing.
    for (const SessionStarter starter : allCases()) {
        if (starter.rawValue() == rawValue)
            return starter;
    }
    return std::nullopt;
}

// The title doubles as the key for fromRawValue(), so rewording one makes text that holds the old
// wording unrecognised.
QString SessionStarter::rawValue() const
{
    // Without a default label the compiler can warn about an enumerator that is not handled; the
    // return below the switch is reached only by a value outside the enum.
    switch (m_case) {
    case blank:
        return QStringLiteral("Blank");
    case meeting:
        return QStringLiteral("Meeting & follow-up");
    case investigation:
        return QStringLiteral("Investigation");
    case writing:
        return QStringLiteral("Writing & publication");
    }
    return {};
}

QList<StarterTemplate> SessionStarter::templates() const
{
    switch (m_case) {
    case blank:
        // A list of one untitled, empty document, not an empty list, so code that opens each entry
        // still has something to open.
        return {{QStringLiteral("Untitled"), QString()}};
    case meeting:
        return meetingTemplates();
    case investigation:
        return investigationTemplates();
    case writing:
        return writingTemplates();
    }
    return {};
}

} // namespace vantrel
