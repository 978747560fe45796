/*
 * Lays out the preview pane and keeps its widgets in step with the buffer, the stored expand and
 * zoom values, and the shared state. The header controls change no field here: they call the
 * owner's callbacks, and new values come back through `update`. Both the constructor and `update`
 * hand the buffer and zoom to the page first and then call `refresh`, which rewrites the widgets
 * from the fields. The state's `changed` signal and a palette change lead to the same `refresh`,
 * while a text edit leads only to a deferred title check.
 */
#include "window/MarkdownPreviewView.h"

#include "platform/widgets/ThemedIcon.h"
#include "ui/TextStyle.h"
#include "platform/PresentationDeferral.h"
#include "platform/ShownText.h"
#include "registry/RecoveryBuffer.h"
#include "text/EditorTextStorage.h"
#include "window/MarkdownPreviewCoordinator.h"
#include "window/NativeMarkdownPreview.h"
#include "window/WindowStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace vantrel {

namespace {

QToolButton *makeHeaderButton(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    // Tab reaches the button, but a mouse click on it leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// A header icon drawn in the palette's button text colour, so that it shows
// as well on a dark palette as on a light one.
QIcon previewIcon(const char *themeName, QStyle::StandardPixmap fallback, const QWidget *widget)
{
    const QIcon source = themedIcon(QString::fromLatin1(themeName), fallback, widget);
    const QColor ink = widget->palette().color(QPalette::ButtonText);
    QIcon tinted;
    for (const int side : {16, 24, 32, 48}) {
        QPixmap pixmap = source.pixmap(QSize(side, side));
        // A painter cannot draw on a null pixmap, so a size the icon cannot supply is skipped.
        if (pixmap.isNull())
            continue;
        QPainter painter(&pixmap);
        // SourceIn keeps the alpha already in the pixmap and replaces its colour, so the fill
        // below recolours the icon's shape and leaves its transparent parts clear.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), ink);
        painter.end();
        tinted.addPixmap(pixmap);
    }
    // When no size gave a pixmap, the button gets the untinted icon rather than an empty one.
    return tinted.isNull() ? source : tinted;
}

// At most `lines` lines of wrapped text.
void limitLines(QLabel &label, int lines)
{
    label.setWordWrap(true);
    label.setTextFormat(Qt::PlainText);
    // The height comes from the label's font at this moment, so the font must be set before this
    // call. With a line spacing of 15 and 2 lines the limit is 31 pixels; text beyond it is cut
    // off. Contents margins are not counted, so callers with vertical margins add them afterwards.
    label.setMaximumHeight(label.fontMetrics().lineSpacing() * lines + 1);
    label.setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // Ignoring the width hint lets the pane become narrower than a long title or status would ask
    // for.
    label.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
}

} // namespace

// The document id is taken once here, and `update` leaves it alone. The banner starts without a
// parent because the area that holds it is made later in the body.
MarkdownPreviewView::MarkdownPreviewView(RecoveryBuffer *buffer, std::optional<bool> expanded,
    std::optional<double> zoom, Actions actions, QThreadPool *pool, QWidget *parent)
    : QWidget(parent)
    , m_buffer(buffer)
    , m_documentID(buffer ? buffer->id() : QUuid())
    , m_expanded(expanded)
    , m_zoom(zoom)
    , m_actions(std::move(actions))
    , m_state(new MarkdownPreviewState(this))
    , m_zoomMenu(makeHeaderButton(QStringLiteral("markdown.preview.zoom"), this))
    , m_expand(makeHeaderButton(QStringLiteral("markdown.preview.expand"), this))
    , m_refresh(makeHeaderButton(QStringLiteral("markdown.preview.refresh"), this))
    , m_close(makeHeaderButton(QStringLiteral("markdown.preview.close"), this))
    , m_title(new QLabel(this))
    , m_banner(new QLabel)
    , m_status(new QLabel(this))
    , m_page(nullptr)
{
    setObjectName(QStringLiteral("markdown.preview"));

    auto *heading = new QLabel(QStringLiteral("Preview"), this);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);

