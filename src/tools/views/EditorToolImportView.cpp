/*
 * Builds a two-pane sheet where the user picks an action for each incoming tool and then imports
 * them together. m_review holds the selection and the choices, and the widgets are redrawn from
 * it: picking a list row updates the selection and then the detail pane, while picking an action
 * updates the stored choice, then that row's text and the Import button. List rows keep the order
 * of the preview's rows, so an index in one is used directly in the other. A failed import leaves
 * the sheet open with the review's message.
 */
#include "tools/views/EditorToolImportView.h"

#include "platform/ShownText.h"
#include "tools/EditorToolStore.h"
#include "tools/views/ToolSheetStyle.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Applies to both panes: together they need 600 of the 720 pixels left inside the 760-pixel
// sheet's two 20-pixel margins, so about 120 remain for the divider and its travel.
constexpr int reviewPaneMinimumWidth = 300;

// The widget of one list row: the tool's name, its status line and the
// title of its current choice.
QWidget *reviewRowWidget(const EditorToolImportPreview::Row &row, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("importReview.row"));
    auto *stack = new QVBoxLayout(widget);
    stack->setContentsMargins(6, 4, 6, 4);
    stack->setSpacing(4);
    auto *name = toolSheetLabel(withVisibleControls(row.tool.name), "importReview.rowName", widget);
    name->setFont(toolSheetHeadlineFont(name->font()));
    auto *status = toolSheetLabel(importRowStatus(row), "importReview.rowStatus", widget);
    status->setFont(captionFont(status->font()));
    // chooseInDetail finds this label by its object name to rewrite it after a new choice, so the
    // name must be the same in both places.
    auto *choice = toolSheetLabel(title(row.choice), "importReview.rowChoice", widget);
    choice->setFont(captionFont(choice->font()));
    dimToolSheetText(choice);
    stack->addWidget(name);
    stack->addWidget(status);
    stack->addWidget(choice);
    return widget;
}

// The row read as one element: its name, status and choice, a line each.
QString rowAccessibleText(const EditorToolImportPreview::Row &row)
{
    // Keeps the order of the labels in reviewRowWidget. The list item stores the finished string,
    // so it has to be set again whenever the choice changes.
    return withVisibleControls(row.tool.name) + u'\n' + importRowStatus(row) + u'\n'
        + title(row.choice);
}

} // namespace

