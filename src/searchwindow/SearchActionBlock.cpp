/*
 * Passes button presses to the search controller and turns the controller's signals into captions,
 * visibility and enabled states. Both directions meet in update(), which rereads the state from
 * scratch, so it may run in any order and as often as needed. Saving a view takes another route:
 * the press leaves as a signal, and the button is visible only while that signal has a receiver,
 * which is why connection changes also lead to update(). A free function holds the test that
 * enables the preview button.
 */
#include "searchwindow/SearchActionBlock.h"

#include "search/controller/TextSearchController.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

bool searchCanPreviewReplacements(
    const TextSearchReport &report, bool running, bool stale, const TextSearchRule &rule)
{
    // One issue is enough to fail this test: a finished literal search with a single entry in
    // issues still gives false.
    const bool complete
        = report.finished && !report.limited && !report.cancelled && report.issues.isEmpty();
    // Editable is decided by exclusion, so a new scope kind counts as editable until it is ruled
    // out here.
    const bool editable
        = rule.scope.kind != TextScopeKind::checkpoint && rule.scope.kind != TextScopeKind::history;
    // The modes are listed by name, so a new mode gets no replacement preview until it is added.
    const bool exact = rule.mode == TextMatchMode::literal || rule.mode == TextMatchMode::regex;
    return complete && !running && !stale && editable && exact;
}

namespace {

QPushButton *actionButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    // In a dialog, an auto-default button could be pressed by a Return typed into a text field.
    button->setAutoDefault(false);
    return button;
}

// The small arrow that marks a button as opening a menu.
QIcon pullDownArrow(const QWidget &button)
{
    QPixmap arrow(9, 9);
    arrow.fill(Qt::transparent);
    QPainter painter(&arrow);
    QStyleOption option;
    // Copies the button's palette and state as they are now. The result is a fixed picture, so a
    // later change of style or palette does not reach it.
    option.initFrom(&button);
    option.rect = arrow.rect();
    button.style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, &button);
    return QIcon(arrow);
}

} // namespace

SearchActionBlock::SearchActionBlock(TextSearchController &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *block = new QVBoxLayout(this);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(8);

    auto *row = new QHBoxLayout;
    m_replaceToggle = actionButton(QStringLiteral("search.replaceToggle"), this);
    m_save = actionButton(QStringLiteral("search.saveView"), this);
    m_more = new QToolButton(this);
    m_more->setObjectName(QStringLiteral("search.more"));
    m_more->setText(QStringLiteral("More"));
    m_more->setIcon(pullDownArrow(*m_more));
    m_more->setIconSize(QSize(9, 9));
    m_more->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_more->setLayoutDirection(Qt::RightToLeft); // the arrow after the label
    m_more->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button is the menu's parent and so owns it.
    m_moreMenu = new QMenu(m_more);
    m_moreMenu->addAction(
        QStringLiteral("Search Diagnostics"), this, &SearchActionBlock::showDiagnostics);
    m_moreMenu->addAction(
        QStringLiteral("Copy Search Diagnostics"), this, &SearchActionBlock::copyDiagnostics);
    // A popup, not a nested event loop: the window keeps working while it is open.
    connect(m_more, &QToolButton::clicked, m_moreMenu,
        [this] { m_moreMenu->popup(m_more->mapToGlobal(QPoint(0, m_more->height()))); });
    row->addWidget(m_replaceToggle);
    row->addStretch(1);
    row->addWidget(m_save);
    row->addWidget(m_more);
    block->addLayout(row);

    m_replaceBar = new QWidget(this);
    m_replaceBar->setObjectName(QStringLiteral("search.replaceBar"));
    auto *bar = new QHBoxLayout(m_replaceBar);
    bar->setContentsMargins(0, 0, 0, 0);
    m_replacement = new QLineEdit(m_replaceBar);
    m_replacement->setObjectName(QStringLiteral("search.replacement"));
    m_replacement->setPlaceholderText(QStringLiteral("Replace with"));
    m_preview = actionButton(QStringLiteral("search.previewReplacements"), m_replaceBar);
    m_preview->setText(QStringLiteral("Preview Replacements…"));
    bar->addWidget(m_replacement, 1);
    bar->addWidget(m_preview);
    block->addWidget(m_replaceBar);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    block->addWidget(divider);

    connect(m_replaceToggle, &QPushButton::clicked, this, [this] {
        const bool shows = !m_model.showsReplacement();
        m_model.setShowsReplacement(shows);
        // Runs before the focus moves, so that the bar is already visible when its field receives
        // it.
        update();
        // The bar is shown to be typed into.
        if (shows)
            m_replacement->setFocus();
    });
    // Signal to signal: the block does nothing itself on a press, and a receiver of
    // saveViewRequested does the work.
    connect(m_save, &QPushButton::clicked, this, &SearchActionBlock::saveViewRequested);
    // A new text drops the preview of the old one (the controller's rule).
    connect(m_replacement, &QLineEdit::textEdited, &m_model, &TextSearchController::setReplacement);
    connect(m_preview, &QPushButton::clicked, this, &SearchActionBlock::previewReplacements);

    // These signals share one signature, which lets a single loop connect them. The update() of
    // this class hides the overloads of QWidget::update, so its address is unambiguous here.
    for (auto signal : {&TextSearchController::showsReplacementChanged,
             &TextSearchController::replacementChanged, &TextSearchController::viewIDChanged,
             &TextSearchController::ruleChanged, &TextSearchController::reportChanged,
             &TextSearchController::runningChanged, &TextSearchController::staleChanged})
        connect(&model, signal, this, &SearchActionBlock::update);
    // The toggle and the save button have no caption until this call. The save button starts
    // hidden, because nothing can be connected to saveViewRequested yet; connectNotify brings it
    // back later.
    update();
}

