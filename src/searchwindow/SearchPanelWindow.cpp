/*
 * Hosts a content widget in a top-level window without margins and turns Qt's window events into
 * two signals for the owner. Each handler lets the base class act before it emits.
 */
#include "searchwindow/SearchPanelWindow.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QVBoxLayout>

namespace vantrel {

SearchPanelWindow::SearchPanelWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("vantrel.search"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void SearchPanelWindow::setContent(QWidget *content)
{
    m_content = content;
    layout()->addWidget(content);
}

void SearchPanelWindow::setMenuBar(QMenuBar *menuBar)
{
    static_cast<QVBoxLayout *>(layout())->setMenuBar(menuBar);
}

void SearchPanelWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // A refused close emits nothing. After an accepted one Qt hides the window, so closed comes
    // before the visibilityChanged of that hide.
    if (event->isAccepted())
        emit closed();
}

void SearchPanelWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Maximizing arrives here as well as minimizing, and the signal carries no state, so receivers
    // have to ask the window.
    if (event->type() == QEvent::WindowStateChange)
        emit visibilityChanged();
}

void SearchPanelWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    emit visibilityChanged();
}

void SearchPanelWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    emit visibilityChanged();
}

} // namespace vantrel
