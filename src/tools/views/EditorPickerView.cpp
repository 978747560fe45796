/*
 * Filters rows as the user types and lets one be picked by key or mouse. The model holds the query
 * and the selected row's id: the field's text goes into it, and its signals come back to swap the
 * list with the empty text and to move the highlight. Moves made in the list itself travel the
 * other way, with a flag to stop the two from echoing each other. Choosing is left to the model,
 * leaving to the callback given at construction.
 */
#include "tools/views/EditorPickerView.h"

#include "ui/TextStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace vantrel {

namespace {

constexpr int pickerRowPadding = 4;
constexpr int pickerRowSpacing = 3;

// A row: the title in the body font over the detail in the caption font,
// dimmed.
class PickerRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style draws the background and the selection from an option whose text is emptied, since
    // it would otherwise draw any display text under the two lines painted here by hand.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        const bool selected = option.state & QStyle::State_Selected;
        // The sides get twice the padding: 8 pixels left and right, 4 above and below.
        const QRect area = option.rect.adjusted(
            2 * pickerRowPadding, pickerRowPadding, -2 * pickerRowPadding, -pickerRowPadding);
        const QFontMetrics titleMetrics(option.font);
        const QFont caption = captionFont(option.font);
        const QFontMetrics captionMetrics(caption);
        const QPalette &palette = option.palette;

        painter->save();
        painter->setFont(option.font);
        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QRect titleRect(area.left(), area.top(), area.width(), titleMetrics.height());
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
            titleMetrics.elidedText(
                index.data(EditorPickerModel::titleRole).toString(), Qt::ElideRight, area.width()));
        painter->setFont(caption);
        // A selected row uses the highlight's text colour for both lines, so there the detail is
        // dimmed by 75% opacity instead of by another colour.
        QColor dimmed
            = palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText);
        if (selected)
            dimmed.setAlphaF(0.75);
        painter->setPen(dimmed);
        // QRect::bottom() is the last row inside the rectangle, hence the 1: a title 16 pixels
        // high at top 4 has its bottom at 19, and the detail starts at 19 + 1 + 3 = 23.
        const QRect detailRect(area.left(), titleRect.bottom() + 1 + pickerRowSpacing, area.width(),
            captionMetrics.height());
        painter->drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter,
            captionMetrics.elidedText(index.data(EditorPickerModel::detailRole).toString(),
                Qt::ElideRight, area.width()));
        painter->restore();
    }

    // Has to add up to what paint() uses: a 16 pixel title and a 13 pixel caption give 16 + 3 + 13
    // + 2 × 4 = 40.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        const int height = QFontMetrics(option.font).height() + pickerRowSpacing
            + QFontMetrics(captionFont(option.font)).height() + 2 * pickerRowPadding;
        return {option.rect.width(), height};
    }
};

} // namespace

