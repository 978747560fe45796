/*
 * Shows a search hit through two nested stacks: the outer one switches between the hints and the
 * hit page, and the body inside the hit page switches between an error, a busy bar and the context
 * lines. showHints and showHit turn the outer stack, while showLoading, showPreview and showError
 * turn only the body. What those three select is therefore seen only once showHit has brought the
 * hit page forward. showHit leaves the body on the page it had, so its caller picks the body page
 * separately. The full title is kept beside its label, because the label holds a version cut to
 * the current width.
 */
#include "searchwindow/SearchMatchPreviewPane.h"

#include "ui/TextStyle.h"

#include "platform/ShownText.h"
#include "searchwindow/SearchWindowStyle.h"
#include "searchwindow/SearchWindowTexts.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrel {

SearchMatchPreviewPane::SearchMatchPreviewPane(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("search.preview"));
    setMinimumWidth(230);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    auto *hints = new QWidget(m_pages);
    auto *hintStack = new QVBoxLayout(hints);
    hintStack->setContentsMargins(0, 0, 0, 0);
    hintStack->setSpacing(10);
    QLabel *select = searchLabel({}, 1.0, SearchTextTone::secondary, hints);
    select->setWordWrap(true);
    select->setText(QStringLiteral("Select a match to preview it."));
    QLabel *how = searchLabel({}, kSearchCaptionScale, SearchTextTone::secondary, hints);
    how->setWordWrap(true);
    how->setText(QStringLiteral("Double-click or Return resumes its session when there is one "
                                "destination; shared documents offer a choice."));
    hintStack->addWidget(select);
    hintStack->addWidget(how);
    hintStack->addStretch(1);
    // Added first, so this page has index 0, which showHints relies on. Another page put before it
    // would be shown in its place.
    m_pages->addWidget(hints);

    m_hitPage = new QWidget(m_pages);
    auto *stack = new QVBoxLayout(m_hitPage);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    m_title = searchLabel(
        QStringLiteral("search.preview.title"), 1.0, SearchTextTone::primary, m_hitPage);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setWordWrap(false);
    // The pane's width decides the title's room, not the title's length.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The layout can resize the label without the pane's code being called, so the pane watches
    // the label's own resize events and cuts the title again for the new width.
    m_title->installEventFilter(this);
    m_displayTitle = searchLabel({}, kSearchCaptionScale, SearchTextTone::secondary, m_hitPage);
    m_displayTitle->setWordWrap(true);
    m_summary = searchLabel(QStringLiteral("search.resultContext"), kSearchCaptionScale,
        SearchTextTone::secondary, m_hitPage);
    m_summary->setWordWrap(true);
    QLabel *unchanged = searchLabel({}, 0.75, SearchTextTone::secondary, m_hitPage);
    unchanged->setWordWrap(true);
    unchanged->setText(QStringLiteral("Search preview \u00B7 editor position unchanged"));
    auto *divider = new QFrame(m_hitPage);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(m_title);
    stack->addWidget(m_displayTitle);
    stack->addWidget(m_summary);
    stack->addWidget(unchanged);
    stack->addWidget(divider);

    m_body = new QStackedWidget(m_hitPage);
    m_error = searchLabel(QStringLiteral("search.preview.error"), kSearchCaptionScale,
        SearchTextTone::warning, m_body);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_body->addWidget(m_error);

    m_spinner = new QWidget(m_body);
    auto *spinnerStack = new QVBoxLayout(m_spinner);
    spinnerStack->setContentsMargins(0, 0, 0, 0);
    auto *progress = new QProgressBar(m_spinner);
    progress->setObjectName(QStringLiteral("search.preview.loading"));
    // An empty range, with minimum and maximum both 0, turns the bar into a busy indicator, since
    // no progress figure is passed to this pane.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumSize(80, 8);
    spinnerStack->addWidget(progress);
    spinnerStack->addStretch(1);
    m_body->addWidget(m_spinner);

    m_shown = new QWidget(m_body);
    auto *shownStack = new QVBoxLayout(m_shown);
    shownStack->setContentsMargins(0, 0, 0, 0);
    shownStack->setSpacing(10);
    auto *scroll = new QScrollArea(m_shown);
    scroll->setObjectName(QStringLiteral("search.preview.lines"));
    // The line container is filled long after it is handed to the scroll area. With this set, the
    // area resizes it as rows come and go, and scrolls once the rows need more room than the view
    // has.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_lines = new QWidget(scroll);
    m_linesLayout = new QVBoxLayout(m_lines);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(4);
    scroll->setWidget(m_lines);
    m_note = searchLabel(QStringLiteral("search.preview.note"), kSearchCaptionScale,
        SearchTextTone::secondary, m_shown);
    m_note->setWordWrap(true);
    shownStack->addWidget(scroll, 1);
    shownStack->addWidget(m_note);
    m_body->addWidget(m_shown);
    stack->addWidget(m_body, 1);
    m_pages->addWidget(m_hitPage);
    showHints();
}

