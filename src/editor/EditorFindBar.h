#pragma once

#include "platform/CommandResponder.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrel {

class VantrelTextView;

// The find bar of an editor pane: a row above the text with the find field
// (every match in view is highlighted as the field changes, and the first one
// from where the search began is selected), previous and next with wrapping,
// and Match Case; a second row with the replacement, Replace and Replace All
// (each one undo step). Escape closes it and gives the text the focus back.
//
// It serves the Find menu's items by their tags: 1 show the bar, 12 show it
// with the replace row, 2 next, 3 previous, 7 use the selection for find.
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
    void performCommand(const QByteArray &selector, QAction *sender) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void findFromOrigin();
    void refreshMatches();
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
};

} // namespace vantrel
