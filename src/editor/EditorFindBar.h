#pragma once

#include "platform/CommandResponder.h"

#include <QString>
#include <QStringView>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace vantrel {

class VantrelTextView;

// The find bar of an editor pane: a row above the text with the find field
// (every match in view is highlighted as the field changes, and the first one
// from where the search began is selected), previous and next with wrapping,
// and Match Case; a second row with the replacement, Replace and Replace All
// (each one undo step). Escape closes it from any of its controls and gives
// the text the focus back; Tab goes from the find field to the replacement,
// and letters typed on a button go to the find field.
//
// It serves the Find menu's items by their tags: 1 show the bar, 12 show it
// with the replace row, 2 next, 3 previous, 7 use the selection for find.
// While it has the focus, the Edit menu's items reach the text (a field's
// own typing first takes Undo, Redo and the clipboard items).
//
// The match as the field changes and the count are found in slices of a few
// milliseconds between events, so a key in the field never waits for a scan
// of a long text; a longer pattern goes on from the shorter one's match.
class EditorFindBar : public QWidget, public CommandResponder
{
    Q_OBJECT

public:
    enum Action { showFind = 1, next = 2, previous = 3, useSelection = 7, showReplace = 12 };

    explicit EditorFindBar(VantrelTextView &view, QWidget *parent = nullptr);

    QString findText() const;
    Qt::CaseSensitivity caseSensitivity() const;
    bool showsReplace() const;

    void showBar(bool replace);
    void close();
    // Selects the next (or previous) match from the selection, wrapping
    // around the text; false when there is none.
    bool findNext(bool backward);
    void useSelectionForFind();
    // Replaces the selected match and moves to the next one.
    void replace();
    // Replaces every match in one undo step; answers how many.
    qsizetype replaceAll();

    bool canPerform(int action) const;
    void perform(int action);

    bool respondsToCommand(const QByteArray &selector) const override;
    bool validateCommand(const QByteArray &selector, const QAction *sender) const override;
    // The text's title of Undo and Redo when they reach the text.
    QString commandTitle(const QByteArray &selector) const override;
    void performCommand(const QByteArray &selector, QAction *sender) override;

    // The count as shown is final (no scan is still running).
    bool countShown() const { return m_scan.phase == Scan::Phase::idle; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One scan of the text for the field's pattern: the first match from the
    // origin (wrapping) when it selects one, then the matches counted as Next
    // steps through them (never overlapping).
    struct Scan
    {
        enum class Phase { idle, finding, wrapping, counting };
        Phase phase = Phase::idle;
        QString pattern;
        Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive;
        qsizetype origin = 0;
        quint64 revision = 0;
        qsizetype position = 0; // where the next slice starts
        std::optional<qsizetype> found;
        qsizetype count = 0;
    };

    void findFromOrigin();
    void refreshMatches();
    // Starts a scan; `select` finds and selects the first match from the
    // origin first, `synchronous` runs its first slice at once.
    void startScan(bool select, bool synchronous);
    void runScan();
    // Scans one slice of the current phase.
    void scanSlice(QStringView text);
    void showCount();
    bool forwardsToText(const QByteArray &selector) const;
    QLineEdit *focusedField() const;
    std::optional<qsizetype> matchAt(qsizetype from, bool backward) const;

    VantrelTextView &m_view;
    QLineEdit *m_field;
    QPushButton *m_previous;
    QPushButton *m_next;
    QCheckBox *m_matchCase;
    QLabel *m_count;
    QWidget *m_replaceRow;
    QLineEdit *m_replacement;
    QPushButton *m_replace;
    QPushButton *m_replaceAll;
    qsizetype m_origin = 0;
    // Counts the text's changes, so a scan of an older text starts again.
    quint64 m_revision = 0;
    Scan m_scan;
    // The last finished search for a match, which a longer pattern goes on from.
    Scan m_lastFind;
    QTimer *m_scanTimer;
};

} // namespace vantrel
