/*
 * Shows the state of an update in one dialog whose contents change from step to step. follow
 * connects both directions: stateChanged reaches showState, which picks the matching show method,
 * and the buttons' signals go back to the updater's cancel, download and restart. The show methods
 * supply the texts and leave it to present to decide which widgets and buttons are visible. m_step
 * records the step on display, and reject and showDownloading act on it.
 */
#include "updates/UpdateWindow.h"

#include "platform/AppInfo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantrel {

UpdateWindow::UpdateWindow(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("updateWindow"));
    setWindowTitle(QStringLiteral("Vantrel Update"));
    setModal(false);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 20, 24, 16);
    stack->setSpacing(10);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("updateWindow.message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    QFont font = m_message->font();
    font.setBold(true);
    m_message->setFont(font);
    stack->addWidget(m_message);

    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("updateWindow.reason"));
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(m_detail);

    // A label guesses rich text from what it is given; the notes come from
    // the server, so they are set as plain text, always.
    m_notes = new QLabel;
    m_notes->setObjectName(QStringLiteral("updateWindow.notes"));
    m_notes->setTextFormat(Qt::PlainText);
    m_notes->setWordWrap(true);
    m_notes->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notes->setContentsMargins(6, 6, 6, 6);
    m_notesBox = new QScrollArea(this);
    m_notesBox->setObjectName(QStringLiteral("updateWindow.notesBox"));
    m_notesBox->setWidget(m_notes);
    // The label takes the width of the viewport and wraps there, so long notes scroll downwards.
    // setWidget has also made the scroll area the owner of the label, which was created without a
    // parent.
    m_notesBox->setWidgetResizable(true);
    m_notesBox->setMinimumHeight(140);
    // Against the stretch of 1 below, the notes get nearly all the spare height while they are
    // visible.
    stack->addWidget(m_notesBox, 100);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("updateWindow.progress"));
    m_progress->setTextVisible(true);
    stack->addWidget(m_progress);

    // Without notes the buttons stay at the bottom: the window keeps one
    // size through every state, so a button never moves under the pointer.
    stack->addStretch(1);
    stack->addSpacing(6);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    stack->addLayout(row);
    // Buttons stand from left to right in the order of these calls; present later shows the ones
    // that a step needs.
    const auto add = [&](const QString &text, const char *name) {
        QPushButton *button = addButton(text, name);
        row->addWidget(button);
        return button;
    };
    m_later = add(QStringLiteral("Later"), "later");
    m_notNow = add(QStringLiteral("Not Now"), "notNow");
    m_cancel = add(QStringLiteral("Cancel"), "cancel");
    m_ok = add(QStringLiteral("OK"), "ok");
    m_install = add(QStringLiteral("Download and Install…"), "install");
    m_restart = add(QStringLiteral("Restart Vantrel"), "restart");

    // Hidden first, so the window goes at once, whatever the updater does with the request. reject
    // clicks this button too, so closing the window in these steps takes the same path.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        hide();
        emit cancelRequested();
    });
    connect(m_ok, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_notNow, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_later, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_install, &QPushButton::clicked, this, &UpdateWindow::installRequested);
    connect(m_restart, &QPushButton::clicked, this, &UpdateWindow::restartRequested);

    setMinimumSize(440, 300);
    resize(500, 340);
    // Comes last because present works on the widgets and buttons made above.
    showChecking();
}

UpdateWindow::~UpdateWindow() = default;

QPushButton *UpdateWindow::addButton(const QString &text, const char *name)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("updateWindow.") + QLatin1String(name));
    // Return presses the state's default button, never the one that last
    // had the focus.
    button->setAutoDefault(false);
    // present goes through this list, so a button left out of it would not be hidden or enabled
    // with the step.
    m_buttons.append(button);
    return button;
}

// Puts the whole window into one step, whatever was shown before: buttons that are neither
// `primary` nor in `others` are hidden. `primary` may be null, as during an installation, and then
// there is no default button.
void UpdateWindow::present(Step step, const QString &message, QPushButton *primary,
    std::initializer_list<QPushButton *> others)
{
    m_step = step;
    m_message->setText(message);
    m_detail->setVisible(step == Step::failed);
    m_notesBox->setVisible(step == Step::available);
    m_progress->setVisible(step == Step::downloading || step == Step::installing);
    for (QPushButton *button : std::as_const(m_buttons)) {
        const bool shown
            = button == primary || std::find(others.begin(), others.end(), button) != others.end();
        button->setVisible(shown);
        // Undoes the disabling done by showInstalling, which for that reason disables Cancel after
        // its call to present.
        button->setEnabled(true);
        button->setDefault(button == primary);
    }
    // The focus may have been on a button that was just hidden, so it moves to the primary one.
    if (primary && isVisible())
        primary->setFocus();
}