void SearchMatchPreviewPane::showHints()
{
    m_pages->setCurrentIndex(0);
}

bool SearchMatchPreviewPane::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed: the base class's answer is returned, so the label still handles
    // its own resize.
    if (watched == m_title && event->type() == QEvent::Resize)
        fitTitle();
    return QWidget::eventFilter(watched, event);
}

void SearchMatchPreviewPane::fitTitle()
{
    // Cuts from the full text, not from what the label shows, so a title shortened in a narrow
    // pane grows back when the pane widens. Setting the text cannot start a resize loop, because
    // the label's horizontal policy ignores the length of its text.
    m_title->setText(m_title->fontMetrics().elidedText(
        m_titleText, Qt::ElideRight, m_title->contentsRect().width()));
}

void SearchMatchPreviewPane::showHit(
    const QString &title, const QString &displayTitle, const QString &summary)
{
    // Stored before fitTitle, which reads it. If the hit page has not been laid out yet, the
    // label's width may be out of date here; the resize that comes with the layout then fits the
    // title again.
    m_titleText = title;
    m_title->setToolTip(plainToolTip(title));
    fitTitle();
    m_displayTitle->setText(displayTitle);
    m_summary->setText(summary);
    m_pages->setCurrentWidget(m_hitPage);
}

void SearchMatchPreviewPane::showLoading()
{
    m_body->setCurrentWidget(m_spinner);
}

// Replaces all rows of the previous preview with one row for each context line, then brings the
// lines page forward. Rows are built anew on each call, so nothing may keep a pointer to one
// across calls.
void SearchMatchPreviewPane::showPreview(const SearchMatchPreview &preview)
{
    // takeAt hands over the layout item but not its widget, so both are deleted. The stretch at
    // the end of the earlier preview has no widget, and deleting its null pointer does nothing.
    // Because the loop removes that stretch too, stretches do not pile up from call to call.
    while (QLayoutItem *item = m_linesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QFont mono = monospacedCaptionFont(font());
    for (const SearchContextLine &line : preview.lines) {
        auto *row = new QWidget(m_lines);
        auto *columns = new QHBoxLayout(row);
        columns->setContentsMargins(0, 0, 0, 0);
        columns->setSpacing(10);
        auto *number = new QLabel(QString::number(line.number), row);
        number->setFont(mono);
        number->setForegroundRole(QPalette::PlaceholderText);
        // Right-aligned numbers line up across rows as long as they fit in 35 pixels. Each row has
        // its own layout, so a wider number shifts the text of its own row only.
        number->setMinimumWidth(35);
        number->setAlignment(Qt::AlignRight | Qt::AlignTop);
        auto *text = new QLabel(row);
        text->setObjectName(QStringLiteral("search.preview.line"));
        text->setFont(mono);
        // The label parses its text as markup, so searchHighlightedHtml has to deliver HTML and
        // not the raw line. The surrounding span keeps indentation and runs of spaces, which HTML
        // would otherwise collapse, and stops wrapping, so a long line leads to horizontal
        // scrolling.
        text->setTextFormat(Qt::RichText);
        text->setText(QStringLiteral("<span style=\"white-space: pre\">")
            + searchHighlightedHtml(line.text, line.match) + QStringLiteral("</span>"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        columns->addWidget(number, 0, Qt::AlignTop);
        columns->addWidget(text, 1, Qt::AlignTop);
        m_linesLayout->addWidget(row);
    }
    // Takes up the height left over, so a short preview stays at the top and its rows are not
    // spread apart.
    m_linesLayout->addStretch(1);
    m_note->setText(preview.note.value_or(QString()));
    // Without a note the label is hidden as well as emptied, so the layout gives its room to the
    // lines.
    m_note->setVisible(preview.note.has_value());
    m_body->setCurrentWidget(m_shown);
}

void SearchMatchPreviewPane::showError(const QString &error)
{
    m_error->setText(error);
    m_body->setCurrentWidget(m_error);
}

} // namespace vantrel
