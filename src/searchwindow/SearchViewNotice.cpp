/*
 * Shows one of two messages about a window's View, or nothing. The constructor builds both, the
 * banner and the one-line note, and update() chooses between them from what the controller reports
 * at that moment. The banner wins over the note. Its button passes straight to the controller
 * without touching the widgets, so the area changes when update() next runs.
 */
#include "searchwindow/SearchViewNotice.h"

#include "searchwindow/SearchWindowStyle.h"
#include "ui/TintedPanel.h"

#include "search/controller/TextSearchController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

SearchViewNotice::SearchViewNotice(TextSearchController &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("search.viewNoticeArea"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // A faint wash of the text colour, as a quaternary fill at 35 %.
    m_banner = new TintedPanel(QPalette::Text, 0.08, this);
    m_banner->setObjectName(QStringLiteral("search.modifiedBanner"));
    auto *row = new QHBoxLayout(m_banner);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(3);
    QLabel *heading = searchLabel({}, kSearchCalloutScale, SearchTextTone::secondary, m_banner);
    // Starts from the label's scaled font, so only the weight changes and the callout size stays.
    QFont medium = heading->font();
    medium.setWeight(QFont::Medium);
    heading->setFont(medium);
    heading->setText(QStringLiteral("Modified search settings"));
    m_reason = searchLabel(QStringLiteral("search.modifiedReason"), kSearchCaptionScale,
        SearchTextTone::secondary, m_banner);
    m_reason->setWordWrap(true);
    m_remote = searchLabel(QStringLiteral("search.changedElsewhere"), kSearchCaptionScale,
        SearchTextTone::secondary, m_banner);
    m_remote->setWordWrap(true);
    m_remote->setText(QStringLiteral("The saved View changed on another computer. Revert loads "
                                     "its latest saved settings."));
    lines->addWidget(heading);
    lines->addWidget(m_reason);
    lines->addWidget(m_remote);
    row->addLayout(lines, 1);
    m_revert = new QPushButton(QStringLiteral("Revert to Saved View"), m_banner);
    m_revert->setObjectName(QStringLiteral("search.revertView"));
    m_revert->setAutoDefault(false);
    m_revert->setToolTip(
        QStringLiteral("Restore the saved query, target and filters. Document text is unchanged."));
    row->addWidget(m_revert, 0, Qt::AlignVCenter);
    stack->addWidget(m_banner);

    m_newView = searchLabel(
        QStringLiteral("search.viewNotice"), kSearchCaptionScale, SearchTextTone::secondary, this);
    m_newView->setWordWrap(true);
    stack->addWidget(m_newView);

    connect(m_revert, &QPushButton::clicked, this, [this] { m_model.revertToSavedView(); });
    update();
}

// Hides QWidget::update(), which is not virtual: on a SearchViewNotice this refreshes the
// contents, while a call through a QWidget pointer only schedules a repaint.
void SearchViewNotice::update()
{
    const bool banner = m_model.isModified() || m_model.definitionChangedRemotely();
    const std::optional<QString> &copy = m_model.savedCopyName();
    m_banner->setVisible(banner);
    // The note needs a copy name and no banner. When both apply, the copy is named inside the
    // banner instead; when neither does, the whole area hides and takes no room in a parent
    // layout.
    m_newView->setVisible(!banner && copy.has_value());
    setVisible(banner || copy.has_value());
    if (banner) {
        m_reason->setText(copy ? QStringLiteral("Opened a new View: \u201C") + *copy
                    + QStringLiteral("\u201D. This window still has modified settings.")
                               : QStringLiteral("Update View to keep these settings, or revert "
                                                "to the saved search."));
        // This line can appear with or without local changes, since either condition alone opens
        // the banner.
        m_remote->setVisible(m_model.definitionChangedRemotely());
        m_revert->setEnabled(m_model.canRevertToSavedView());
    } else if (copy) {
        // The name is joined on, not put in with arg(), so one containing %1 stays as it is.
        m_newView->setText(QStringLiteral("Opened a new View: \u201C") + *copy
            + QStringLiteral("\u201D. This View's saved settings are unchanged."));
    }
}

} // namespace vantrel