void UpdateWindow::showChecking()
{
    present(Step::checking, QStringLiteral("Looking for a newer version…"), m_cancel, {});
}

void UpdateWindow::showUpToDate(const QString &version)
{
    present(Step::upToDate,
        QStringLiteral("This is the newest version of Vantrel (%1).").arg(version), m_ok, {});
}

void UpdateWindow::showAvailable(
    const QString &version, const QString &current, const QString &notes)
{
    m_notes->setText(notes);
    present(Step::available,
        QStringLiteral("Vantrel %1 is out. You are using %2.").arg(version, current), m_install,
        {m_notNow});
}

void UpdateWindow::showDownloading(const QString &version, qint64 received, qint64 total)
{
    // Progress in thousandths: a QProgressBar counts in int.
    m_progress->setRange(0, total > 0 ? 1000 : 0);
    // 5,000,000 of 20,000,000 bytes give 250. The product is computed in 64 bits, as an int would
    // overflow from about 2.1 million bytes on. Without a total, the range of 0 to 0 turns the bar
    // into a busy indicator and no value is set.
    if (total > 0)
        m_progress->setValue(int(std::clamp<qint64>(received * 1000 / total, 0, 1000)));
    // Further progress moves the bar alone; calling present again would pull the focus back to
    // Cancel at each report.
    if (m_step == Step::downloading)
        return;
    present(
        Step::downloading, QStringLiteral("Downloading Vantrel %1…").arg(version), m_cancel, {});
}

void UpdateWindow::showInstalling(const QString &version)
{
    // The replacement reports no progress, so the bar only shows that work is going on.
    m_progress->setRange(0, 0);
    present(Step::installing, QStringLiteral("Installing Vantrel %1…").arg(version), nullptr,
        {m_cancel});
    m_cancel->setEnabled(false);
}

void UpdateWindow::showInstalled(const QString &version)
{
    present(Step::installed,
        QStringLiteral("Vantrel %1 is installed. Restart Vantrel to use it.").arg(version),
        m_restart, {m_later});
}

void UpdateWindow::showFailed(const QString &reason)
{
    m_detail->setText(reason);
    present(Step::failed, QStringLiteral("Vantrel could not be updated."), m_ok, {});
}

// Meant to be called once for an updater, since a second call would double the connections. The
// call to showState at the end is needed because stateChanged tells only later changes.
void UpdateWindow::follow(FeedUpdater &updater)
{
    connect(&updater, &FeedUpdater::stateChanged, this, &UpdateWindow::showState);
    connect(this, &UpdateWindow::cancelRequested, &updater, &FeedUpdater::cancel);
    connect(this, &UpdateWindow::installRequested, &updater, &FeedUpdater::download);
    connect(this, &UpdateWindow::restartRequested, &updater, &FeedUpdater::restart);
    showState(updater.state());
}

void UpdateWindow::showState(const FeedUpdater::State &state)
{
    // The state does not carry the running version, which two of the cases below show beside or
    // instead of the offered one.
    const QString running = AppInfo::string(QString::fromLatin1(AppInfo::kShortVersion));
    switch (state.phase) {
    case FeedUpdater::Phase::idle:
        // A cancelled check or download: nothing left to show.
        hide();
        break;
    case FeedUpdater::Phase::checking:
        showChecking();
        break;
    case FeedUpdater::Phase::upToDate:
        showUpToDate(running);
        break;
    case FeedUpdater::Phase::available:
        showAvailable(state.version, running, state.notes);
        break;
    case FeedUpdater::Phase::downloading:
        showDownloading(state.version, state.received, state.total);
        break;
    case FeedUpdater::Phase::installing:
        showInstalling(state.version);
        break;
    case FeedUpdater::Phase::installed:
        showInstalled(state.version);
        break;
    case FeedUpdater::Phase::failed:
        showFailed(state.reason);
        break;
    }
}

// QDialog calls this for Escape and for the window's close button. The base method is not called,
// so the dialog merely hides and can be shown again. During a check or download, leaving means
// cancelling; during the installation the request is ignored and the window stays.
void UpdateWindow::reject()
{
    switch (m_step) {
    case Step::checking:
    case Step::downloading:
        // click does nothing on a disabled button, but present has enabled Cancel for both of
        // these steps.
        m_cancel->click();
        break;
    case Step::installing:
        break;
    case Step::upToDate:
    case Step::available:
    case Step::installed:
    case Step::failed:
        hide();
        break;
    }
}

} // namespace vantrel
