/*
 * Holds the state of a practice tour and derives from it which pages, windows and matches can be
 * shown. The setters go through assignIfChanged, so a signal follows only a real change, and
 * edited texts are cut to their limit first. next and back move through allSteps by raw value,
 * while reset and startOver put the sample data back. The window and match lists are computed from
 * the fields at each call, so a view must ask again after a field's signal.
 */
#include "organizer/model/OrganizationTourModel.h"

#include "platform/ChangedValue.h"
#include "platform/TextBoundaries.h"

namespace vantrel {

namespace {

// The first `limit` user-perceived characters; a text within the limit as it is.
QString capped(const QString &text, qsizetype limit)
{
    // The limit counts graphemes but the result is a length in QString units, so the cut does not
    // split a character built of several code units.
    const qsizetype length = graphemePrefixLength(text, limit);
    return length < text.size() ? text.left(length) : text;
}

} // namespace

QString OrganizationTourModel::initialText()
{
    return QStringLiteral(
        "Market notes\nTODO: compare the two coffee blends\nBring the notebook on Friday.\n");
}

QString OrganizationTourModel::initialInvestigationNotes()
{
    return QStringLiteral("Checkout incident \u00B7 trace=8f31\n"
                          "Hypothesis: inventory response is slow.\n"
                          "Next step: compare gateway and inventory timestamps.\n");
}

std::optional<OrganizationTourModel::Step> OrganizationTourModel::step(int rawValue)
{
    // The check comes before the cast to size_t, where -1 would become a huge index. next and back
    // rely on it to get none past either end.
    if (rawValue < 0 || rawValue >= int(allSteps.size()))
        return std::nullopt;
    return allSteps[size_t(rawValue)];
}

OrganizationTourModel::OrganizationTourModel(QObject *parent)
    : QObject(parent)
{ }

void OrganizationTourModel::setStep(Step step)
{
    if (assignIfChanged(m_step, step))
        emit stepChanged();
}

void OrganizationTourModel::setText(const QString &text)
{
    // Capping before the comparison means that typing past the limit, which leaves the kept part
    // the same, sends no signal.
    if (assignIfChanged(m_text, capped(text, practiceTextLimit)))
        emit textChanged();
}

void OrganizationTourModel::setCopy(const QString &copy)
{
    // Wrapping the text in an optional keeps an empty copy distinct from an absent one: setting ""
    // while there is none counts as a change.
    if (assignIfChanged(m_copy, std::optional<QString>(capped(copy, practiceTextLimit))))
        emit copyChanged();
}

void OrganizationTourModel::setSessionClosed(bool closed)
{
    if (assignIfChanged(m_sessionClosed, closed))
        emit sessionClosedChanged();
}

void OrganizationTourModel::setFocus(const QString &focus)
{
    if (assignIfChanged(m_focus, focus))
        emit focusChanged();
}

void OrganizationTourModel::setWritingIncludesB(bool includes)
{
    if (assignIfChanged(m_writingIncludesB, includes))
        emit writingIncludesBChanged();
}

void OrganizationTourModel::setQuery(const QString &query)
{
    if (assignIfChanged(m_query, capped(query, queryLimit)))
        emit queryChanged();
}

void OrganizationTourModel::setInvestigationNotes(const QString &notes)
{
    if (assignIfChanged(m_investigationNotes, capped(notes, practiceTextLimit)))
        emit investigationNotesChanged();
}

void OrganizationTourModel::setInvestigationClosed(bool closed)
{
    if (assignIfChanged(m_investigationClosed, closed))
        emit investigationClosedChanged();
}

void OrganizationTourModel::setInvestigationContainer(const QString &container)
{
    if (assignIfChanged(m_investigationContainer, container))
        emit investigationContainerChanged();
    // This runs even when the container is the one already set, so choosing it again also reopens
    // a closed example.
    setInvestigationClosed(false);
}

void OrganizationTourModel::setInvestigationOverlaps(bool overlaps)
{
    if (assignIfChanged(m_investigationOverlaps, overlaps))
        emit investigationOverlapsChanged();
}

void OrganizationTourModel::setInvestigationInstructionsExpanded(bool expanded)
{
    if (assignIfChanged(m_investigationInstructionsExpanded, expanded))
        emit investigationInstructionsExpandedChanged();
}

void OrganizationTourModel::reset()
{
    // Signals go out while the fields are being put back one by one, so a directly connected slot
    // may see later fields still holding old values.
    setStep(Step::shared);
    m_entryStep = Step::shared;
    setText(initialText());
    // setCopy can only store a text, so going back to no copy is done by hand, with the signal
    // sent only if there was one.
    if (m_copy) {
        m_copy.reset();
        emit copyChanged();
    }
    setSessionClosed(false);
    setFocus(allWindows());
    setWritingIncludesB(false);
    setQuery(QStringLiteral("TODO"));
    setInvestigationNotes(initialInvestigationNotes());
    setInvestigationClosed(false);
    if (assignIfChanged(m_investigationContainer, workspaceContainer()))
        emit investigationContainerChanged();
    setInvestigationOverlaps(true);
    setInvestigationInstructionsExpanded(false);
}

void OrganizationTourModel::next()
{
    if (!canAdvance())
        return;
    const std::optional<Step> following = step(int(m_step) + 1);
    if (!following)
        return;
    // The copy is made before the step changes, so slots of stepChanged already find it. A copy
    // from an earlier visit is kept, edits included, and later changes to the shared text do not
    // reach it.
    if (*following == Step::copy && !m_copy) {
        m_copy = m_text;
        emit copyChanged();
    }
    setStep(*following);
}

void OrganizationTourModel::back()
{
    // On the first page the raw value would be -1, for which step gives none, and the page stays.
    if (const std::optional<Step> preceding = step(int(m_step) - 1))
        setStep(*preceding);
}

void OrganizationTourModel::startOver()
{
    // Saved first because reset overwrites the entry page with the shared one.
    const Step entry = m_entryStep;
    reset();
    if (entry == Step::investigation) {
        setStep(Step::investigation);
        m_entryStep = Step::investigation;
    }
}

bool OrganizationTourModel::canAdvance() const
{
    if (m_step == Step::investigation)
        return false;
    return !(m_step == Step::session && m_sessionClosed);
}

QStringList OrganizationTourModel::exampleWindows() const
{
    // A closed session hides its windows whatever the focus is.
    if (m_sessionClosed)
        return {};
    if (m_focus == writing()) {
        return m_writingIncludesB ? QStringList {"A", "B", "Copy"} : QStringList {"A", "Copy"};
    }
    if (m_focus == research())
        return {"A", "B"};
    // Any focus other than the two named ones ends here and shows all three windows.
    return {"A", "B", "Copy"};
}

QStringList OrganizationTourModel::investigationWindows() const
{
    if (!m_investigationClosed)
        return {QStringLiteral("Gateway log"), QStringLiteral("Investigation notes")};
    // Once closed, the log stays visible only when the container is the workspace and the overlap
    // is on; the notes go in every case.
    if (m_investigationContainer == workspaceContainer() && m_investigationOverlaps)
        return {QStringLiteral("Gateway log")};
    return {};
}

QStringList OrganizationTourModel::liveMatches() const
{
    const QString trimmed = m_query.trimmed();
    // An empty search text is contained in every string, so without this check a blank query would
    // match both documents.
    if (trimmed.isEmpty())
        return {};
    QStringList matches;
    if (m_text.contains(trimmed, Qt::CaseInsensitive))
        matches.append(QStringLiteral("Market notes"));
    // An absent copy reads as empty text, which cannot contain the non-empty query.
    if (m_copy.value_or(QString()).contains(trimmed, Qt::CaseInsensitive))
        matches.append(QStringLiteral("Separate copy"));
    return matches;
}

} // namespace vantrel
