#include "library/model/PublicationWorkspaceName.h"

#include "platform/TextFolding.h"

#include <QSet>

namespace vantrel {

namespace {

// QString::toLower is the default Unicode mapping; QLocale's would turn "I"
// into a dotless "ı" under a Turkish locale.
QString publicationNameKey(const QString &name)
{
    return normalizedNFC(name.toLower());
}

} // namespace

QString publicationWorkspaceName(const QList<VantrelWorkspace> &workspaces)
{
    const QString base = QStringLiteral("Publication");
    QSet<QString> taken;
    taken.reserve(workspaces.size());
    for (const VantrelWorkspace &workspace : workspaces)
        taken.insert(publicationNameKey(workspace.name));
    if (!taken.contains(publicationNameKey(base)))
        return base;
    // Each workspace takes at most one candidate, so one of the first
    // size + 1 numbers is free.
    for (qsizetype number = 2;; ++number) {
        const QString candidate = base + u' ' + QString::number(number);
        if (!taken.contains(publicationNameKey(candidate)))
            return candidate;
    }
}

} // namespace vantrel
