/*
 * Shows one document as a tab button and starts its drag. The owner calls refresh, which reads the
 * registry, keeps what it shows in members and reports whether the width may have changed;
 * sizeHint and paintEvent then work from those members without asking the registry. Both measure
 * with the same padding, spacing and font height, so a change to one layout must be made in the
 * other too. A left press is remembered until the pointer has moved far enough, and then becomes a
 * drag instead of a click.
 */
#include "window/RecoveryTabItem.h"

#include "platform/widgets/ThemedIcon.h"
#include "platform/ShownText.h"
#include "registry/DocumentRegistry.h"
#include "text/EditorLanguage.h"

#include <QApplication>
#include <QDrag>
#include <QHash>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>

#include <algorithm>

namespace vantrel {

namespace {

// The language a tab shows: the stored one when it is known, else the one
// detected from the file's path alone.
EditorLanguage tabLanguage(const std::optional<RecoveryDocument> &header)
{
    if (header && header->languageName) {
        // A stored name that EditorLanguage does not know is not an error; it falls through to
        // detection, as a missing name does.
        if (auto language = EditorLanguage::fromRawValue(*header->languageName))
            return *language;
    }
    return EditorLanguage::detect(header ? header->externalPath : std::nullopt, QStringView());
}

QString symbolFor(const EditorLanguage &language)
{
    const QString name = language.rawValue();
    if (name == QLatin1String("Plain Text"))
        return QStringLiteral("doc.text");
    if (name == QLatin1String("Markdown"))
        return QStringLiteral("text.alignleft");
    return QStringLiteral("chevron.left.forwardslash.chevron.right");
}

// The freedesktop icon drawn for a symbol, the style's file icon without a
// theme. Made once per symbol and style and shared by every tab: a window may
// hold thousands of tabs, and each icon made afresh decodes its own images.
QIcon makeIconFor(const QString &symbol, const QWidget *widget)
{
    // The last branch takes every symbol not named before it, so a new symbol in symbolFor gets
    // the script icon until it has a case here.
    const QString name = symbol == QLatin1String("doc.text") ? QStringLiteral("text-x-generic")
        : symbol == QLatin1String("text.alignleft")          ? QStringLiteral("format-justify-left")
                                                             : QStringLiteral("text-x-script");
    return themedIcon(name, QStyle::SP_FileIcon, widget);
}

QIcon iconFor(const QString &symbol, const QWidget *widget)
{
    // The style is part of the key because the fallback icon comes from it: after a style change
    // the tabs look up new entries. Entries stay for the life of the program. The table has no
    // lock and is for the GUI thread.
    static QHash<std::pair<const QStyle *, QString>, QIcon> made;
    const auto key = std::make_pair(widget->style(), symbol);
    auto found = made.find(key);
    if (found == made.end())
        found = made.insert(key, makeIconFor(symbol, widget));
    return *found;
}

} // namespace

RecoveryTabItem::RecoveryTabItem(QUuid documentID, QWidget *parent)
    : QAbstractButton(parent)
    , m_documentID(documentID)
{
    setObjectName(QStringLiteral("tab.") + documentID.toString(QUuid::WithoutBraces).toUpper());
    // Clicking a tab leaves the keyboard focus where it was, for instance in the editor. The fixed
    // horizontal policy below makes a layout use the width from sizeHint as it is.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

bool RecoveryTabItem::refresh(
    const DocumentRegistry &registry, const std::optional<QUuid> &selected)
{
    std::optional<RecoveryDocument> header = registry.header(m_documentID);
    const bool isSelected = selected && *selected == m_documentID;
    const bool modified = registry.tabStatus(m_documentID);
    // The outer optional tells whether a refresh has run, the inner one whether the registry had a
    // header. The first refresh therefore passes this test even for a document without a header.
    if (m_shownHeader && *m_shownHeader == header && isSelected == m_selected
        && modified == m_modified)
        return false;
    m_shownHeader = header;
    const EditorLanguage language = tabLanguage(header);
    const QString title = header ? header->title : QStringLiteral("Untitled");
    const QString place = header && header->externalPath ? *header->externalPath
                                                         : QStringLiteral("Stored in Vantrel");
    // The tip shows the stored name even when it is unknown, while the symbol follows the detected
    // language.
    const QString languageName
        = header && header->languageName ? *header->languageName : language.rawValue();
    const QString icon = symbolFor(language);
    const QString tip
        = plainToolTip(title + QLatin1Char('\n') + place + QStringLiteral(" · ") + languageName);

    // The header can differ in fields the tab does not show. Comparing the finished tip also
    // covers the path and the language name, which have no members of their own.
    if (title == m_title && icon == m_iconName && isSelected == m_selected && modified == m_modified
        && tip == toolTip())
        return false;
    // These three feed sizeHint: the text, the width limit and the room for the dot. The symbol is
    // left out because its square depends on the font alone.
    const bool resized = title != m_title || isSelected != m_selected || modified != m_modified;
    // The icon is made only when the kind changes: the style's file icon
    // decodes images, and the modified state changes often while typing.
    const bool newIcon = icon != m_iconName;
    m_title = title;
    m_iconName = icon;
    m_selected = isSelected;
    m_modified = modified;
    setText(title);
    setToolTip(tip);
    setAccessibleName(QStringLiteral("Tab: ") + title);
    setAccessibleDescription(modified ? QStringLiteral("Modified") : QString());
    if (newIcon)
        setIcon(iconFor(icon, this));
    if (resized)
        updateGeometry();
    update();
    return resized;
}

int RecoveryTabItem::maximumTabWidth() const
{
    return m_selected ? maximumSelectedWidth : maximumWidth;
}

QSize RecoveryTabItem::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int iconSize = metrics.height();
    // One pixel more than the advance, so a title that fits is never elided
    // by rounding.
    int width = padding + iconSize + spacing + metrics.horizontalAdvance(m_title) + 1 + padding;
    if (m_modified)
        width += spacing + dotSize;
    // With a font height of 16, a title 60 wide gives 8 + 16 + 5 + 60 + 1 + 8 = 98, or 108 with
    // the dot. A title 200 wide gives 238, which a selected tab keeps and another cuts to 170; one
    // 20 wide gives 58, raised to 80.
    width = std::clamp(width, minimumTabWidth, maximumTabWidth());
    return QSize(width, metrics.height() + 2 * padding);
}

QSize RecoveryTabItem::minimumSizeHint() const
{
    // Equal to the size hint, so a layout does not squeeze tabs when the strip is full.
    return sizeHint();
}

void RecoveryTabItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &colors = palette();
    if (m_selected) {
        painter.fillRect(rect(), colors.color(QPalette::Base));
    } else {
        QColor tint = colors.color(QPalette::WindowText);
        tint.setAlphaF(0.04f);
        painter.fillRect(rect(), tint);
    }

