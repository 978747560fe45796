/*
 * Lets the user filter a list of sessions, pick one by mouse or keyboard, and reports the choice
 * through callbacks. The selection lives in m_selected as a session id, and the list widget
 * mirrors it: every route that changes the selection ends in select(), which brings the rows and
 * the Resume button in line. A new query first settles m_selected and then rebuilds the rows.
 * Because the list emits signals while code changes it, m_rebuilding marks those stretches so that
 * they are not read as the user's picks. The owner has to set choose, since without it the buttons
 * that open something do nothing.
 */
#include "searchwindow/SearchDestinationPicker.h"

#include "platform/ShownText.h"
#include "searchwindow/SearchWindowStyle.h"
#include "searchwindow/SearchWindowTexts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Keeps the session id on its row, apart from the displayed text, so that two sessions with the
// same name stay distinct.
constexpr int kSessionRole = Qt::UserRole + 1;

} // namespace

SearchDestinationPicker::SearchDestinationPicker(QList<SearchSessionDestination> sessions,
    const QString &title, const QString &hereTitle, const QString &hereDetail, QWidget *parent)
    : QDialog(parent)
    , m_sessions(std::move(sessions))
{
    setObjectName(QStringLiteral("search.destinationPicker"));
    setWindowTitle(QStringLiteral("Choose Where to Open"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(540, 410);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(12);

    auto *headline = new QLabel(QStringLiteral("Choose Where to Open"), this);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    stack->addWidget(headline);
    auto *documentTitle = new QLabel(title, this);
    documentTitle->setWordWrap(true);
    // Caps the wrapped title at two lines: with a line spacing of 16 pixels the limit is 34.
    documentTitle->setMaximumHeight(documentTitle->fontMetrics().lineSpacing() * 2 + 2);
    stack->addWidget(documentTitle);
    QLabel *explanation = searchLabel({}, 0.95, SearchTextTone::secondary, this);
    explanation->setText(
        QStringLiteral("This document belongs to more than one session. Resume "
                       "an existing arrangement, or open the same document here."));
    explanation->setWordWrap(true);
    stack->addWidget(explanation);

    m_query = new QLineEdit(this);
    m_query->setObjectName(QStringLiteral("search.destination.query"));
    m_query->setPlaceholderText(QStringLiteral("Find a session"));
    m_query->installEventFilter(this);
    stack->addWidget(m_query);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("search.destinations"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->installEventFilter(this);
    stack->addWidget(m_list, 1);
    QLabel *detail = searchLabel({}, kSearchCaptionScale, SearchTextTone::secondary, this);
    detail->setText(hereDetail);
    detail->setWordWrap(true);
    stack->addWidget(detail);

    auto *row = new QHBoxLayout;
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    // None of the three buttons is auto-default. Return in the query field would otherwise also
    // press one of them, in addition to the returnPressed handler below.
    cancelButton->setAutoDefault(false);
    auto *here = new QPushButton(this);
    here->setObjectName(QStringLiteral("search.destination.here"));
    here->setAutoDefault(false);
    // The text is shortened before its ampersands are doubled, so the width is measured on what
    // the user will see and the cut cannot split a doubled pair. "R&D" becomes "R&&D" and shows as
    // "R&D".
    here->setText(here->fontMetrics()
                      .elidedText(hereTitle, Qt::ElideMiddle, 240)
                      .replace(u'&', QStringLiteral("&&")));
    here->setToolTip(plainToolTip(hereTitle));
    m_resume = new QPushButton(QStringLiteral("Resume Session"), this);
    m_resume->setAutoDefault(false);
    row->addWidget(cancelButton);
    row->addWidget(here);
    row->addStretch(1);
    row->addWidget(m_resume);
    stack->addLayout(row);

    connect(cancelButton, &QPushButton::clicked, this, &SearchDestinationPicker::reject);
    connect(here, &QPushButton::clicked, this, [this] {
        // An empty destination stands for opening the document here.
        if (choose)
            choose(std::nullopt);
    });
    connect(m_resume, &QPushButton::clicked, this, &SearchDestinationPicker::activateSelection);
    connect(m_query, &QLineEdit::textChanged, this, &SearchDestinationPicker::queryChanged);
    connect(m_query, &QLineEdit::returnPressed, this, &SearchDestinationPicker::activateSelection);
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        // Picks made by mouse or by the list's own arrow keys arrive here. The item is null when
        // the list has no current row.
        if (!m_rebuilding && item)
            select(item->data(kSessionRole).toUuid());
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        // Takes the id from the row that was hit and does not go through m_selected.
        if (choose)
            choose(SearchOpenDestination::resume(item->data(kSessionRole).toUuid()));
    });
    rebuildList();
    m_query->setFocus();
}

QList<SearchSessionDestination> SearchDestinationPicker::filteredSessions() const
{
    QList<SearchSessionDestination> kept;
    const QString query = m_query->text();
    for (const SearchSessionDestination &session : m_sessions) {
        if (searchSessionNameMatches(session.name, query))
            kept.append(session);
    }
    return kept;
}

void SearchDestinationPicker::moveSelection(int offset)
{
    const QList<SearchSessionDestination> filtered = filteredSessions();
    // Stays empty when nothing is selected or the selected session is filtered out.
    std::optional<qsizetype> current;
    for (qsizetype i = 0; i < filtered.size(); ++i) {
        if (m_selected && filtered.at(i).id == *m_selected)
            current = i;
    }
    // Positions count within the filtered list, not within all sessions. With three rows and the
    // last one selected, position 2, an offset of 1 stays at 2. An empty result clears the
    // selection.
    const std::optional<qsizetype> target = searchClampedPosition(current, filtered.size(), offset);
    select(target ? std::optional<QUuid>(filtered.at(*target).id) : std::nullopt);
}

void SearchDestinationPicker::activateSelection()
{
    if (!m_selected || !choose)
        return;
    // Searches the filtered sessions instead of trusting the id, so a session hidden by the query
    // cannot be resumed.
    for (const SearchSessionDestination &session : filteredSessions()) {
        if (session.id == *m_selected) {
            choose(SearchOpenDestination::resume(session.id));
            // Leaves at once, because the callback may close the picker.
            return;
        }
    }
}

void SearchDestinationPicker::queryChanged()
{
    const QList<SearchSessionDestination> filtered = filteredSessions();
    // A query that leaves one session selects it, so Return can resume it directly. Any other
    // count drops the earlier selection. With "Draft", "Notes" and "Notes 2", the query "Dra"
    // selects "Draft", while "Notes" matches two and selects none.
    m_selected = filtered.size() == 1 ? std::optional<QUuid>(filtered.first().id) : std::nullopt;
    rebuildList();
}

void SearchDestinationPicker::rebuildList()
{
    // Clearing the list and setting the current row both emit currentItemChanged, which would
    // otherwise overwrite m_selected halfway through.
    m_rebuilding = true;
    m_list->clear();
    for (const SearchSessionDestination &session : filteredSessions()) {
        auto *item = new QListWidgetItem(session.name + u'\n'
                + (session.isOpen
                        ? QStringLiteral("Open session")
                        : QStringLiteral("Closed session \u00B7 reopens its arrangement")),
            m_list);
        item->setData(kSessionRole, session.id);
        if (m_selected && session.id == *m_selected)
            m_list->setCurrentItem(item);
    }
    m_rebuilding = false;
    // Applies the selection to the new rows and also disables Resume when none of them carries it.
    select(m_selected);
}

void SearchDestinationPicker::select(const std::optional<QUuid> &id)
{
    // The id is stored even if no row has it; the button state below depends on the rows alone.
    m_selected = id;
    bool shown = false;
    // setCurrentItem emits currentItemChanged, whose handler calls select() again; the flag breaks
    // that loop.
    m_rebuilding = true;
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        const bool isSelected = id && item->data(kSessionRole).toUuid() == *id;
        item->setSelected(isSelected);
        if (isSelected) {
            m_list->setCurrentItem(item);
            shown = true;
        }
    }
    if (!shown)
        m_list->setCurrentItem(nullptr);
    m_rebuilding = false;
    m_resume->setEnabled(shown);
}

bool SearchDestinationPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The arrows move through the list while the focus stays in the query field, so the user
        // can keep typing. Returning true keeps the field from handling the key as well.
        if (watched == m_query && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
            moveSelection(key->key() == Qt::Key_Down ? 1 : -1);
            return true;
        }
        // Return in the list resumes the selected session, as it does in the query field.
        if (watched == m_list && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            activateSelection();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SearchDestinationPicker::reject()
{
    // Escape and Cancel: the window decides and closes the sheet.
    if (cancel)
        cancel();
    else
        QDialog::reject();
}

} // namespace vantrel
