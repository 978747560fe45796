/*
 * Shows the library's documents in a window-modal sheet whose rows carry painted Open, Restore and
 * Discard buttons. The list model holds the documents, the delegate paints them and turns a press
 * and release into a signal with the document's id, and the sheet answers by starting a guarded
 * registry command. Current documents come straight from the registry's headers, while discarded
 * ones are read from the store in the background and kept in m_trashed. The sheet never hides
 * itself: Done, Escape and a finished opening clear a flag in the window model.
 */
#include "window/RecoveryLibraryView.h"

#include "ui/TextStyle.h"

#include "platform/Async.h"
#include "registry/DocumentRegistry.h"
#include "window/GuardedRegistryCommand.h"
#include "window/RecoveryWindowModel.h"
#include "window/RecoveryWindowView.h"
#include "window/WindowApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>

namespace vantrel {

namespace {

constexpr int kSheetWidth = 660;
constexpr int kSheetHeight = 440;
constexpr int kRowPadding = 4;
constexpr int kButtonGap = 8;

// The operation of Open and Restore: a restore takes the document back
// first; the sheet closes once the document is a tab of this window.
QCoro::Task<void> openOrRestoreDocument(QPointer<DocumentRegistry> registry,
    QPointer<RecoveryWindowModel> model, QUuid documentID, bool restore)
{
    // The pointers are weak because the registry or the window can go away while this coroutine is
    // suspended; they are tested before the first use and again after an await.
    if (!registry || !model)
        co_return;
    const QUuid windowID = model->id();
    if (restore) {
        co_await registry->setDiscarded(documentID, false);
        // If either is gone by now, the restore stands but nothing is opened.
        if (!registry || !model)
            co_return;
    }
    // When the registry has no record of this window, a default one is used.
    RecoveryWindow window;
    if (const RecoveryWindow *record = RecoveryWindowView::findRecord(*registry, windowID))
        window = *record;
    // Set in both cases, so that a default record also names this window as the place for the tab.
    window.id = windowID;
    co_await registry->openDocument(documentID, window);
    // An exception from either await skips this line, so the sheet stays open when the document
    // could not be restored or opened.
    if (model)
        model->setShowDocumentLibrary(false);
}

} // namespace

// ---- The rows.

void RecoveryLibraryListModel::setDocuments(QList<RecoveryDocument> documents)
{
    // The reset also invalidates persistent indexes. A button press that the delegate remembers
    // then matches no row, so releasing the mouse after a refresh cannot act on a document that
    // has moved under the pointer.
    beginResetModel();
    m_documents = std::move(documents);
    endResetModel();
}

// A missing original takes precedence over the path, so a document that still has an external path
// shows the notice instead of it.
QString RecoveryLibraryListModel::detailLine(const RecoveryDocument &document)
{
    if (document.missingOriginal)
        return QStringLiteral("Original unavailable · reference retained");
    return document.externalPath.value_or(QStringLiteral("Untitled document"));
}

int RecoveryLibraryListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_documents.size());
}

QVariant RecoveryLibraryListModel::data(const QModelIndex &index, int role) const
{
    // A row past the end, or an invalid index, yields an empty value instead of reading outside
    // the list.
    if (!index.isValid() || index.row() >= m_documents.size())
        return {};
    const RecoveryDocument &document = m_documents.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return document.title;
    case Qt::AccessibleTextRole:
        // Both painted lines are joined here, so that assistive tools get the same content as the
        // eye.
        return document.title + QLatin1Char('\n') + detailLine(document);
    case detailRole:
        return detailLine(document);
    case documentIDRole:
        return document.id;
    default:
        return {};
    }
}

RecoveryLibraryRowDelegate::RecoveryLibraryRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

// The order is left to right as painted. Painting, geometry and hit testing all go through this
// list, so a change here reaches the three of them together.
QList<RecoveryLibraryRowDelegate::Button> RecoveryLibraryRowDelegate::buttons() const
{
    if (showingTrash)
        return {Button::openOrRestore};
    return {Button::openOrRestore, Button::discard};
}

QString RecoveryLibraryRowDelegate::buttonTitle(Button button) const
{
    if (button == Button::discard)
        return QStringLiteral("Discard");
    return showingTrash ? QStringLiteral("Restore") : QStringLiteral("Open");
}

