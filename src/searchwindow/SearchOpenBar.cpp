/*
 * Offers the actions for a selected match in one of three states: a hint, the two revision
 * buttons, or the session and open-here buttons. Each show method sets the visibility of every
 * part its state depends on, so the states can follow one another in any order. The bar opens
 * nothing itself: clicks leave as signals, and the resume signal carries the session id that
 * showDestinations stored last.
 */
#include "searchwindow/SearchOpenBar.h"

#include "platform/ShownText.h"
#include "searchwindow/SearchWindowStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

QPushButton *barButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    // Inside a dialog a push button is auto-default unless told otherwise, and could then react to
    // Return while another widget has the focus.
    button->setAutoDefault(false);
    return button;
}

constexpr int kButtonTextWidth = 320;

// A button label shown as written: an ampersand in a session's or a
// document's name is not a mnemonic marker.
QString buttonLabel(const QPushButton *button, const QString &text)
{
    // Shortened before the ampersands are doubled, so the extra characters do not count towards
    // the width and a cut cannot split a pair. "R&D" becomes "R&&D", which the button draws as
    // "R&D". Cutting in the middle keeps both the start and the end of the label readable.
    return button->fontMetrics()
        .elidedText(text, Qt::ElideMiddle, kButtonTextWidth)
        .replace(u'&', QStringLiteral("&&"));
}

} // namespace

SearchOpenBar::SearchOpenBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("search.openBar"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    m_hint = searchLabel(QStringLiteral("search.openBar.hint"), kSearchCaptionScale,
        SearchTextTone::secondary, this);
    m_hint->setText(QStringLiteral("Select a match to choose where it opens."));
    m_hint->setWordWrap(true);
    stack->addWidget(m_hint);

    m_buttons = new QWidget(this);
    auto *row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    m_read = barButton(
        QStringLiteral("Read Revision"), QStringLiteral("search.readRevision"), m_buttons);
    m_restore = barButton(
        QStringLiteral("Restore as New Copy"), QStringLiteral("search.restoreRevision"), m_buttons);
    // Created without text, like the open-here button below, because both labels depend on the
    // match and are set in showDestinations.
    m_resume = barButton({}, QStringLiteral("search.resumeSession"), m_buttons);
    m_choose = barButton(
        QStringLiteral("Choose Session…"), QStringLiteral("search.chooseSession"), m_buttons);
    m_here = barButton({}, QStringLiteral("search.openHere"), m_buttons);
    for (QPushButton *button : {m_read, m_restore, m_resume, m_choose, m_here})
        row->addWidget(button);
    row->addStretch(1);
    stack->addWidget(m_buttons);
    m_hereDetail = searchLabel(QStringLiteral("search.openBar.detail"), kSearchCaptionScale,
        SearchTextTone::secondary, this);
    m_hereDetail->setWordWrap(true);
    // Room for two lines and two spare pixels: a line spacing of 15 gives 32. Longer text is cut
    // off here, but the open-here button's tooltip holds all of it.
    m_hereDetail->setMaximumHeight(m_hereDetail->fontMetrics().lineSpacing() * 2 + 2);
    stack->addWidget(m_hereDetail);
    stack->addStretch(1);
    // The bar keeps the height of its tallest state, buttons over two lines
    // of detail, so that what sits above it stays put when a match is
    // selected.
    setMinimumHeight(
        m_buttons->sizeHint().height() + stack->spacing() + m_hereDetail->maximumHeight());

    connect(m_read, &QPushButton::clicked, this, &SearchOpenBar::readRevision);
    connect(m_restore, &QPushButton::clicked, this, &SearchOpenBar::restoreCopy);
    // The id is read at the time of the click, so the signal names the session from the latest
    // showDestinations call, not one captured when the bar was built.
    connect(m_resume, &QPushButton::clicked, this, [this] { emit resumeSession(m_resumeSession); });
    connect(m_choose, &QPushButton::clicked, this, &SearchOpenBar::chooseSession);
    connect(m_here, &QPushButton::clicked, this, &SearchOpenBar::openHere);
    showHint();
}

void SearchOpenBar::showHint()
{
    m_hint->show();
    m_buttons->hide();
    m_hereDetail->hide();
}

void SearchOpenBar::showHistorical()
{
    m_hint->hide();
    m_buttons->show();
    m_read->show();
    m_restore->show();
    m_resume->hide();
    m_choose->hide();
    m_here->hide();
    m_hereDetail->hide();
}

void SearchOpenBar::showDestinations(
    const QList<SearchSessionDestination> &sessions, const SearchHereProposal &here)
{
    m_hint->hide();
    m_buttons->show();
    m_read->hide();
    m_restore->hide();
    // No session shows neither button, one shows Resume, and two or more show Choose Session.
    // Opening here is offered in all three cases.
    m_resume->setVisible(sessions.size() == 1);
    m_choose->setVisible(sessions.size() >= 2);
    if (sessions.size() == 1) {
        const SearchSessionDestination &only = sessions.first();
        const QString label
            = QStringLiteral("Resume \u201C") + only.name + QStringLiteral("\u201D session");
        // Set together with the label, so the button's text and the session it resumes agree. With
        // no session or several, the old id remains, but the button that uses it is hidden.
        m_resumeSession = only.id;
        m_resume->setText(buttonLabel(m_resume, label));
        // The tooltip starts with the uncut label, since a long session name may be shortened on
        // the button, and then tells whether the document already has a window in that session.
        m_resume->setToolTip(plainToolTip(label
            + (only.windows.isEmpty()
                    ? QStringLiteral(". Reopens the pinned return note in this session.")
                    : QStringLiteral(". Keeps the document in its existing window."))));
    }
    m_here->show();
    m_here->setText(buttonLabel(m_here, here.hereTitle));
    m_here->setToolTip(plainToolTip(here.hereDetail));
    m_hereDetail->setText(here.hereDetail);
    m_hereDetail->show();
}

} // namespace vantrel