    m_zoomMenu->setToolTip(QStringLiteral("Preview text size; source text is unchanged"));
    m_zoomMenu->setAccessibleName(QStringLiteral("Preview text size"));
    m_zoomMenu->setPopupMode(QToolButton::InstantPopup);
    auto *sizes = new QMenu(m_zoomMenu);
    for (const int percent : zoomSizes) {
        QAction *size = sizes->addAction(QStringLiteral("%1%").arg(percent));
        size->setObjectName(QStringLiteral("markdown.preview.zoom.%1").arg(percent));
        // The menu label does not move on a click; it follows when the owner passes the new zoom
        // to `update`. Choosing 115 sends 1.15.
        connect(size, &QAction::triggered, this, [this, percent] {
            if (m_actions.setZoom)
                m_actions.setZoom(percent / 100.0);
        });
    }
    m_zoomMenu->setMenu(sizes);

    connect(m_expand, &QToolButton::clicked, this, [this] {
        // With no stored value the pane counts as collapsed, so the first click asks for true.
        if (m_actions.setExpanded)
            m_actions.setExpanded(!m_expanded.value_or(false));
    });

    m_refresh->setToolTip(QStringLiteral("Refresh preview and local images"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh Markdown Preview"));
    connect(m_refresh, &QToolButton::clicked, this, [this] {
        // The function is set only while the coordinator lives, so it is tested at each click
        // instead of being copied here.
        if (m_state->refresh)
            m_state->refresh();
    });

    m_close->setToolTip(QStringLiteral("Close Markdown Preview"));
    m_close->setAccessibleName(QStringLiteral("Close Markdown Preview"));
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_actions.close)
            m_actions.close();
    });

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(10);
    header->addWidget(heading, 0, Qt::AlignVCenter);
    header->addStretch(1);
    for (QToolButton *button : {m_zoomMenu, m_expand, m_refresh, m_close})
        header->addWidget(button, 0, Qt::AlignVCenter);

    m_title->setObjectName(QStringLiteral("markdown.preview.title"));
    QFont caption = captionFont(m_title->font());
    m_title->setFont(caption);
    m_title->setForegroundRole(QPalette::PlaceholderText);
    m_title->setContentsMargins(12, 0, 12, 8);
    limitLines(*m_title, 2);
    // Room for the bottom margin of 8, which the two-line limit leaves out: 31 becomes 39.
    m_title->setMaximumHeight(m_title->maximumHeight() + 8);

    // The page under the failure banner. The page is a native window,
    // which would cover a banner drawn over it.
    auto *pageArea = new QWidget(this);
    auto *stack = new QVBoxLayout(pageArea);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_page = new NativeMarkdownPreview(
        buffer, m_state,
        [this](const QString &path) {
            if (m_actions.openDocument)
                m_actions.openDocument(path);
        },
        pool, pageArea);
    m_banner->setParent(pageArea);
    m_banner->setObjectName(QStringLiteral("markdown.preview.failure"));
    m_banner->setWordWrap(true);
    m_banner->setTextFormat(Qt::PlainText);
    m_banner->setContentsMargins(20, 20, 20, 20);
    m_banner->setAutoFillBackground(true);
    m_banner->setBackgroundRole(QPalette::AlternateBase);
    stack->addWidget(m_banner);
    stack->addWidget(m_page, 1);

    m_status->setObjectName(QStringLiteral("markdown.preview.status"));
    m_status->setFont(caption);
    m_status->setContentsMargins(8, 8, 8, 8);
    m_status->setToolTip(
        QStringLiteral("CommonMark + tables · HTML shown as text · Remote images not loaded"));
    limitLines(*m_status, 2);
    // The top and bottom margins of 8 each, added to the two-line limit.
    m_status->setMaximumHeight(m_status->maximumHeight() + 16);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addWidget(m_title);
    column->addWidget(makeDivider(this));
    column->addWidget(pageArea, 1);
    column->addWidget(makeDivider(this));
    column->addWidget(m_status);

    // Connected after the page is built, so a status set during that time is picked up by the
    // `refresh` that ends the constructor.
    connect(m_state, &MarkdownPreviewState::changed, this, [this] { refresh(); });
    if (buffer) {
        // A key can change only the title: it is read once the key's pixels
        // are sent, once for all the keys of one turn of the event loop.
        connect(&buffer->storage(), &EditorTextStorage::textEdited, this, [this] {
            PresentationDeferral::runOnce(
                this, "preview title", [view = QPointer<MarkdownPreviewView>(this)] {
                    // The pane may be destroyed before the deferred call runs; the pointer is then
                    // null and nothing happens.
                    if (view)
                        view->refreshTitle();
                });
        });
    }
    m_page->update(buffer, m_zoom.value_or(1.0));
    refresh();
}

