/*
 * Checks how a free name for a publication workspace is picked from the names already taken. The
 * plain base name comes first, then the base with 2, 3 and so on, and the lowest free one wins.
 * Names are compared without regard to case, by a mapping that must not depend on the user's
 * locale.
 */
#include "library/model/PublicationWorkspaceName.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

QList<VantrelWorkspace> workspacesNamed(const QStringList &names)
{
    QList<VantrelWorkspace> workspaces;
    for (const QString &name : names) {
        VantrelWorkspace workspace;
        workspace.name = name;
        // Every other workspace closed: a closed one's name is taken too.
        workspace.isOpen = workspaces.size() % 2 == 0;
        // Appended after the flag is set, because the flag is worked out from the number of
        // workspaces already in the list.
        workspaces.append(workspace);
    }
    return workspaces;
}

TEST(PublicationWorkspaceName, TheFirstFreeNameIgnoringCase)
{
    struct Case
    {
        const char *what;
        QStringList names;
        QString expected;
    };
    // Numbering starts at 2. With "Publication" and "publication 2" taken, the base and the second
    // are both refused and "Publication 3" is free.
    const QList<Case> cases {
        {"an empty library", {}, QStringLiteral("Publication")},
        {"other names only", {QStringLiteral("Research"), QStringLiteral("Publications")},
            QStringLiteral("Publication")},
        {"the base and a lower-cased second",
            {QStringLiteral("Publication"), QStringLiteral("publication 2")},
            QStringLiteral("Publication 3")},
        {"the base in capitals", {QStringLiteral("PUBLICATION")}, QStringLiteral("Publication 2")},
        {"only a numbered one taken", {QStringLiteral("Publication 2")},
            QStringLiteral("Publication")},
        {"a gap is filled", {QStringLiteral("Publication 3"), QStringLiteral("Publication")},
            QStringLiteral("Publication 2")},
        {"a name with blanks around it is another name",
            {QStringLiteral(" Publication"), QStringLiteral("Publication ")},
            QStringLiteral("Publication")},
        {"the same name twice", {QStringLiteral("Publication"), QStringLiteral("publication")},
            QStringLiteral("Publication 2")},
        {"the third one closed",
            {QStringLiteral("Publication"), QStringLiteral("Publication 2"),
                QStringLiteral("PUBLICATION 3")},
            QStringLiteral("Publication 4")},
        // "İ" lowers to "i" with a combining dot above: not the plain "i".
        {"a dotted capital I is another letter", {QStringLiteral("PUBL\u0130CATION")},
            QStringLiteral("Publication")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(publicationWorkspaceName(workspacesNamed(c.names)), c.expected);
    }
}

TEST(PublicationWorkspaceName, TheUsersLocaleDoesNotChangeTheLowerCase)
{
    // Holds the default locale as it was. It must be read before the change and put back before
    // the expectation, so that later tests in this process do not run under Turkish rules.
    const QLocale previous;
    // Under a Turkish locale's own mapping "I" would lower to a dotless "ı".
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const QString name = publicationWorkspaceName(workspacesNamed({QStringLiteral("PUBLICATION")}));
    QLocale::setDefault(previous);
    EXPECT_EQ(name, QStringLiteral("Publication 2"));
}

} // namespace
} // namespace vantrel