EditorPickerView::EditorPickerView(const QString &verb, const QString &prompt, const QString &empty,
    QList<EditorPickerItem> items, std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent)
    , m_model(new EditorPickerModel(std::move(items), this))
    , m_dismiss(std::move(dismiss))
    , m_emptyText(empty)
{
    setObjectName(QStringLiteral("editorTools.picker"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(12);

    m_query = new QLineEdit;
    m_query->setObjectName(QStringLiteral("editorTools.query"));
    m_query->setPlaceholderText(prompt);
    // The filter sees key presses before the field does, which is how Up and Down are kept from
    // it.
    m_query->installEventFilter(this);
    stack->addWidget(m_query);

    auto *rows = new QWidget;
    m_rows = new QStackedLayout(rows);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("editorTools.list"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list may measure one row and reuse its size. This holds because the delegate's height
    // comes from the fonts and not from a row's text; a delegate with rows of varying height would
    // need it off.
    m_list->setUniformItemSizes(true);
    m_list->setItemDelegate(new PickerRowDelegate(m_list));
    m_list->setModel(m_model);
    m_list->installEventFilter(this);
    m_rows->addWidget(m_list);
    m_empty = new QLabel;
    m_empty->setObjectName(QStringLiteral("editorTools.empty"));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_rows->addWidget(m_empty);
    stack->addWidget(rows, 1);

    auto *footer = new QHBoxLayout;
    auto *hint = new QLabel(QStringLiteral("↑ ↓ to choose · Return to ") + verb);
    hint->setObjectName(QStringLiteral("editorTools.hint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setFont(captionFont(hint->font()));
    hint->setForegroundRole(QPalette::PlaceholderText);
    footer->addWidget(hint);
    footer->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("editorTools.cancel"));
    // Return belongs to the query field and the list, never to a button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    footer->addWidget(cancel);
    stack->addLayout(footer);

    // textChanged also reports text set by code, so that filters the rows just as typing does.
    connect(m_query, &QLineEdit::textChanged, m_model, &EditorPickerModel::setQuery);
    connect(m_query, &QLineEdit::returnPressed, m_model, &EditorPickerModel::choose);
    connect(m_model, &EditorPickerModel::modelReset, this, &EditorPickerView::rowsChanged);
    connect(m_model, &EditorPickerModel::selectedChanged, this, &EditorPickerView::showSelection);
    // The selection model exists only once setModel() has run, and another setModel() would
    // replace it and leave this connection behind.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) {
            // Passes on moves made in the list, by click or arrow key. Changes made by
            // showSelection() come from the model already, and an invalid index means the current
            // row was cleared, which must not wipe the model's selection.
            if (!m_showingSelection && current.isValid())
                m_model->setSelected(current.data(EditorPickerModel::idRole).toString());
        });
    connect(m_list, &QListView::doubleClicked, this,
        [this](const QModelIndex &index) { m_model->chooseRow(index.row()); });
    // The rows were given to the model before its signals were connected, so the first state is
    // shown by hand.
    rowsChanged();
}

// Only the first show sets the focus and the first row; showing the view again after hiding it
// keeps the query and the row the user had.
void EditorPickerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    m_query->setFocus(Qt::OtherFocusReason);
    m_model->selectFirst();
    // Called directly so that the highlight doesn't depend on selectFirst() announcing a change.
    showSelection();
}

void EditorPickerView::rowsChanged()
{
    // No rows with an empty query means there was nothing to pick from, so the caller's text is
    // shown; with a query typed, the filter left nothing.
    if (m_model->rowCount() == 0) {
        m_empty->setText(m_model->query().isEmpty() ? m_emptyText : QStringLiteral("No matches."));
        m_rows->setCurrentWidget(m_empty);
    } else {
        m_rows->setCurrentWidget(m_list);
    }
    // The reset cleared the list's current row even when the selection
    // stays the same.
    showSelection();
}

// Copies the model's selection to the list. The flag is up for the whole update because both
// branches can emit currentChanged at once, and the handler would write that back to the model.
void EditorPickerView::showSelection()
{
    m_showingSelection = true;
    const int row = m_model->rowOf(m_model->selected());
    if (row < 0) {
        // clear() drops the current index along with the selection, so no row stays current when
        // the selected id has no row.
        m_list->selectionModel()->clear();
    } else {
        const QModelIndex index = m_model->index(row);
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(index);
    }
    m_showingSelection = false;
}

// Returning true keeps the key from the watched widget. Up and Down in the list are let through:
// the list moves its own current row and currentChanged tells the model. Return in the field is
// let through too and arrives as returnPressed.
bool EditorPickerView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == m_query && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            m_model->moveSelection(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
        // Enter on the keypad has a key code of its own, so both are checked.
        if (watched == m_list && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            m_model->choose();
            return true;
        }
        // Escape is Cancel's key. Taken here rather than as the button's
        // shortcut, which clicks only after showing the button pressed.
        if (key == Qt::Key_Escape && (watched == m_query || watched == m_list)) {
            if (m_dismiss)
                m_dismiss();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel
