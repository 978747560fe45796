/*
 * Lets the user find a document or project file by name or path and open it in the sheet's window.
 * Typing, the scope box and the list write to the model, and the model's signals bring the widgets
 * up to date, so the model holds the one true query, scope and selection. A search is keyed by
 * scope and query, starts when either changes, and stops when the sheet hides. The sheet closes by
 * clearing a flag on its window's model, and opening a result is put off until after that.
 */
#include "sidebar/QuickOpenSheet.h"

#include "ui/TextStyle.h"

#include "platform/ShownText.h"
#include "platform/Uuid.h"
#include "registry/DocumentRegistry.h"
#include "sidebar/LibrarySidebarApplication.h"
#include "window/RecoveryWindowModel.h"
#include "window/WindowApplication.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel {

namespace {

constexpr int kQuickOpenWidth = 600;
constexpr int kQuickOpenHeight = 540;
constexpr int kQuickOpenLineGap = 3;
constexpr int kQuickOpenRowPadding = 4;
// The delegate draws title and subtitle separately, so they are stored apart from the joined
// display text. The id ties a list item to the model's row.
constexpr int kTitleRole = Qt::UserRole + 1;
constexpr int kSubtitleRole = Qt::UserRole + 2;
constexpr int kIdRole = Qt::UserRole + 3;

QFont quickOpenCaptionFont(const QFont &font)
{
    return captionFont(font);
}

// Labels draw with WindowText, so the placeholder colour is copied into that role of the widget's
// own palette.
void quickOpenSecondary(QWidget &widget)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget.setPalette(palette);
}

QLabel *quickOpenCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(quickOpenCaptionFont(label->font()));
    label->setWordWrap(true);
    quickOpenSecondary(*label);
    return label;
}

// A result row: the title, then the availability and path in the caption
// font, shortened in the middle so both ends of a long path stay readable.
class QuickOpenRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Title line, gap, caption line and padding twice: with lines of 16 and 13 that is 16 + 3 + 13
    // + 8 = 40. The index is ignored, so all rows are equally high, as the list's uniform item
    // sizes require. The width is nominal; paint uses the row's real rectangle.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        const int height = option.fontMetrics.height() + kQuickOpenLineGap
            + QFontMetrics(quickOpenCaptionFont(option.font)).height() + 2 * kQuickOpenRowPadding;
        return {200, height};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // With its text cleared, the style draws just the background and selection; otherwise the
        // joined display text would show beneath the two lines drawn here.
        background.text.clear();
        QStyle *style = background.widget ? background.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, background.widget);

        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QRect box = option.rect.adjusted(8, kQuickOpenRowPadding, -8, -kQuickOpenRowPadding);
        painter->save();
        painter->setFont(option.font);
        painter->setPen(
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QFontMetrics titleMetrics(option.font);
        painter->drawText(QRect(box.left(), box.top(), box.width(), titleMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            titleMetrics.elidedText(
                index.data(kTitleRole).toString(), Qt::ElideRight, box.width()));
        const QFont caption = quickOpenCaptionFont(option.font);
        const QFontMetrics captionMetrics(caption);
        painter->setFont(caption);
        painter->setPen(
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        // Starts where sizeHint reserved the second line: in a row at 0, a title 16 high puts it
        // at 4 + 16 + 3 = 23.
        painter->drawText(QRect(box.left(), box.top() + titleMetrics.height() + kQuickOpenLineGap,
                              box.width(), captionMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            captionMetrics.elidedText(
                index.data(kSubtitleRole).toString(), Qt::ElideMiddle, box.width()));
        painter->restore();
    }
};

} // namespace

// Builds the widgets, connects them to the model, and then fills them and starts the first search.
// Members are initialised in the order the class declares them, so m_empty must be declared ahead
// of the label and button that take it as parent. The window is held by pointer, and the methods
// that use it test it first.
QuickOpenSheet::QuickOpenSheet(DocumentRegistry &registry, RecoveryWindowModel &window,
    LibrarySidebarApplication &library, WindowApplication &application, QuickOpenModel::Sleep sleep,
    QWidget *parent)
    : QDialog(parent)
    , m_registry(registry)
    , m_window(&window)
    , m_library(library)
    , m_application(application)
    , m_model(std::move(sleep), registry.pools().userInitiated())
    , m_scope(new QComboBox(this))
    , m_query(new QLineEdit(this))
    , m_list(new QListWidget(this))
    , m_progress(new QProgressBar(this))
    , m_message(quickOpenCaption({}, this))
    , m_empty(new QWidget(this))
    , m_emptyText(new QLabel(m_empty))
    , m_searchLibrary(
          new QPushButton(QStringLiteral("Search Library, Including Closed Documents"), m_empty))
    , m_searchContents(new QPushButton(this))
    , m_projectNote(quickOpenCaption(
          QStringLiteral(
              "Project files follow ignore rules; hidden files and symlinks are excluded."),
          this))
    , m_open(new QPushButton(QStringLiteral("Open"), this))
{
    setObjectName(QStringLiteral("quickOpen.sheet"));
    setWindowTitle(QStringLiteral("Quick Open"));
    // Blocks input to the window it belongs to, while other windows stay usable.
    setWindowModality(Qt::WindowModal);
    setFixedSize(kQuickOpenWidth, kQuickOpenHeight);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Quick Open"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    auto *in = new QLabel(QStringLiteral("In"), this);
    in->setBuddy(m_scope);
    header->addWidget(in);
    m_scope->setObjectName(QStringLiteral("quickOpen.scope"));
    m_scope->setAccessibleName(QStringLiteral("In"));
    m_scope->setFixedWidth(260);
    header->addWidget(m_scope);
    stack->addLayout(header);

    m_query->setObjectName(QStringLiteral("quickOpen.query"));
    m_query->setPlaceholderText(QStringLiteral("Find a document or path"));
    m_query->setAccessibleName(QStringLiteral("Find a document or path"));
    // The filter lets the arrow keys move through the results and Return open one while the caret
    // stays in the query.
    m_query->installEventFilter(this);
    stack->addWidget(m_query);

    stack->addWidget(quickOpenCaption(QStringLiteral("Find by document name or file path. To find "
                                                     "text inside a document, use Search Contents "
                                                     "below."),
        this));

    m_list->setObjectName(QStringLiteral("quickOpen.results"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setItemDelegate(new QuickOpenRowDelegate(m_list));
    // Lets the view measure one row for all, which holds because the delegate gives every row the
    // same height.
    m_list->setUniformItemSizes(true);
    m_list->installEventFilter(this);
    stack->addWidget(m_list, 1);

    m_progress->setObjectName(QStringLiteral("quickOpen.progress"));
    // An empty range turns the bar into a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(80, 8);
    stack->addWidget(m_progress, 0, Qt::AlignHCenter);

    m_message->setObjectName(QStringLiteral("quickOpen.message"));
    stack->addWidget(m_message);

    m_empty->setObjectName(QStringLiteral("quickOpen.empty"));
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(6);
    m_emptyText->setAlignment(Qt::AlignHCenter);
    quickOpenSecondary(*m_emptyText);
    empty->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    m_searchLibrary->setObjectName(QStringLiteral("quickOpen.searchLibrary"));
    // Buttons in a dialog are auto-default unless told otherwise, and Return could then press one.
    // Here Return belongs to eventFilter, so the sheet's buttons all switch it off.
    m_searchLibrary->setAutoDefault(false);
    empty->addWidget(m_searchLibrary, 0, Qt::AlignHCenter);
    stack->addWidget(m_empty, 0, Qt::AlignHCenter);

    m_searchContents->setObjectName(QStringLiteral("quickOpen.searchContents"));
    m_searchContents->setAutoDefault(false);
    stack->addWidget(m_searchContents, 0, Qt::AlignHCenter);

    m_projectNote->setObjectName(QStringLiteral("quickOpen.projectNote"));
    stack->addWidget(m_projectNote);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("quickOpen.cancel"));
    cancel->setAutoDefault(false);
    footer->addWidget(cancel);
    m_open->setObjectName(QStringLiteral("quickOpen.open"));
    m_open->setAutoDefault(false);
    footer->addWidget(m_open);
    stack->addLayout(footer);

    connect(cancel, &QPushButton::clicked, this, &QuickOpenSheet::dismiss);
    connect(m_open, &QPushButton::clicked, this, &QuickOpenSheet::openSelection);
    connect(m_searchLibrary, &QPushButton::clicked, this, &QuickOpenSheet::searchLibrary);
    connect(m_searchContents, &QPushButton::clicked, this, &QuickOpenSheet::searchContents);
    // textEdited reports the user's typing but not setText, so writing the model's query back into
    // the field does not come round again.
    connect(m_query, &QLineEdit::textEdited, this,
        [this](const QString &text) { m_model.setQuery(text); });
    // Once a scope is chosen, typing goes on in the query.
    connect(m_scope, &QComboBox::activated, this, [this](int index) {
        // activated fires for the user's choice, not when refreshScopes sets the index. The item's
        // data is the scope string that the model works with.
        m_model.setScope(m_scope->itemData(index).toString());
        m_query->setFocus(Qt::OtherFocusReason);
    });
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        // Set while the code itself rebuilds or selects rows. Without this test, clearing the list
        // would wipe the model's selection.
        if (m_showingSelection)
            return;
        const QList<QListWidgetItem *> chosen = m_list->selectedItems();
        m_model.setSelected(chosen.isEmpty()
                ? std::nullopt
                : std::optional(chosen.first()->data(kIdRole).toString()));
    });
    // The first click of the pair has already chosen the row in the model, which is where
    // openSelection looks.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { openSelection(); });

    connect(&m_model, &QuickOpenModel::queryChanged, this, [this] {
        // setText moves the caret to the end, so it is skipped when the text already matches;
        // otherwise typing in the middle of a query would make the caret jump.
        if (m_query->text() != m_model.query())
            m_query->setText(m_model.query());
        restartSearch();
        refresh();
    });
    connect(&m_model, &QuickOpenModel::scopeChanged, this, [this] {
        refreshScopes();
        restartSearch();
        refresh();
    });
    connect(&m_model, &QuickOpenModel::rowsChanged, this, [this] {
        refreshRows();
        refresh();
    });
    connect(&m_model, &QuickOpenModel::selectedChanged, this, [this] {
        refreshSelection();
        refresh();
    });
    const auto again = [this] { refresh(); };
    connect(&m_model, &QuickOpenModel::messageChanged, this, again);
    connect(&m_model, &QuickOpenModel::searchingChanged, this, again);
    // Projects may have been added, renamed or removed, which changes the scope box and the texts
    // that depend on a project. The running search is left as it is.
    connect(&registry, &DocumentRegistry::libraryChanged, this, [this] {
        refreshScopes();
        refresh();
    });

    // Reports when the window under the sheet is activated; see takeKeys.
    if (parent)
        parent->window()->installEventFilter(this);

    // The connections are in place by now, so a scope change here already updates the widgets. The
    // calls below also cover a scope that did not change, and restartSearch returns early if its
    // key is the same.
    applyRequestedScope();
    refreshScopes();
    refreshRows();
    refresh();
    restartSearch();
}

QuickOpenSheet::~QuickOpenSheet()
{
    // Done here while the model and the search's token still exist, in case no hide event came
    // before.
    stopSearch();
}

// The scope whoever asked for the sheet left, else the project the window's
// sidebar shows, else the open documents. The request stays as found.
void QuickOpenSheet::applyRequestedScope()
{
    // An explicit request wins over the sidebar's project; with neither, the model keeps the scope
    // it started with. A project's scope is its id as a string, the same form refreshScopes stores
    // in the box.
    if (!m_window)
        return;
    if (m_window->quickOpenScope)
        m_model.setScope(*m_window->quickOpenScope);
    else if (const std::optional<QUuid> &project = m_window->presentation().projectID)
        m_model.setScope(uuidString(*project));
}

// Looked up anew on each call, so a project removed from the library is not found any more even if
// the scope still names it.
std::optional<VantrelProject> QuickOpenSheet::selectedProject() const
{
    return quickOpenProject(m_model.scope(), m_registry.library().projects);
}

// One search per scope and query; a change stops the running one.
void QuickOpenSheet::restartSearch()
{
    // The line break keeps the two parts apart: scope "a" with query "bc" differs from "ab" with
    // "c".
    const QString key = m_model.scope() + u'\n' + m_model.query();
    if (m_searchKey == key)
        return;
    m_searchKey = key;
    // The old search is cancelled before its token is replaced; afterwards there would be no way
    // left to reach it.
    if (m_searchTask)
        m_searchTask->cancel();
    m_searchTask.emplace();
    // The open documents are taken once, at the start, and serve both the candidates and the
    // search. Documents opened later count from the next search on.
    const QSet<QUuid> open = quickOpenOpenDocumentIDs(m_registry.windows());
    m_model.search(quickOpenCandidates(m_model.scope(), m_registry.headers(), open),
        selectedProject(), open, *m_searchTask);
}