void SearchActionBlock::update()
{
    const bool shows = m_model.showsReplacement();
    m_replaceToggle->setText(shows ? QStringLiteral("Hide Replace") : QStringLiteral("Replace…"));
    m_save->setText(
        m_model.viewID() ? QStringLiteral("Update View…") : QStringLiteral("Save as View…"));
    m_save->setEnabled(!m_model.rule().effectiveQuery().isEmpty());
    m_save->setVisible(
        isSignalConnected(QMetaMethod::fromSignal(&SearchActionBlock::saveViewRequested)));
    m_replaceBar->setVisible(shows);
    // While the user types, the controller's signal comes back here with the same text. Setting it
    // again would throw the cursor to the end, so only a different text is written. setText does
    // not emit textEdited, so this write does not return to the controller.
    if (m_replacement->text() != m_model.replacement())
        m_replacement->setText(m_model.replacement());
    m_preview->setEnabled(searchCanPreviewReplacements(
        m_model.report(), m_model.running(), m_model.stale(), m_model.rule()));
}

// Qt may report a connection change with its connection lock held, where
// asking the object (isSignalConnected, as update does) can deadlock: the
// update is posted instead. An invalid method stands for several dropped at
// once.
void SearchActionBlock::connectNotify(const QMetaMethod &signal)
{
    // Connections to other signals do not affect any control. Several posted updates in a row do
    // no harm, since each one only rereads the state.
    if (signal == QMetaMethod::fromSignal(&SearchActionBlock::saveViewRequested))
        QMetaObject::invokeMethod(this, &SearchActionBlock::update, Qt::QueuedConnection);
}

void SearchActionBlock::disconnectNotify(const QMetaMethod &signal)
{
    if (!signal.isValid()
        || signal == QMetaMethod::fromSignal(&SearchActionBlock::saveViewRequested))
        QMetaObject::invokeMethod(this, &SearchActionBlock::update, Qt::QueuedConnection);
}

void SearchActionBlock::showDiagnostics()
{
    m_model.setMessage(m_model.diagnosticsReport());
}

void SearchActionBlock::copyDiagnostics()
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    auto *item = new QMimeData;
    item->setText(m_model.diagnosticsReport());
    // The clipboard takes ownership of the item, so it must not be deleted here.
    clipboard->setMimeData(item);
}

void SearchActionBlock::previewReplacements()
{
    // The controller publishes the preview (the window then shows the review
    // sheet) or a message; the block waits for neither.
    m_model.previewReplacements();
}

} // namespace vantrel
