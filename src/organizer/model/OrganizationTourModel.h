#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace vantrel {

// The whole state of the organization tour: the page shown and every practice
// example. The practice data lives only here, in memory: nothing of it comes
// from or goes to the library, the registry or a file (this model's files
// include none of them), and it is gone when the tour window closes. Each
// published field has its own change signal, sent only on a real change.
class OrganizationTourModel : public QObject
{
    Q_OBJECT

public:
    // The pages, in order.
    enum class Step { shared = 0, copy, session, workspace, search, investigation };
    Q_ENUM(Step)
    static constexpr std::array<Step, 6> allSteps {Step::shared, Step::copy, Step::session,
        Step::workspace, Step::search, Step::investigation};
    // The step with that raw value; none outside 0 to 5.
    static std::optional<Step> step(int rawValue);

    // Caps of the edited texts, in user-perceived characters.
    static constexpr qsizetype practiceTextLimit = 4096;
    static constexpr qsizetype queryLimit = 80;

    // The sample texts a tour starts with (functions, so that other files'
    // constants may be made from them).
    static QString initialText();
    static QString initialInvestigationNotes();
    // The focus and container choices.
    static QString allWindows() { return QStringLiteral("All windows"); }
    static QString writing() { return QStringLiteral("Writing"); }
    static QString research() { return QStringLiteral("Research"); }
    static QString workspaceContainer() { return QStringLiteral("Workspace"); }
    static QString sessionContainer() { return QStringLiteral("Session"); }

    explicit OrganizationTourModel(QObject *parent = nullptr);

    Step step() const { return m_step; }
    void setStep(Step step);
    // The page the tour was entered at; "Start Over" returns there.
    Step entryStep() const { return m_entryStep; }
    void setEntryStep(Step step) { m_entryStep = step; }
    // The shared practice document of windows A and B.
    const QString &text() const { return m_text; }
    void setText(const QString &text);
    // The separate copy; absent until `next` first leaves the first page. An
    // edit while absent stores it all the same.
    const std::optional<QString> &copy() const { return m_copy; }
    void setCopy(const QString &copy);
    bool sessionClosed() const { return m_sessionClosed; }
    void setSessionClosed(bool closed);
    // "All windows", "Writing" or "Research", compared as exact strings.
    const QString &focus() const { return m_focus; }
    void setFocus(const QString &focus);
    bool writingIncludesB() const { return m_writingIncludesB; }
    void setWritingIncludesB(bool includes);
    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    const QString &investigationNotes() const { return m_investigationNotes; }
    void setInvestigationNotes(const QString &notes);
    bool investigationClosed() const { return m_investigationClosed; }
    void setInvestigationClosed(bool closed);
    // "Workspace" or "Session"; a change reopens the example.
    const QString &investigationContainer() const { return m_investigationContainer; }
    void setInvestigationContainer(const QString &container);
    bool investigationOverlaps() const { return m_investigationOverlaps; }
    void setInvestigationOverlaps(bool overlaps);
    bool investigationInstructionsExpanded() const { return m_investigationInstructionsExpanded; }
    void setInvestigationInstructionsExpanded(bool expanded);

    // Every field back to its initial value, the entry page included.
    void reset();
    // The following page when `canAdvance`; entering the copy page makes the
    // copy from the shared text when there is none yet.
    void next();
    // The preceding page, whatever `canAdvance` says.
    void back();
    // A fresh tour at the page it was entered at.
    void startOver();

    // False on the last page and on the session page while the example
    // session is closed.
    bool canAdvance() const;
    // The visible windows of the session and workspace examples.
    QStringList exampleWindows() const;
    // The investigation windows still visible.
    QStringList investigationWindows() const;
    // The practice documents whose text holds the trimmed query, ignoring
    // letter case only: "Market notes", then "Separate copy".
    QStringList liveMatches() const;

signals:
    void stepChanged();
    void textChanged();
    void copyChanged();
    void sessionClosedChanged();
    void focusChanged();
    void writingIncludesBChanged();
    void queryChanged();
    void investigationNotesChanged();
    void investigationClosedChanged();
    void investigationContainerChanged();
    void investigationOverlapsChanged();
    void investigationInstructionsExpandedChanged();

private:
    Step m_step = Step::shared;
    QString m_text = initialText();
    std::optional<QString> m_copy;
    bool m_sessionClosed = false;
    QString m_focus = allWindows();
    bool m_writingIncludesB = false;
    QString m_query = QStringLiteral("TODO");
    QString m_investigationNotes = initialInvestigationNotes();
    bool m_investigationClosed = false;
    QString m_investigationContainer = workspaceContainer();
    bool m_investigationOverlaps = true;
    bool m_investigationInstructionsExpanded = false;
    Step m_entryStep = Step::shared;
};

} // namespace vantrel
