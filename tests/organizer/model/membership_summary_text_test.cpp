#include "organizer/model/UnavailableLinksSummary.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

struct MembershipTextCase
{
    WorkspaceMembershipSummary summary;
    QString expected;
};

TEST(MembershipSummaryText, CountsLinksAndDocuments)
{
    const MembershipTextCase cases[] = {
        // Zero takes the plural; exactly one does not.
        {{}, QStringLiteral("0 window links \u00B7 0 tab links \u00B7 0 documents")},
        {{.windowLinks = 1, .tabLinks = 1, .documents = 1},
            QStringLiteral("1 window link \u00B7 1 tab link \u00B7 1 document")},
        {{.windowLinks = 2, .tabLinks = 3, .documents = 12},
            QStringLiteral("2 window links \u00B7 3 tab links \u00B7 12 documents")},
        // Links that lead nowhere here make the documents "available" ones.
        {{.windowLinks = 1, .documents = 3, .unavailableWindows = 1, .unavailableTabs = 1},
            QStringLiteral("1 window link \u00B7 0 tab links \u00B7 3 available documents")},
        {{.tabLinks = 1, .documents = 1, .unavailableTabs = 1},
            QStringLiteral("0 window links \u00B7 1 tab link \u00B7 1 available document")},
        {{.windowLinks = 1, .unavailableWindows = 1},
            QStringLiteral("1 window link \u00B7 0 tab links \u00B7 0 available documents")},
        // Large counts are plain decimals, without grouping.
        {{.windowLinks = 2000, .tabLinks = 40000, .documents = 12345},
            QStringLiteral("2000 window links \u00B7 40000 tab links \u00B7 12345 documents")},
        // A negative unavailable count names no links and hides nothing.
        {{.documents = 2, .unavailableWindows = -3, .unavailableTabs = 1},
            QStringLiteral("0 window links \u00B7 0 tab links \u00B7 2 available documents")},
        {{.documents = 2, .unavailableWindows = -1},
            QStringLiteral("0 window links \u00B7 0 tab links \u00B7 2 documents")},
    };
    for (const MembershipTextCase &c : cases) {
        EXPECT_EQ(membershipSummaryText(c.summary), c.expected) << c.expected.toStdString();
    }
}

} // namespace
} // namespace vantrel