// Can be called repeatedly, as when hiding is followed by destruction: the token is tested first
// and both fields end up empty.
void QuickOpenSheet::stopSearch()
{
    if (m_searchTask)
        m_searchTask->cancel();
    m_searchTask.reset();
    // Forgetting the key lets the next show search again for the same text. If it stayed,
    // restartSearch would take the stopped search for a current one and return.
    m_searchKey.reset();
    m_model.cancel();
}

void QuickOpenSheet::refreshScopes()
{
    // The box is emptied and refilled below; its signals are held back so that nobody sees the
    // states in between.
    const QSignalBlocker quiet(m_scope);
    m_scope->clear();
    m_scope->addItem(QStringLiteral("Open Documents"), QuickOpenModel::kOpenScope);
    m_scope->addItem(QStringLiteral("Library"), QuickOpenModel::kLibraryScope);
    for (const VantrelProject &project : m_registry.library().projects)
        m_scope->addItem(project.name, uuidString(project.id));
    // A scope whose project is gone shows no item.
    m_scope->setCurrentIndex(m_scope->findData(m_model.scope()));
}

void QuickOpenSheet::refreshRows()
{
    {
        // Covers the clearing and refilling, then puts the former value back at the end of the
        // block. refreshSelection sets a guard of its own.
        const QScopedValueRollback guard(m_showingSelection, true);
        m_list->clear();
        for (const QuickOpenEntry &row : m_model.rows()) {
            // Passing the list as parent appends the item and hands over its ownership.
            auto *item = new QListWidgetItem(m_list);
            const QString subtitle = row.subtitle();
            const QString both = row.title + u'\n' + subtitle;
            item->setData(Qt::DisplayRole, both);
            item->setData(Qt::ToolTipRole, plainToolTip(both));
            item->setData(Qt::AccessibleTextRole, both);
            item->setData(kTitleRole, row.title);
            item->setData(kSubtitleRole, subtitle);
            item->setData(kIdRole, row.id());
        }
    }
    refreshSelection();
}

// Copies the model's selection to the list, not the other way round. The guard keeps the list's
// own signal from writing it back.
void QuickOpenSheet::refreshSelection()
{
    const QScopedValueRollback guard(m_showingSelection, true);
    const std::optional<QString> &selected = m_model.selected();
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        if (selected && item->data(kIdRole).toString() == *selected) {
            m_list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
            m_list->scrollToItem(item);
            return;
        }
    }
    // Nothing is chosen, or the chosen id has no item: the list shows no selection, and the
    // model's value is left alone.
    m_list->clearSelection();
}

// Derives the visibility, texts and enabled states from the model in one place. It reads the model
// without changing it, so any signal handler may call it; scopes, rows and selection have their
// own methods.
void QuickOpenSheet::refresh()
{
    m_progress->setVisible(m_model.searching());
    m_message->setVisible(m_model.message().has_value());
    m_message->setText(m_model.message().value_or(QString()));
    const std::optional<QString> emptyText = m_model.emptyText();
    m_empty->setVisible(emptyText.has_value());
    m_emptyText->setText(emptyText.value_or(QString()));
    // This button sits inside m_empty, so it appears only when there is an empty text as well.
    m_searchLibrary->setVisible(m_model.offersLibrarySearch());
    const bool inProject = selectedProject().has_value();
    m_searchContents->setText(inProject ? QStringLiteral("Search Contents in This Project…")
                                        : QStringLiteral("Search Contents in Library…"));
    // The same test as in searchContents: a query of spaces alone cannot be searched for.
    m_searchContents->setEnabled(!m_model.query().trimmed().isEmpty());
    m_projectNote->setVisible(inProject);
    m_open->setEnabled(m_model.selected().has_value());
}

void QuickOpenSheet::moveSelection(int delta)
{
    const QList<QuickOpenEntry> &rows = m_model.rows();
    // Also needed by the clamp below, whose upper bound would be -1, under the lower bound of 0,
    // for an empty list.
    if (rows.isEmpty())
        return;
    qsizetype current = 0;
    if (const std::optional<QString> &selected = m_model.selected()) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.at(i).id() == *selected) {
                current = i;
                break;
            }
        }
    }
    // The ends hold instead of wrapping round: with three rows and the last chosen, 2 + 1 = 3 is
    // clamped back to 2.
    const qsizetype next = std::clamp<qsizetype>(current + delta, 0, rows.size() - 1);
    // Just the model is told; selectedChanged then moves the list's selection and scrolls to it.
    m_model.setSelected(rows.at(next).id());
}