    const QFontMetrics metrics = fontMetrics();
    const int iconSize = metrics.height();
    int trailing = width() - padding;
    if (m_modified)
        trailing -= dotSize + spacing;
    // The title counts only as far as it fits. In an unmodified tab 170 wide with a font height of
    // 16, a title of 200 counts as 162 - 8 - 16 - 5 = 133, the content is 154 wide and x is 8.
    int contentWidth = iconSize + spacing
        + std::min(metrics.horizontalAdvance(m_title), trailing - padding - iconSize - spacing);
    if (m_modified)
        contentWidth += spacing + dotSize;
    // The content is centred within the tab.
    int x = std::max(padding, (width() - contentWidth) / 2);
    const int middle = height() / 2;
    const QIcon symbol = icon();
    if (!symbol.isNull())
        symbol.paint(&painter, QRect(x, middle - iconSize / 2, iconSize, iconSize), Qt::AlignCenter,
            isEnabled() ? QIcon::Normal : QIcon::Disabled);
    x += iconSize + spacing;

    // Measured from where the title really starts, and held at zero for a tab too narrow to show
    // any of it.
    const int titleWidth
        = std::max(0, width() - padding - x - (m_modified ? dotSize + spacing : 0));
    const QString shown = metrics.elidedText(m_title, Qt::ElideRight, titleWidth);
    painter.setPen(
        colors.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // Taken from the elided text, so the dot sits right after what is visible.
    const int titleAdvance = metrics.horizontalAdvance(shown);
    painter.drawText(QRect(x, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    x += titleAdvance + spacing;

    if (m_modified) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.color(QPalette::PlaceholderText));
        painter.drawEllipse(QRect(x, middle - dotSize / 2, dotSize, dotSize));
    }
    if (m_selected)
        painter.fillRect(QRect(0, height() - 2, width(), 2), colors.color(QPalette::Highlight));
    // Drawn last, so the separator also covers the right end of the selected tab's underline.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), colors.color(QPalette::Mid));
}

void RecoveryTabItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressedAt = event->position().toPoint();
    QAbstractButton::mousePressEvent(event);
}

// A press that moves far enough drags the tab instead of clicking it.
void RecoveryTabItem::mouseMoveEvent(QMouseEvent *event)
{
    // Until all conditions hold, the move is left to the button. The distance is the sum of both
    // axes: with a start distance of 10, 6 across and 4 down is enough.
    if (!m_pressedAt || !(event->buttons() & Qt::LeftButton) || !dragData
        || (event->position().toPoint() - *m_pressedAt).manhattanLength()
            < QApplication::startDragDistance()) {
        QAbstractButton::mouseMoveEvent(event);
        return;
    }
    // Both steps come before exec, which does not return until the drag ends: later moves cannot
    // start a second drag from this press, and a button that is no longer down gives no click on
    // release.
    m_pressedAt.reset();
    setDown(false);
    // The drop may move this tab away, and with it the drag's parent.
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(dragData());
    drag->exec(Qt::MoveAction);
    // The drag is a child of this tab, so the pointer is null if the tab was deleted during exec.
    // For the same reason no member may be used from here on.
    if (drag)
        drag->deleteLater();
}

} // namespace vantrel