// The store is kept by reference and must outlive the sheet. Signals are connected last, so
// filling the list and the first showSelection run with no handlers attached.
EditorToolImportView::EditorToolImportView(const EditorToolImportPreview &preview,
    EditorToolStore &store, std::function<void()> dismiss, QWidget *parent)
    : QDialog(parent)
    , m_review(preview)
    , m_store(store)
    , m_dismiss(std::move(dismiss))
{
    setObjectName(QStringLiteral("importReview"));
    setWindowTitle(QStringLiteral("Review Imported Tools"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    addToolSheetHeading(stack, this, QStringLiteral("Review Imported Tools"),
        QStringLiteral("Review scripts before using them. Importing adds tools; commands run only "
                       "when you choose Run. Existing tools are kept unless you choose Replace."),
        "importReview");

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    m_rows = new QListWidget(split);
    m_rows->setObjectName(QStringLiteral("importReview.rows"));
    m_rows->setSelectionMode(QAbstractItemView::SingleSelection);
    m_rows->setMinimumWidth(reviewPaneMinimumWidth);
    auto *scroll = new QScrollArea(split);
    scroll->setObjectName(QStringLiteral("importReview.detailScroll"));
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(reviewPaneMinimumWidth);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // Has no parent until setWidget below hands it to the scroll area, which then owns it. Its
    // layout has to be in place before that call.
    m_detail = new QWidget;
    m_detail->setObjectName(QStringLiteral("importReview.detail"));
    auto *detail = new QVBoxLayout(m_detail);
    detail->setContentsMargins(10, 10, 10, 10);
    detail->setSpacing(8);
    m_detailName = toolSheetLabel(QString(), "importReview.detailName", m_detail);
    m_detailName->setFont(toolSheetHeadlineFont(m_detailName->font()));
    detail->addWidget(m_detailName);
    auto *pickerRow = new QHBoxLayout;
    auto *pickerLabel
        = toolSheetLabel(QStringLiteral("Import action"), "importReview.choiceLabel", m_detail);
    pickerLabel->setWordWrap(false);
    m_choice = new QComboBox(m_detail);
    m_choice->setObjectName(QStringLiteral("importReview.choice"));
    pickerLabel->setBuddy(m_choice);
    pickerRow->addWidget(pickerLabel);
    pickerRow->addWidget(m_choice);
    pickerRow->addStretch(1);
    detail->addLayout(pickerRow);
    m_detailKind = toolSheetLabel(QString(), "importReview.detailKind", m_detail);
    m_detailKind->setFont(captionFont(m_detailKind->font()));
    detail->addWidget(m_detailKind);
    m_detailMode = toolSheetLabel(QString(), "importReview.detailMode", m_detail);
    m_detailMode->setFont(captionFont(m_detailMode->font()));
    detail->addWidget(m_detailMode);
    m_detailBody = toolSheetLabel(QString(), "importReview.detailBody", m_detail);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed-width font brings its own size, so the caption size is put in its place
    // to match the lines above.
    mono.setPointSizeF(captionFont(font()).pointSizeF());
    m_detailBody->setFont(mono);
    m_detailBody->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_detailBody->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_detailBody->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    detail->addWidget(m_detailBody);
    detail->addStretch(1);
    scroll->setWidget(m_detail);
    // Both panes are already children of the splitter; adding them again settles their order, with
    // the list first.
    split->addWidget(m_rows);
    split->addWidget(scroll);
    stack->addWidget(split, 1);

    auto *footnote = toolSheetLabel(
        QStringLiteral("Keep copy gives the tool a unique imported name and removes its trigger if "
                       "that trigger conflicts. Multiple conflicts cannot be replaced together."),
        "importReview.footnote", this);
    footnote->setFont(captionFont(footnote->font()));
    dimToolSheetText(footnote);
    stack->addWidget(footnote);
    m_error = toolSheetLabel(QString(), "importReview.error", this);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setToolSheetTextColor(m_error, Qt::red);
    // A hidden label takes no room in the layout, so the sheet has no gap here until an import
    // fails.
    m_error->hide();
    stack->addWidget(m_error);

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("importReview.cancel"));
    m_import = new QPushButton(this);
    m_import->setObjectName(QStringLiteral("importReview.import"));
    addToolSheetButtons(stack, cancel, m_import);

    // The Import button was created without text, so refreshCount must run once to give it a title
    // and its enabled state.
    buildRows();
    refreshCount();
    showSelection();

    connect(cancel, &QPushButton::clicked, this, &EditorToolImportView::reject);
    connect(m_import, &QPushButton::clicked, this, &EditorToolImportView::importTools);
    // Qt sends -1 when no row is current; that, like an index past the end, clears the selection
    // instead of reading outside the list.
    connect(m_rows, &QListWidget::currentRowChanged, this, [this](int index) {
        const QList<EditorToolImportPreview::Row> &rows = m_review.preview().rows;
        m_review.select(index >= 0 && index < rows.size()
                ? std::optional<QUuid>(rows[index].tool.id)
                : std::nullopt);
        showSelection();
    });
    // activated fires when the user picks an entry, not when code changes the box, so refilling it
    // for another row does not count as a choice.
    connect(m_choice, &QComboBox::activated, this, &EditorToolImportView::chooseInDetail);
}

void EditorToolImportView::buildRows()
{
    for (const EditorToolImportPreview::Row &row : m_review.preview().rows) {
        auto *item = new QListWidgetItem(m_rows);
        item->setData(Qt::UserRole, row.tool.id);
        item->setData(Qt::AccessibleTextRole, rowAccessibleText(row));
        QWidget *widget = reviewRowWidget(row, m_rows);
        // The item has no text of its own to measure, so without this hint the row would get a
        // default height and cut off the three labels.
        item->setSizeHint(widget->sizeHint());
        // The list takes ownership of the widget and deletes it with the item.
        m_rows->setItemWidget(item, widget);
    }
}

void EditorToolImportView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The first incoming tool's detail is visible at once.
    if (m_shownOnce)
        return;
    // A sheet that is hidden and shown again keeps the row the user had reached instead of jumping
    // back to the first.
    m_shownOnce = true;
    if (!m_review.preview().rows.isEmpty())
        m_rows->setCurrentRow(0);
}

