/*
 * Hosts the form in a window of its own and decides when that window may close. The model gets a
 * callback that calls close, so its request passes through closeEvent, which refuses while the
 * model is busy unless dismiss has set m_dismissing. The key shortcuts call the model directly,
 * after a busy check of their own.
 */
#include "starters/SessionStarterPanel.h"

#include "starters/SessionStarterSheet.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace vantrel {

SessionStarterPanel::SessionStarterPanel(SessionStarterSheetModel::Create create)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_model(new SessionStarterSheetModel(
          std::move(create), [this] { close(); }, this))
    , m_sheet(new SessionStarterSheet(*m_model, this))
{
    setObjectName(QStringLiteral("vantrel.sessionStarter"));
    setWindowTitle(QStringLiteral("Start a Session"));
    setFixedSize(width, height);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sheet);

    // The keys act only on an idle form, as its disabled buttons do.
    const auto onKeys = [this](const QList<QKeySequence> &keys, auto action) {
        for (const QKeySequence &key : keys) {
            auto *shortcut = new QShortcut(key, this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, [this, action] {
                if (!m_model->busy())
                    action();
            });
        }
    };
    onKeys({QKeySequence(Qt::Key_Escape)}, [this] { m_model->cancel(); });
    onKeys(
        {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}, [this] { m_model->start(); });
}

void SessionStarterPanel::centerOn(QScreen *screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // On an available area of 1920 by 1040 at the origin, the centre is (959, 519) and the 584 by
    // 560 window goes to (668, 240). size() leaves out the title bar.
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void SessionStarterPanel::dismiss()
{
    // The flag covers this one call, since closeEvent runs before close returns.
    m_dismissing = true;
    close();
    m_dismissing = false;
}

void SessionStarterPanel::closeEvent(QCloseEvent *event)
{
    if (m_model->busy() && !m_dismissing) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace vantrel
