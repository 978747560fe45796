#include "organizer/OrganizationTourController.h"

#include "organizer/OrganizationTourView.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vantrel {

OrganizationTourWindow::OrganizationTourWindow(
    OrganizationTourModel &model, std::function<void()> onClose)
    : m_model(model)
    , m_onClose(std::move(onClose))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("vantrel.organizationTour"));
    setWindowTitle(QStringLiteral("How Organization Works — Vantrel"));
    setGeometry(210, 200, 820, 610);
    setMinimumSize(760, 580);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new OrganizationTourView(m_model, [this] { close(); }));
}

void OrganizationTourWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && m_onClose)
        std::exchange(m_onClose, nullptr)();
}

void OrganizationTourWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // The tour opens with the keys in its page's first text field, where
    // typing is practised; Escape and Return still reach the window.
    for (QWidget *each = nextInFocusChain(); each && each != this;
         each = each->nextInFocusChain()) {
        if ((qobject_cast<QPlainTextEdit *>(each) || qobject_cast<QLineEdit *>(each))
            && each->isVisible() && each->isEnabled() && (each->focusPolicy() & Qt::TabFocus)) {
            each->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void OrganizationTourWindow::keyPressEvent(QKeyEvent *event)
{
    // Practice editors take Return and Escape passes through them; here
    // Escape closes and Return presses Next (or Done) while it is enabled.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (auto *view = findChild<OrganizationTourView *>())
            view->advance();
        return;
    }
    QWidget::keyPressEvent(event);
}

OrganizationTourController::OrganizationTourController(
    std::function<void()> onClose, QObject *parent)
    : QObject(parent)
    , m_onClose(std::move(onClose))
{
    m_window = new OrganizationTourWindow(m_model, [this] {
        m_closed = true;
        if (m_onClose)
            m_onClose();
    });
}

OrganizationTourController::~OrganizationTourController()
{
    // A controller released while its window is still open takes the window
    // with it, without running the close callback of its owner. Once closed,
    // the window is not touched: it may be going away around this very call.
    if (!m_closed && m_window) {
        m_onClose = nullptr;
        delete m_window.data();
    }
}

} // namespace vantrel
