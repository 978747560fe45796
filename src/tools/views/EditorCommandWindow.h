#pragma once

#include "tools/EditorCommandActivity.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QPushButton;
class QShortcut;

namespace vantrel {

// The small window of one command run: what runs, on which text and where,
// then how it ended, with the output and the diagnostic side by side. It
// shows its activity and calls its operations; it holds no state of the run
// beyond the last failed keep and whether the diagnostic was copied.
//
// Every way the window closes (its buttons, the title bar, the quit, a
// delivered output) closes the activity, so a run in flight stops and its
// result is dropped, and leaves its activity's registry of windows at once.
class EditorCommandWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr qsizetype previewLength = 32768; // user-perceived characters

    // Owns `activity`; `directory` is the run's working folder.
    EditorCommandWindow(
        std::unique_ptr<EditorCommandActivity> activity, std::optional<QString> directory);
    ~EditorCommandWindow() override;

    const QUuid &id() const { return m_id; }
    EditorCommandActivity *activity() const { return m_activity; }

    // The first `previewLength` user-perceived characters of `text`.
    static QString preview(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void rebuild();
    QWidget *buildResultArea(const EditorCommandResult &result);
    void keepOutput();
    void copyDiagnostics();
    void pressEscape();
    void dropContent();
    void closed();

    QUuid m_id;
    EditorCommandActivity *m_activity;
    std::optional<QString> m_directory;
    QPointer<QWidget> m_content;
    QPointer<QPushButton> m_escapeButton;
    std::optional<QString> m_keepError;
    bool m_copiedDiagnostics = false;
    bool m_closed = false;
};

// Opens the window of a prepared run, registers it with the activity's
// registries, brings it forward and starts the run; nothing happens while
// either registry is full.
void openCommandWindow(std::unique_ptr<EditorCommandActivity> activity, QString input,
    std::optional<QString> directory);

} // namespace vantrel