// The style adds its frame and margins to the bare text size. Application font and style are used,
// so the size depends only on the title and comes out the same for painting and for hit testing.
QSize RecoveryLibraryRowDelegate::buttonSize(Button button) const
{
    QStyleOptionButton option;
    option.text = buttonTitle(button);
    const QFontMetrics metrics(QApplication::font());
    const QSize text(metrics.horizontalAdvance(option.text), metrics.height());
    return QApplication::style()->sizeFromContents(QStyle::CT_PushButton, &option, text);
}

// Buttons are laid out from the right edge, last one first. QRect counts its right column as
// inside, hence the + 1. If the row ends at column 599, Discard is 80 wide and Open 60, then
// Discard covers 520 to 599, the next right edge is 520 - 8 = 512, and Open covers 453 to 512.
QRect RecoveryLibraryRowDelegate::buttonRect(const QRect &row, Button button) const
{
    int right = row.right();
    const QList<Button> shown = buttons();
    for (qsizetype i = shown.size() - 1; i >= 0; --i) {
        const QSize size = buttonSize(shown.at(i));
        const QRect rect(right - size.width() + 1, row.center().y() - size.height() / 2,
            size.width(), size.height());
        if (shown.at(i) == button)
            return rect;
        right = rect.left() - kButtonGap;
    }
    // A button that is not shown, such as Discard among the discarded documents, gets a null
    // rectangle, which contains no point.
    return {};
}

// The height is the taller of the two text lines and the button, plus the padding above and below:
// lines of 17 and 14 beside a button of 28 give 31 + 8 = 39. It does not depend on the index, as
// the view's uniform item sizes require.
QSize RecoveryLibraryRowDelegate::sizeHint(
    const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const QFontMetrics title(option.font);
    const QFontMetrics caption(captionFont(option.font));
    const int text = title.height() + caption.height();
    return QSize(200, std::max(text, buttonSize(Button::openOrRestore).height()) + 2 * kRowPadding);
}

void RecoveryLibraryRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Font and pen are changed below; saving and restoring keeps that from leaking into the next
    // row, which is painted with the same painter.
    painter->save();
    const QRect row = option.rect;
    // After the loop this is the left edge of the leftmost button, which bounds the room for the
    // text.
    int buttonsLeft = row.right();
    const bool enabled = option.state & QStyle::State_Enabled;
    for (const Button button : buttons()) {
        QStyleOptionButton face;
        face.rect = buttonRect(row, button);
        face.text = buttonTitle(button);
        face.palette = option.palette;
        face.state = enabled ? QStyle::State_Enabled : QStyle::State_None;
        // Row and button must both match, so one button at most is drawn pressed in the whole
        // list.
        if (m_pressed && m_pressed->first == index && m_pressed->second == button)
            face.state |= QStyle::State_Sunken;
        else
            face.state |= QStyle::State_Raised;
        QApplication::style()->drawControl(QStyle::CE_PushButton, &face, painter);
        buttonsLeft = std::min(buttonsLeft, face.rect.left());
    }
    // With the row starting at 0 and the buttons at 453, the text starts at 4 and is 453 - 8 - 0 -
    // 4 = 441 wide, ending 8 pixels short of the buttons. In a very narrow row the width stops at
    // 0 instead of going negative.
    const QRect text(row.left() + kRowPadding, row.top() + kRowPadding,
        std::max(0, buttonsLeft - kButtonGap - row.left() - kRowPadding),
        row.height() - 2 * kRowPadding);
    const QFontMetrics titleMetrics(option.font);
    painter->setFont(option.font);
    painter->setPen(option.palette.color(
        enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter->drawText(QRect(text.left(), text.top(), text.width(), titleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(
            index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    const QFont caption = captionFont(option.font);
    const QFontMetrics captionMetrics(caption);
    painter->setFont(caption);
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    // The detail is usually a path, so it is shortened in the middle to keep both its beginning
    // and its file name, whereas a title loses its end.
    painter->drawText(QRect(text.left(), text.top() + titleMetrics.height(), text.width(),
                          captionMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        captionMetrics.elidedText(index.data(RecoveryLibraryListModel::detailRole).toString(),
            Qt::ElideMiddle, text.width()));
    painter->restore();
}

// The buttons are only painted, so clicks on them are recognised here from the raw mouse events. A
// result of false leaves the event to the view.
bool RecoveryLibraryRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    std::optional<Button> hit;
    for (const Button button : buttons()) {
        if (buttonRect(option.rect, button).contains(mouse->position().toPoint()))
            hit = button;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        // Forgets an earlier press whose release never arrived here, for instance because the
        // pointer had left the rows.
        m_pressed.reset();
        if (hit)
            m_pressed = std::make_pair(QPersistentModelIndex(index), *hit);
        return hit.has_value();
    }
    // A click is a press and a release on the same button of the same row.
    const bool clicked = hit && m_pressed && m_pressed->first == index && m_pressed->second == *hit;
    // Cleared before the signal goes out, so a handler that changes the list finds no press
    // pending. Pressing Open and releasing over Discard ends here too, without a click.
    m_pressed.reset();
    if (clicked)
        emit buttonClicked(index.data(RecoveryLibraryListModel::documentIDRole).toUuid(), *hit);
    return clicked;
}

bool RecoveryLibraryRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
    const QStyleOptionViewItem &option, const QModelIndex &)
{
    if (!showingTrash && buttonRect(option.rect, Button::discard).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), RecoveryLibraryView::discardHelp, view);
        return true;
    }
    // The rest of the row has no help of its own, so a tooltip still showing for Discard is taken
    // down.
    QToolTip::hideText();
    event->ignore();
    return true;
}

// ---- The sheet.

RecoveryLibraryView::RecoveryLibraryView(DocumentRegistry &registry, RecoveryWindowModel &model,
    WindowApplication &application, QWidget *parent)
    : QDialog(parent)
    , m_registry(registry)
    , m_model(&model)
    , m_application(application)
    , m_content(new QWidget(this))
    , m_trashToggle(new QCheckBox(QStringLiteral("Show discarded documents"), m_content))
    , m_view(new QListView(m_content))
    , m_list(new RecoveryLibraryListModel(this))
    , m_delegate(new RecoveryLibraryRowDelegate(this))
{
    setObjectName(QStringLiteral("library.sheet"));
    setWindowTitle(QStringLiteral("Library"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kSheetWidth, kSheetHeight);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The controls all sit in m_content, so refresh() can disable them together while the dialog
    // itself stays enabled and can still be closed.
    outer->addWidget(m_content);
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Library"), m_content);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto *done = new QPushButton(QStringLiteral("Done"), m_content);
    done->setObjectName(QStringLiteral("library.done"));
    // Push buttons in a dialog are auto-default, and Return would press one of them; this switches
    // that off.
    done->setAutoDefault(false);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(done);
    stack->addLayout(header);

    auto *explanation = new QLabel(
        QStringLiteral("Closed documents remain here. Saving to a file is optional."), m_content);
    QPalette secondary = explanation->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    explanation->setPalette(secondary);
    stack->addWidget(explanation);

    m_trashToggle->setObjectName(QStringLiteral("library.showDiscarded"));
    // Only the box and its label take a click, as they show.
    stack->addWidget(m_trashToggle, 0, Qt::AlignLeft);

    m_view->setObjectName(QStringLiteral("library.documents"));
    m_view->setModel(m_list);
    m_view->setItemDelegate(m_delegate);
    m_view->setUniformItemSizes(true);
    // Rows are acted on only through their buttons, so neither a selection nor keyboard focus has
    // a meaning in the list.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setSpacing(6);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setMouseTracking(true);
    stack->addWidget(m_view, 1);

    auto *storage
        = new QPushButton(QStringLiteral("Show Library Storage in File Manager"), m_content);
    storage->setObjectName(QStringLiteral("library.showStorage"));
    storage->setAutoDefault(false);
    stack->addWidget(storage, 0, Qt::AlignLeft);

    connect(done, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->setShowDocumentLibrary(false);
    });
    connect(m_trashToggle, &QCheckBox::toggled, this, [this](bool on) { setShowingTrash(on); });
    connect(storage, &QPushButton::clicked, this, [this] { showStorageInFileManager(); });
    connect(m_delegate, &RecoveryLibraryRowDelegate::buttonClicked, this,
        [this](const QUuid &documentID, RecoveryLibraryRowDelegate::Button button) {
            if (button == RecoveryLibraryRowDelegate::Button::discard)
                discard(documentID);
            else
                openOrRestore(documentID);
        });
    connect(&registry, &DocumentRegistry::headersChanged, this, [this] { refreshList(); });
    connect(&registry, &DocumentRegistry::transitioningChanged, this, [this] { refresh(); });
    refresh();
    refreshList();
    loadDiscarded();
}

// The base version is not called, so the dialog does not hide itself here; only the model's flag
// changes, and nothing happens once the model is gone.
void RecoveryLibraryView::reject()
{
    // Escape and the window's close button close the sheet as "Done" does.
    if (m_model)
        m_model->setShowDocumentLibrary(false);
}

// The result is in the coordinates of the list's viewport, as visualRect() gives them, and uses
// the same geometry as painting and clicking.
QRect RecoveryLibraryView::buttonRect(int row, RecoveryLibraryRowDelegate::Button button) const
{
    return m_delegate->buttonRect(m_view->visualRect(m_list->index(row)), button);
}

void RecoveryLibraryView::refresh()
{
    // Disabling the whole content during a transition keeps a second command from being started
    // here.
    m_content->setEnabled(!m_registry.transitioning());
}

void RecoveryLibraryView::refreshList()
{
    // The delegate's mode changes together with the rows and before the reset, since a row painted
    // in the old mode would offer the wrong action.
    m_delegate->showingTrash = m_showingTrash;
    m_list->setDocuments(m_showingTrash ? m_trashed : m_registry.headers());
}

void RecoveryLibraryView::setShowingTrash(bool showing)
{
    if (showing == m_showingTrash)
        return;
    // Stored before the checkbox is touched: setChecked() emits toggled, which calls this method
    // again, and that inner call must end at the comparison above.
    m_showingTrash = showing;
    if (m_trashToggle->isChecked() != showing)
        m_trashToggle->setChecked(showing);
    // Shows the discarded documents from the last read at once; loadDiscarded() replaces them when
    // the new read is done.
    refreshList();
    loadDiscarded();
}

void RecoveryLibraryView::loadDiscarded()
{
    // A newer run replaces an older one still reading.
    const quint64 serial = ++m_loadSerial;
    const std::shared_ptr<RecoveryStore> store = m_registry.store();
    // The serial has moved on already, so switching back to the current documents also voids a
    // read in progress.
    if (!m_showingTrash || !store)
        return;
    // The coroutine receives its values as parameters, not captures. Parameters are copied into
    // its frame, while captures would vanish with this temporary lambda at the first suspension.
    [](QPointer<RecoveryLibraryView> self, std::shared_ptr<RecoveryStore> store, quint64 serial,
        QThreadPool *pool) -> QCoro::Task<void> {
        try {
            auto reading = runInBackground(pool, [store] {
                // Held until the background function returns, so the store stays locked for the
                // whole read and the filtering.
                const auto lock = store->lock();
                QList<RecoveryDocument> discarded = store->documents(true);
                discarded.removeIf([](const RecoveryDocument &d) { return !d.deleted; });
                return discarded;
            });
            QList<RecoveryDocument> discarded = co_await std::move(reading);
            // The sheet may have been closed or a newer read begun during the await; in both cases
            // this result is dropped.
            if (!self || serial != self->m_loadSerial)
                co_return;
            self->m_trashed = std::move(discarded);
            self->refreshList();
        } catch (...) {
            // Nothing awaits this task, so a failure has to be reported here through the registry.
            // That of an outdated read is dropped like its result would be.
            if (self && serial == self->m_loadSerial)
                self->m_registry.setError(DocumentRegistry::describe(std::current_exception()));
        }
    }(QPointer<RecoveryLibraryView>(this), store, serial, m_registry.pools().userInitiated());
}

void RecoveryLibraryView::openOrRestore(const QUuid &documentID)
{
    // The mode is fixed at the click, so switching the checkbox while the command runs does not
    // turn a restore into an opening.
    const bool restore = m_showingTrash;
    QPointer<DocumentRegistry> registry(&m_registry);
    QPointer<RecoveryWindowModel> model = m_model;
    QPointer<RecoveryLibraryView> self(this);
    // The captures are read again after the await, so this callable has to stay alive until its
    // task has ended.
    startGuardedRegistryCommand(m_registry, m_application, this,
        [registry, model, documentID, restore, self]() -> QCoro::Task<void> {
            auto opening = openOrRestoreDocument(registry, model, documentID, restore);
            co_await std::move(opening);
            // A restored document leaves the discarded list.
            if (self && restore)
                self->loadDiscarded();
        });
}

// The rows are not touched here; the list follows the registry's headersChanged signal.
void RecoveryLibraryView::discard(const QUuid &documentID)
{
    DocumentRegistry *registry = &m_registry;
    startGuardedRegistryCommand(m_registry, m_application, this,
        [registry, documentID] { return registry->setDiscarded(documentID, true); });
}

void RecoveryLibraryView::showStorageInFileManager()
{
    // The shell's command, which names the folder where no file manager can
    // show it.
    m_application.revealStorage();
}

} // namespace vantrel
