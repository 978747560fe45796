/*
 * Builds the texts of one session card from the library, a ready-made ancestry text and the
 * caller's date formatters. sessionCardContent looks the session up by id and has
 * sessionCardSummary add the date and counts. The card holds no pointer to the session, so it
 * stays readable after the library changes.
 */
#include "organizer/model/SessionCardContent.h"

namespace vantrel {

namespace {

// The plural is a bare "s", so `noun` must form its plural that way: 0 gives "0 tabs", 1 gives "1
// tab".
QString counted(qsizetype count, QLatin1StringView noun)
{
    QString text = QString::number(count) + QLatin1Char(' ') + noun;
    if (count != 1)
        text += QLatin1Char('s');
    return text;
}

} // namespace

QString closeSessionHelp()
{
    return QStringLiteral("Put these windows and nested sessions aside together. Their tabs, "
                          "layout and search membership are kept.");
}

QString closeSessionNote()
{
    return QStringLiteral("Close Session keeps these windows and tabs together, including their "
                          "search membership.");
}

QString sessionCardSummary(const VantrelSession &session, const DateFormatter &date)
{
    // Windows with 2 and 1 documents give "2 windows" and "3 tabs"; a document listed in two
    // windows counts twice.
    qsizetype tabs = 0;
    for (const RecoveryWindow &window : session.windows)
        tabs += window.documents.size();
    const QString separator = QStringLiteral(" \u00B7 ");
    return date.format(session.createdAt) + separator
        + counted(session.windows.size(), QLatin1StringView("window")) + separator
        + counted(tabs, QLatin1StringView("tab"));
}

std::optional<SessionCardContent> sessionCardContent(const SessionLibrary &library, const QUuid &id,
    const QString &ancestry, const SessionCardFormatters &formatters)
{
    const VantrelSession *session = library.session(id);
    if (!session)
        return std::nullopt;
    SessionCardContent card;
    card.title = sessionDisplayTitle(session->name, session->createdAt, formatters.unnamedTitle);
    card.isOpen = session->isOpen;
    card.status = session->isOpen ? QStringLiteral("Open") : QStringLiteral("Closed");
    // Without this test a top-level session would show a bare "Inside ".
    if (!ancestry.isEmpty())
        card.insideLine = QStringLiteral("Inside ") + ancestry;
    card.summary = sessionCardSummary(*session, formatters.date);
    card.showLabel = session->isOpen ? QStringLiteral("Show") : QStringLiteral("Reopen");
    return card;
}

} // namespace vantrel
