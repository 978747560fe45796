#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

namespace vantrel {

// An undo history of closure groups. Each registered closure reverts one
// change; closures registered between beginUndoGrouping and the matching
// endUndoGrouping form one step that undo reverts as a whole, last closure
// first. Closures registered while a step is being undone form the redo step,
// and those registered while redoing form the undo step again, so every
// action registers its own inverse.
//
// Grouping is explicit (there is no run-loop grouping): a closure registered
// while no group is open becomes a step of its own. Nested groups join the
// outermost one. A new registration outside undo and redo clears the redo
// history. Lives on one thread; closures run on it.
class UndoManager : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<void()>;

    explicit UndoManager(QObject *parent = nullptr);
    ~UndoManager() override;

    void beginUndoGrouping();
    // Closes the innermost open group. A top-level group without actions is
    // discarded. Does nothing when no group is open.
    void endUndoGrouping();
    int groupingLevel() const { return m_groupingLevel; }

    void registerUndo(Action action);
    // Names the step being built, or else the newest step of the history being
    // recorded (the redo history while undoing).
    void setActionName(const QString &name);

    bool canUndo() const;
    bool canRedo() const;
    // Reverts the newest step; a group still open at level one is closed
    // first. Returns false when there is nothing to undo or a nested group is
    // open.
    bool undo();
    bool redo();
    bool isUndoing() const { return m_state == State::Undoing; }
    bool isRedoing() const { return m_state == State::Redoing; }

    QString undoActionName() const;
    QString redoActionName() const;

    // Most steps kept; older ones are dropped. 0 keeps every step.
    int levelsOfUndo() const { return m_levelsOfUndo; }
    void setLevelsOfUndo(int levels);

    int undoCount() const { return int(m_undoStack.size()); }
    int redoCount() const { return int(m_redoStack.size()); }

    void removeAllActions();

signals:
    void willUndo();
    void didUndo();
    void willRedo();
    void didRedo();
    void didCloseUndoGroup();
    // canUndo, canRedo or an action name may have changed.
    void stateChanged();

private:
    struct Group
    {
        std::vector<Action> actions;
        QString name;
    };
    enum class State { Normal, Undoing, Redoing };

    std::deque<Group> &recordingStack();
    void trim(std::deque<Group> &stack);
    bool revert(bool undoing);

    std::deque<Group> m_undoStack;
    std::deque<Group> m_redoStack;
    Group m_open;
    int m_groupingLevel = 0;
    int m_levelsOfUndo = 0;
    State m_state = State::Normal;
};

} // namespace vantrel