// Redraws the whole detail pane from the review's selected row, or hides it when there is none. It
// only reads the review, so it can be called after any change of selection.
void EditorToolImportView::showSelection()
{
    const EditorToolImportPreview::Row *row = m_review.selectedRow();
    m_detail->setVisible(row != nullptr);
    if (!row)
        return;
    m_detailName->setText(withVisibleControls(row->tool.name));
    // Clearing and refilling the box moves its current index several times; blocking its signals
    // keeps those steps from looking like changes.
    const QSignalBlocker quiet(m_choice);
    m_choice->clear();
    // Entries are added in the order of allowedChoices, and chooseInDetail relies on that: entry 1
    // in the box stands for allowedChoices()[1].
    for (EditorToolImportChoice choice : row->allowedChoices())
        m_choice->addItem(title(choice), QVariant::fromValue(int(choice)));
    // A choice that is not in the allowed list gives -1, which leaves the box with no current
    // entry.
    m_choice->setCurrentIndex(row->allowedChoices().indexOf(row->choice));
    m_choice->setAccessibleName(
        QStringLiteral("Import action for ") + withVisibleControls(row->tool.name));
    m_detailKind->setText(toolKindAndLanguage(row->tool));
    m_detailMode->setText(importModeLine(row->tool));
    m_detailBody->setText(row->tool.body);
}

void EditorToolImportView::chooseInDetail(int index)
{
    const EditorToolImportPreview::Row *row = m_review.selectedRow();
    if (!row || index < 0 || index >= row->allowedChoices().size())
        return;
    // The row pointer leads into the review's own data, so the id is copied before setChoice
    // changes that data, and the rows are read afresh afterwards.
    const QUuid id = row->tool.id;
    if (!m_review.setChoice(id, row->allowedChoices()[index]))
        return;
    const QList<EditorToolImportPreview::Row> &rows = m_review.preview().rows;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].tool.id != id)
            continue;
        QListWidgetItem *item = m_rows->item(i);
        item->setData(Qt::AccessibleTextRole, rowAccessibleText(rows[i]));
        if (auto *line = m_rows->itemWidget(item)->findChild<QLabel *>(
                QStringLiteral("importReview.rowChoice")))
            line->setText(title(rows[i].choice));
        break;
    }
    // A new choice can change both the button's title and whether the import is possible.
    refreshCount();
}

void EditorToolImportView::refreshCount()
{
    m_import->setText(m_review.importButtonTitle());
    m_import->setEnabled(m_review.canImport());
}

void EditorToolImportView::importTools()
{
    // This method is public, so it checks for itself and does not count on the button being
    // disabled.
    if (!m_review.canImport())
        return;
    // Success needs no more work here. The owner answers the cleared preview by hiding the sheet
    // and deleting it later, so this object still exists when the call returns.
    if (m_review.importTools(m_store))
        return;
    m_error->setText(m_review.error().value_or(QString()));
    m_error->show();
}

// QDialog routes Escape and the window's close here. The base method is not called, so the sheet
// stays up until the callback's owner takes it down.
void EditorToolImportView::reject()
{
    if (m_dismiss)
        m_dismiss();
}

} // namespace vantrel
