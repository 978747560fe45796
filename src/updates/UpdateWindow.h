#pragma once

#include "updates/FeedUpdater.h"

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace vantrel {

// The one "Vantrel Update" window: what the updater is doing and the choices
// it offers, one state at a time. It never blocks the program (non-modal) and
// is reused from check to check. It only shows and asks; the updater acts on
// its signals. A state change never brings a hidden window back: only a new
// check for updates shows it.
class UpdateWindow : public QDialog
{
    Q_OBJECT

public:
    enum class Step { checking, upToDate, available, downloading, installing, installed, failed };

    explicit UpdateWindow(QWidget *parent = nullptr);
    ~UpdateWindow() override;

    Step step() const { return m_step; }

    // Shows the updater's state from now on and hands it the choices made
    // here. Does not show the window.
    void follow(FeedUpdater &updater);
    void showState(const FeedUpdater::State &state);

    // Each state with its texts and buttons; none of these shows the window.
    void showChecking();
    void showUpToDate(const QString &version);
    // The feed's notes are the server's words: shown as plain text only.
    void showAvailable(const QString &version, const QString &current, const QString &notes);
    // `total` 0 when the size is not known yet.
    void showDownloading(const QString &version, qint64 received, qint64 total);
    // The replacement is not stopped half-way: Cancel is disabled.
    void showInstalling(const QString &version);
    void showInstalled(const QString &version);
    void showFailed(const QString &reason);

signals:
    // Cancel while checking or downloading (also closing the window then).
    void cancelRequested();
    // "Download and Install…".
    void installRequested();
    // "Restart Vantrel".
    void restartRequested();

protected:
    // Escape and the title bar's close button: the state's way out (Cancel,
    // OK, Not Now, Later); while installing the window stays.
    void reject() override;

private:
    void present(Step step, const QString &message, QPushButton *primary,
        std::initializer_list<QPushButton *> others);
    QPushButton *addButton(const QString &text, const char *name);

    Step m_step = Step::checking;
    QLabel *m_message = nullptr;
    QLabel *m_detail = nullptr;
    QScrollArea *m_notesBox = nullptr;
    QLabel *m_notes = nullptr;
    QProgressBar *m_progress = nullptr;
    QList<QPushButton *> m_buttons;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_install = nullptr;
    QPushButton *m_notNow = nullptr;
    QPushButton *m_restart = nullptr;
    QPushButton *m_later = nullptr;
};

} // namespace vantrel