void QuickOpenSheet::openSelection()
{
    const std::optional<QString> &selected = m_model.selected();
    if (!selected || !m_window)
        return;
    // A copy of the entry, since closing the sheet stops the search and the model's rows need not
    // outlast that.
    std::optional<QuickOpenEntry> chosen;
    for (const QuickOpenEntry &row : m_model.rows()) {
        if (row.id() == *selected) {
            chosen = row;
            break;
        }
    }
    // The chosen id may no longer be among the rows; the sheet then stays open.
    if (!chosen)
        return;
    // Taken before closing, so the delayed call needs neither the sheet nor the window's model.
    const QUuid windowID = m_window->id();
    m_window->setShowQuickOpen(false);
    // Opening waits until the sheet has closed and runs on its own; the
    // sheet does not look at its outcome.
    LibrarySidebarApplication *library = &m_library;
    WindowApplication *application = &m_application;
    const QuickOpenEntry entry = *chosen;
    // The application is the timer's context and the lambda captures no this, so the call still
    // comes if the sheet is deleted first. The two captured objects must still exist on the next
    // turn of the event loop.
    QTimer::singleShot(0, qApp, [library, application, entry, windowID] {
        // A document id takes precedence over a path: an entry with both opens the library's
        // document.
        if (entry.documentID)
            library->openDocumentInWindow(windowID, *entry.documentID);
        else if (entry.path)
            application->openFilesInWindow({QUrl::fromLocalFile(*entry.path)}, windowID);
    });
}

void QuickOpenSheet::searchLibrary()
{
    m_model.setScope(QuickOpenModel::kLibraryScope);
    m_query->setFocus(Qt::OtherFocusReason);
}

void QuickOpenSheet::searchContents()
{
    if (!m_window || m_model.query().trimmed().isEmpty())
        return;
    // Set before the sheet is closed, so the rule is in place for whatever reacts to the closing.
    m_window->pendingContentSearch = m_model.contentSearchRule(selectedProject());
    m_window->setShowQuickOpen(false);
}

// Clears the window's flag and does not hide the dialog here, so the flag and what is shown have
// one source.
void QuickOpenSheet::dismiss()
{
    if (m_window)
        m_window->setShowQuickOpen(false);
}

// Does not call QDialog::reject, which would hide the dialog while the window's flag still said it
// was shown.
void QuickOpenSheet::reject()
{
    // Escape and the close button leave as "Cancel" does.
    dismiss();
}

bool QuickOpenSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Returning false lets the window handle its activation as usual; the sheet takes the keys
    // back afterwards.
    if (event->type() == QEvent::WindowActivate && parentWidget()
        && watched == parentWidget()->window() && isVisible()) {
        takeKeys();
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool submit = key == Qt::Key_Return || key == Qt::Key_Enter;
        // Just for the query field: in the list, the arrows work by themselves and reach the model
        // through itemSelectionChanged.
        if (watched == m_query && (key == Qt::Key_Down || key == Qt::Key_Up)) {
            moveSelection(key == Qt::Key_Down ? 1 : -1);
            return true;
        }
        // With no result chosen (the list still searching for the last
        // keys), Return opens nothing and says so.
        if ((watched == m_query || watched == m_list) && submit) {
            if (m_model.selected())
                openSelection();
            else
                m_application.alertSound();
            // Consumed in both cases, so Return does not go on to the dialog's own handling.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void QuickOpenSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Starts the search again after a hide stopped it. On the first show the constructor's key
    // still matches, so an unchanged scope and query start nothing new.
    restartSearch();
    m_query->setFocus(Qt::OtherFocusReason);
    takeKeys();
}

// Like a sheet, it keeps the keys of its window: when the window under it is
// activated (by a click, or a menu handing the activation back after its
// command showed the sheet), the sheet takes them again.
void QuickOpenSheet::takeKeys()
{
    // A zero timer lets the activation now being handled finish first; taking the focus in the
    // middle of it could be undone. With the sheet as context, the call is dropped if the sheet is
    // deleted.
    QTimer::singleShot(0, this, [this] {
        // The sheet may have been closed between the request and this call, and must not then pull
        // the activation to itself.
        if (isVisible()) {
            activateWindow();
            m_query->setFocus(Qt::OtherFocusReason);
        }
    });
}

void QuickOpenSheet::hideEvent(QHideEvent *event)
{
    // Closing stops the search and ends a running folder listing.
    stopSearch();
    QDialog::hideEvent(event);
}

} // namespace vantrel
