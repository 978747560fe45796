#include "platform/UndoManager.h"

#include <utility>

namespace vantrel {

UndoManager::UndoManager(QObject *parent)
    : QObject(parent)
{ }

UndoManager::~UndoManager() = default;

std::deque<UndoManager::Group> &UndoManager::recordingStack()
{
    return m_state == State::Undoing ? m_redoStack : m_undoStack;
}

void UndoManager::trim(std::deque<Group> &stack)
{
    if (m_levelsOfUndo <= 0)
        return;
    while (int(stack.size()) > m_levelsOfUndo)
        stack.pop_front();
}

void UndoManager::beginUndoGrouping()
{
    if (m_groupingLevel == 0)
        m_open = Group {};
    ++m_groupingLevel;
}

void UndoManager::endUndoGrouping()
{
    if (m_groupingLevel == 0)
        return;
    if (--m_groupingLevel > 0)
        return;
    Group group = std::exchange(m_open, Group {});
    if (group.actions.empty())
        return;
    auto &stack = recordingStack();
    stack.push_back(std::move(group));
    trim(stack);
    emit didCloseUndoGroup();
    emit stateChanged();
}

void UndoManager::registerUndo(Action action)
{
    if (!action)
        return;
    // A change made outside undo and redo starts a new line of history.
    if (m_state == State::Normal && !m_redoStack.empty())
        m_redoStack.clear();
    if (m_groupingLevel == 0) {
        beginUndoGrouping();
        m_open.actions.push_back(std::move(action));
        endUndoGrouping();
        return;
    }
    m_open.actions.push_back(std::move(action));
}

void UndoManager::setActionName(const QString &name)
{
    if (m_groupingLevel > 0) {
        m_open.name = name;
        return;
    }
    auto &stack = recordingStack();
    if (!stack.empty()) {
        stack.back().name = name;
        emit stateChanged();
    }
}

bool UndoManager::canUndo() const
{
    return !m_undoStack.empty() || (m_groupingLevel > 0 && !m_open.actions.empty());
}

bool UndoManager::canRedo() const
{
    return !m_redoStack.empty();
}

QString UndoManager::undoActionName() const
{
    return m_undoStack.empty() ? QString() : m_undoStack.back().name;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back().name;
}

void UndoManager::setLevelsOfUndo(int levels)
{
    m_levelsOfUndo = levels < 0 ? 0 : levels;
    trim(m_undoStack);
    trim(m_redoStack);
    emit stateChanged();
}

void UndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    m_open = Group {};
    m_groupingLevel = 0;
    emit stateChanged();
}

bool UndoManager::undo()
{
    if (m_state != State::Normal)
        return false;
    if (m_groupingLevel == 1)
        endUndoGrouping();
    if (m_groupingLevel > 0)
        return false;
    return revert(true);
}

bool UndoManager::redo()
{
    if (m_state != State::Normal || m_groupingLevel > 0)
        return false;
    return revert(false);
}

// Runs one step's closures newest first inside a group that collects their
// inverses on the opposite history, named like the step it reverts.
bool UndoManager::revert(bool undoing)
{
    auto &source = undoing ? m_undoStack : m_redoStack;
    if (source.empty())
        return false;
    Group step = std::move(source.back());
    source.pop_back();

    if (undoing)
        emit willUndo();
    else
        emit willRedo();
    m_state = undoing ? State::Undoing : State::Redoing;
    beginUndoGrouping();
    m_open.name = step.name;
    // The inverse step is recorded even when a closure throws, so the history
    // stays consistent with what was reverted.
    auto finish = [this] {
        m_groupingLevel = 1;
        endUndoGrouping();
        m_state = State::Normal;
    };
    try {
        for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it)
            (*it)();
        // The inverse step keeps the name of the step it reverts, whatever
        // the closures named meanwhile.
        m_open.name = step.name;
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (undoing)
        emit didUndo();
    else
        emit didRedo();
    emit stateChanged();
    return true;
}

} // namespace vantrel
