/*
 * Builds the two lines of text that count a workspace's links. Each count is worded by linkCount
 * and the pieces are joined with a middle dot. The workspace cards and the members sheet both take
 * their lines from here, so the wording matches between them.
 */
#include "organizer/model/UnavailableLinksSummary.h"

#include <QStringList>

#include <algorithm>

namespace vantrel {

namespace {

// Only exactly 1 is singular: 0 gives "0 tab links" and 1 gives "1 tab link".
QString linkCount(qint64 count, const QString &noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun
        + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

std::optional<QString> unavailableLinksSummary(qsizetype windowLinks, qsizetype tabLinks)
{
    // Negative counts name no links; they must not hide the other count.
    windowLinks = std::max<qsizetype>(windowLinks, 0);
    tabLinks = std::max<qsizetype>(tabLinks, 0);
    if (windowLinks + tabLinks < 1)
        return std::nullopt;
    // A zero count adds no part, so 0 and 3 give "Unavailable here: 3 tab links" without a
    // separator.
    QStringList parts;
    if (windowLinks >= 1)
        parts.append(linkCount(windowLinks, QStringLiteral("window link")));
    if (tabLinks >= 1)
        parts.append(linkCount(tabLinks, QStringLiteral("tab link")));
    return QStringLiteral("Unavailable here: ") + parts.join(QStringLiteral(" \u00B7 "));
}

QString membershipSummaryText(const WorkspaceMembershipSummary &summary)
{
    // Counted the way the unavailable line counts them, so the two agree.
    const qint64 unavailable = std::max<qint64>(summary.unavailableWindows, 0)
        + std::max<qint64>(summary.unavailableTabs, 0);
    const QStringList parts {
        linkCount(summary.windowLinks, QStringLiteral("window link")),
        linkCount(summary.tabLinks, QStringLiteral("tab link")),
        linkCount(summary.documents,
            unavailable > 0 ? QStringLiteral("available document") : QStringLiteral("document")),
    };
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace vantrel
