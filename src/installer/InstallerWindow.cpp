/*
 * Builds the installer's single window and keeps it in step with the setup controller. The form
 * and the outcome are both created once in the constructor; `showState` then shows one of them
 * from the controller's current values. Button clicks call the controller, whose change signals
 * lead back to `showState`, so the handlers set no widget state themselves. The window has a fixed
 * width and recomputes its height whenever its content changes. While the controller is busy, the
 * buttons, the Return key and closing have no effect.
 */
#include "installer/InstallerWindow.h"

#include "installer/InstallerSymbols.h"
#include "ui/WrappingText.h"
#include "installer/model/SetupController.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

constexpr int padding = 30;
constexpr int spacing = 20;
constexpr int groupPadding = 8;
constexpr int headerPixels = 30;
// The tagline stands out from the body by this much.
constexpr qreal taglineScale = 1.4;

// The label is fixed to the pixmap's logical size: 60 device pixels at scale 2 take up 30 in the
// layout.
QLabel *symbolLabel(const QPixmap &pixmap)
{
    auto *label = new QLabel;
    label->setPixmap(pixmap);
    label->setFixedSize(pixmap.deviceIndependentSize().toSize());
    return label;
}

QPushButton *footerButton(const QString &title, const QString &name)
{
    auto *button = new QPushButton(title);
    button->setObjectName(name);
    // Return goes to the default button, whichever has the focus.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// The controller is held by reference and must outlive the window.
InstallerWindow::InstallerWindow(
    SetupController &controller, std::function<bool(const QUrl &)> openURL, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
    , m_openURL(std::move(openURL))
{
    setObjectName(QStringLiteral("setup.window"));
    // Closing the window ends the installer: nothing stays behind.
    setAttribute(Qt::WA_QuitOnClose, true);
    const qreal scale = devicePixelRatioF();

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(spacing);

    // Header: the bolt and the product's name.
    QFont headerFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    headerFont.setPixelSize(headerPixels);
    headerFont.setWeight(QFont::DemiBold);
    auto *name = new QLabel(QStringLiteral("Vantrel"));
    name->setObjectName(QStringLiteral("setup.header"));
    name->setFont(headerFont);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(symbolLabel(
        InstallerSymbols::bolt(headerPixels, palette().color(QPalette::WindowText), scale)));
    header->addWidget(name);
    header->addStretch();
    stack->addLayout(header);

    auto *maker = new QLabel(QStringLiteral(VANTREL_MAKER_NAME));
    maker->setObjectName(QStringLiteral("setup.maker"));
    maker->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(maker);

    // The form while nothing is installed yet.
    m_form = new QWidget;
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(spacing);
    auto *tagline = new QLabel(QStringLiteral("Work faster with text."));
    QFont taglineFont = tagline->font();
    // Relative to the label's own font, so a 10 point font gives a 14 point tagline.
    taglineFont.setPointSizeF(taglineFont.pointSizeF() * taglineScale);
    tagline->setFont(taglineFont);
    form->addWidget(tagline);
    auto *explanation = new QLabel(QStringLiteral(
        "Choose a folder and install Vantrel. Your drafts and library remain in place when "
        "updating. No administrator password is needed."));
    explanation->setWordWrap(true);
    form->addWidget(explanation);
    auto *group = new QGroupBox(QStringLiteral("Install location"));
    auto *row = new QHBoxLayout(group);
    row->setContentsMargins(groupPadding, groupPadding, groupPadding, groupPadding);
    m_location = new WrappingText;
    m_location->setObjectName(QStringLiteral("setup.location"));
    row->addWidget(m_location);
    row->addStretch();
    auto *change = footerButton(QStringLiteral("Change\u2026"), QStringLiteral("setup.change"));
    row->addWidget(change, 0, Qt::AlignTop);
    form->addWidget(group);
    auto *personal = footerButton(
        QStringLiteral("Install just for my account"), QStringLiteral("setup.personal"));
    form->addWidget(personal, 0, Qt::AlignLeft);
    stack->addWidget(m_form);

    // The outcome once installed.
    m_done = new QWidget;
    auto *done = new QVBoxLayout(m_done);
    done->setContentsMargins(0, 0, 0, 0);
    done->setSpacing(spacing);
    auto *doneLine = new QHBoxLayout;
    doneLine->setSpacing(8);
    auto *doneText = new QLabel(QStringLiteral("Vantrel is installed"));
    QFont headline = doneText->font();
    headline.setBold(true);
    doneText->setFont(headline);
    // The check mark is as tall as a line of the bold text beside it.
    const int symbolSize = QFontMetrics(headline).height();
    doneLine->addWidget(
        symbolLabel(InstallerSymbols::checkmark(symbolSize, QColor(0x2e, 0x9d, 0x4a), scale)));
    doneLine->addWidget(doneText);
    doneLine->addStretch();
    done->addLayout(doneLine);
    m_installed = new WrappingText;
    m_installed->setObjectName(QStringLiteral("setup.installed"));
    done->addWidget(m_installed);
    stack->addWidget(m_done);

    m_notice = new WrappingText;
    m_notice->setObjectName(QStringLiteral("setup.notice"));
    m_notice->setTextColor(Qt::red);
    stack->addWidget(m_notice);

    // Footer.
    auto *footer = new QHBoxLayout;
    m_help = footerButton(QStringLiteral("Get help"), QStringLiteral("setup.help"));
    m_help->setFlat(true);
    m_help->setCursor(Qt::PointingHandCursor);
    m_help->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); }"
                       "QPushButton:disabled { color: palette(mid); }"));
    QFont linkFont = m_help->font();
    linkFont.setUnderline(true);
    m_help->setFont(linkFont);
    footer->addWidget(m_help);
    footer->addStretch();
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("setup.progress"));
    // An empty range turns the bar into a moving busy indicator, as no percentage is shown.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(64, 10);
    footer->addWidget(m_progress);
    m_cancel = footerButton(QStringLiteral("Cancel"), QStringLiteral("setup.cancel"));
    footer->addWidget(m_cancel);
    m_install = footerButton(QStringLiteral("Install Vantrel"), QStringLiteral("setup.install"));
    footer->addWidget(m_install);
    m_open = footerButton(QStringLiteral("Open Vantrel"), QStringLiteral("setup.open"));
    footer->addWidget(m_open);
    stack->addLayout(footer);

    connect(change, &QPushButton::clicked, this, [this] { m_controller.chooseLocation(); });
    // Only picks the folder; the installation still waits for the install button. The new path
    // appears through `locationChanged`.
    connect(personal, &QPushButton::clicked, this,
        [this] { m_controller.setLocation(m_controller.personalFolder()); });
    // The task goes on by itself; the controller keeps the outcome.
    connect(m_install, &QPushButton::clicked, this, [this] { (void)m_controller.install(); });
    connect(m_open, &QPushButton::clicked, this, [this] { m_controller.openInstalled(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { quit(); });
    connect(m_help, &QPushButton::clicked, this, [this] {
        // Calling an empty `std::function` would throw, so without an opener the click does
        // nothing. The opener's result is not used.
        if (m_openURL)
            m_openURL(helpAddress());
    });
    // All four signals run the same full update, which reads every value anew, so the order in
    // which they arrive does not matter.
    connect(&m_controller, &SetupController::locationChanged, this, [this] { showState(); });
    connect(&m_controller, &SetupController::busyChanged, this, [this] { showState(); });
    connect(&m_controller, &SetupController::installedChanged, this, [this] { showState(); });
    connect(&m_controller, &SetupController::noticeChanged, this, [this] { showState(); });
    // Sets the first state, before any signal has been emitted.
    showState();
}

InstallerWindow::~InstallerWindow() = default;

QUrl InstallerWindow::helpAddress()
{
    // Strict parsing does not repair malformed input, so the space in the subject has to be
    // written as %20.
    return QUrl(QStringLiteral("mailto:") + QStringLiteral(VANTREL_SUPPORT_ADDRESS)
            + QStringLiteral("?subject=Vantrel%20installation"),
        QUrl::StrictMode);
}

// Derives everything shown from the controller and keeps no state of its own, so it can be called
// at any time and repeatedly. An installed path decides between form and outcome.
void InstallerWindow::showState()
{
    const bool busy = m_controller.busy();
    const bool installed = m_controller.installed().has_value();
    m_location->setText(m_controller.location());
    m_installed->setText(m_controller.installed().value_or(QString()));
    m_notice->setText(m_controller.notice().value_or(QString()));
    m_form->setVisible(!installed);
    m_done->setVisible(installed);
    m_notice->setVisible(m_controller.notice().has_value());
    m_progress->setVisible(busy);
    // The label changes but the action does not: both texts end the installer through `quit`.
    m_cancel->setText(installed ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    m_install->setVisible(!installed);
    m_open->setVisible(installed);
    // The default button must be the visible one, since Return activates it: opening once
    // installed, installing before that.
    QPushButton *primary = installed ? m_open : m_install;
    primary->setDefault(true);
    (installed ? m_install : m_open)->setDefault(false);
    // While busy nothing reacts, "Cancel" included; only the indicator moves.
    const std::initializer_list<QWidget *> content {
        m_form, m_done, m_notice, m_help, m_cancel, m_install, m_open};
    // Disabling `m_form` also disables the two folder buttons inside it, which is why they are not
    // in the list.
    for (QWidget *each : content)
        each->setEnabled(!busy);
    // Comes last, because hiding and showing parts changes the height the layout asks for.
    refit();
}

// Fits the window to its content at the fixed width. The flag makes a nested call return at once,
// as activating the layout or resizing can cause further layout work.
void InstallerWindow::refit()
{
    if (m_refitting)
        return;
    m_refitting = true;
    // Brings the layout up to date first, so the height below is computed from the current texts
    // and visibility.
    layout()->activate();
    // Wrapped text gets taller as it gets narrower, so the height is asked for at exactly
    // `contentWidth`; the plain size hint serves only when no item depends on its width.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(contentWidth)
                                                     : layout()->totalSizeHint().height();
    setFixedSize(contentWidth, height);
    m_refitting = false;
}

bool InstallerWindow::event(QEvent *event)
{
    // A text's new lines change the height the window needs.
    if (event->type() == QEvent::LayoutRequest) {
        // The base class handles the request before the window is measured, and its answer is
        // passed on unchanged.
        const bool handled = QDialog::event(event);
        refit();
        return handled;
    }
    return QDialog::event(event);
}

// Shared by the cancel button and `closeEvent`. It does nothing during an installation, or when
// the seams supply no quit function.
void InstallerWindow::quit()
{
    if (m_controller.busy())
        return;
    if (m_controller.seams().quit)
        m_controller.seams().quit();
}

// Deliberately empty: the base version would hide the dialog without passing through `quit` and
// its busy check.
void InstallerWindow::reject()
{ }

void InstallerWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // No role here; a dialog would close.
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Swallowed while busy; otherwise the key goes on to QDialog, which clicks the default
        // button.
        if (m_controller.busy()) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void InstallerWindow::closeEvent(QCloseEvent *event)
{
    // Ending now would stop the engine in the middle of its work.
    if (m_controller.busy()) {
        event->ignore();
        return;
    }
    // Accepting only closes the window; `quit` then asks the program to end through the
    // controller's seams.
    event->accept();
    quit();
}

} // namespace vantrel