// The state is an earlier child than the page's container, so Qt's own clean-up of children would
// delete it first. Deleting the page here also removes it from its parent, so it is not deleted
// twice.
MarkdownPreviewView::~MarkdownPreviewView()
{
    // The coordinator lets go of the state's refresh before the state goes.
    delete m_page;
}

QString MarkdownPreviewView::zoomLabel(std::optional<double> zoom)
{
    if (!zoom || !std::isfinite(*zoom))
        return QStringLiteral("100%");
    // Rounding matters because 1.15 * 100 comes out just below 115 in floating point, and cutting
    // it off would show 114%.
    return QStringLiteral("%1%").arg(std::lround(*zoom * 100));
}

void MarkdownPreviewView::update(
    RecoveryBuffer *buffer, std::optional<bool> expanded, std::optional<double> zoom)
{
    // The fields are set before the page is told, since a state change raised during the page's
    // update runs `refresh` at once and reads them.
    m_expanded = expanded;
    m_zoom = zoom;
    m_buffer = buffer;
    m_page->update(buffer, m_zoom.value_or(1.0));
    refresh();
}

void MarkdownPreviewView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons carry their colour in their pixels, so a new palette reaches them only by drawing
    // them again.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void MarkdownPreviewView::refresh()
{
    m_zoomMenu->setText(zoomLabel(m_zoom));
    const bool expanded = m_expanded.value_or(false);
    // Drawn again only when what they show changes, never per keystroke.
    const QColor ink = palette().color(QPalette::ButtonText);
    // On the first call the stored colour is invalid and the stored flag empty, so the icons are
    // drawn then.
    if (m_iconInk != ink || m_iconExpanded != expanded) {
        m_iconInk = ink;
        m_iconExpanded = expanded;
        m_refresh->setIcon(previewIcon("view-refresh", QStyle::SP_BrowserReload, this));
        m_close->setIcon(previewIcon("window-close", QStyle::SP_TitleBarCloseButton, this));
        m_expand->setIcon(expanded
                ? previewIcon("view-restore", QStyle::SP_TitleBarNormalButton, this)
                : previewIcon("view-fullscreen", QStyle::SP_TitleBarMaxButton, this));
    }
    const QString expandTip = expanded
        ? QStringLiteral("Return to editor and previous layout")
        : QStringLiteral("Expand preview for reading; temporarily hides Library");
    if (m_expand->toolTip() != expandTip)
        m_expand->setToolTip(expandTip);
    m_expand->setAccessibleName(
        expanded ? QStringLiteral("Return to Editor") : QStringLiteral("Expand Preview"));

    refreshTitle();

    m_status->setText(m_state->status());
    // The banner gets the status text even when nothing failed; only its visibility depends on the
    // failure flag.
    m_banner->setText(m_state->status());
    m_banner->setVisible(m_state->failed());
}

void MarkdownPreviewView::refreshTitle()
{
    // The pointer turns null when the buffer is destroyed, and the title then becomes empty.
    const QString title = m_buffer ? m_buffer->title() : QString();
    // Most edits leave the title as it was, and returning here spares the label and tool tip a
    // needless update.
    if (title == m_title->text())
        return;
    m_title->setText(title);
    m_title->setToolTip(plainToolTip(title));
}

} // namespace vantrel
