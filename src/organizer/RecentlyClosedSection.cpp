/*
 * Lists the closed items the library remembers and reopens them through the command runner. The
 * path is that of a one-way view: libraryChanged queues a refresh(), which formats the rows,
 * compares them with the rows on screen and rebuilds the widgets through makeRow() if anything
 * differs. A click on "Reopen" only starts an operation and touches no widget, so the row stays
 * until a changed library comes back through the same path.
 */
#include "organizer/RecentlyClosedSection.h"

#include "organizer/OrganizerApplication.h"
#include "organizer/RowColumn.h"

#include "ui/TextStyle.h"
#include "platform/DateFormatting.h"
#include "platform/Uuid.h"
#include "registry/DocumentRegistry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// The secondary colour is derived from the label's own palette, so a caption follows the theme it
// is created under.
QLabel *closedItemLine(const QString &text, bool caption, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Titles are the documents' own text, never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (caption) {
        label->setFont(captionFont(label->font()));
        setTextColor(*label, secondaryTextColor(label->palette()));
    }
    return label;
}

} // namespace

RecentlyClosedSection::RecentlyClosedSection(DocumentRegistry &registry,
    OrganizerApplication &application, std::function<void(Operation)> run, QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_application(application)
    , m_run(std::move(run))
{
    setObjectName(QStringLiteral("organizer.recentlyClosed"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    QLabel *intro = closedItemLine(recentlyClosedExplanation(), false, this);
    intro->setObjectName(QStringLiteral("closed.intro"));
    // The explanation keeps the body font and takes only the caption's colour, hence no caption
    // flag above.
    setTextColor(*intro, secondaryTextColor(intro->palette()));
    stack->addWidget(intro);

    m_nothing = closedItemLine(nothingRecentlyClosedText(), false, this);
    m_nothing->setObjectName(QStringLiteral("closed.nothing"));
    stack->addWidget(m_nothing);

    m_column = new QVBoxLayout;
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    stack->addLayout(m_column);

    connect(&registry, &DocumentRegistry::libraryChanged, this,
        &RecentlyClosedSection::scheduleRefresh);
    refresh();
}

void RecentlyClosedSection::scheduleRefresh()
{
    scheduleOnce(this, m_refreshPending, [this] { refresh(); });
}

void RecentlyClosedSection::refresh()
{
    m_refreshPending = false;
    // Rows carry their dates as finished text, so the comparison below also notices a date that
    // now reads differently.
    const DateFormatter dates(DateFormatStyle::mediumForm, DateFormatStyle::shortForm);
    QList<RecentlyClosedRow> rows = recentlyClosedRows(m_registry.library(), dates);
    // Must come before the early return: on the first run with nothing closed, the new and the old
    // list are both empty and the rest is skipped.
    m_nothing->setVisible(rows.isEmpty());
    if (rows == m_rows && m_rowViews.size() == rows.size())
        return;
    replaceRowViews(*this, *m_column, m_rowViews, rows,
        [this](const RecentlyClosedRow &row) { return makeRow(row); });
    // Moved only now, because makeRow() reads from this list while the views are built.
    m_rows = std::move(rows);
}

QWidget *RecentlyClosedSection::makeRow(const RecentlyClosedRow &row)
{
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("closed.row.") + uuidString(row.itemID));
    auto *line = new QHBoxLayout(view);
    line->setContentsMargins(0, 0, 0, 0);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel *title = closedItemLine(row.title, false, view);
    title->setObjectName(QStringLiteral("closed.title"));
    column->addWidget(title);
    QLabel *closedAt = closedItemLine(row.closedAtText, true, view);
    closedAt->setObjectName(QStringLiteral("closed.closedAt"));
    column->addWidget(closedAt);
    QLabel *destination = closedItemLine(row.destinationText, true, view);
    // This name comes from the row's data, while the other labels have fixed names.
    destination->setObjectName(row.destinationName);
    column->addWidget(destination);
    // The stretch gives the text all the spare width, and the button keeps its own.
    line->addLayout(column, 1);
    auto *reopen = new QPushButton(QStringLiteral("Reopen"), view);
    reopen->setObjectName(QStringLiteral("closed.reopen"));
    line->addWidget(reopen, 0, Qt::AlignVCenter);
    connect(reopen, &QPushButton::clicked, this, [this, itemID = row.itemID] {
        // The inner callback runs when the item has been reopened, and by then this section may
        // have been replaced by another one. It therefore holds the application's address and not
        // this section.
        OrganizerApplication *application = &m_application;
        m_run(reopenClosedItemOperation(&m_registry, itemID, [application](const QUuid &windowID) {
            application->makeDocumentWindow(windowID, false, true);
        }));
    });
    return view;
}

} // namespace vantrel
