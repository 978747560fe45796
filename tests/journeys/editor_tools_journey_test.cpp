// The editor tools catalog in the library's folder: written only when the
// user changes the tools, and never a reason for the program not to start.
#include "journeys/Journey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace vantrel::journey {
namespace {

const QString kCatalogName = QStringLiteral("editor-tools.json");

TEST(EditorToolsJourney, AStartWithoutChangingToolsLeavesNoToolsCatalogInTheLibrary)
{
    Journey journey;
    ASSERT_TRUE(journey.showsEditor());
    journey.type(QStringLiteral("typed, tools untouched"));
    ASSERT_TRUE(journey.restart());
    // The restored window shows the text once its document has loaded.
    EXPECT_TRUE(journey.waitUntil(
        [&] { return journey.editorText() == QStringLiteral("typed, tools untouched"); }))
        << journey.editorText().toStdString();
    journey.press(QKeySequence(QStringLiteral("Ctrl+Q")));
    ASSERT_TRUE(journey.waitUntilEnded());
    EXPECT_TRUE(QFileInfo::exists(journey.dataRoot())) << "the library was stored elsewhere";
    EXPECT_FALSE(QDir(journey.dataRoot())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System)
                     .contains(kCatalogName));
}

TEST(EditorToolsJourney, APipeWhereTheToolsCatalogBelongsNeitherHoldsTheStartNorIsReplaced)
{
    // Reading a pipe without a writer would wait for ever.
    Journey journey(Journey::Deferred::launch);
    ASSERT_TRUE(QDir().mkpath(journey.dataRoot()));
    const QByteArray pipe = QFile::encodeName(QDir(journey.dataRoot()).filePath(kCatalogName));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);

    journey.launch();
    ASSERT_NE(journey.waitForWindowTitled(QStringLiteral("Untitled — Vantrel")), nullptr)
        << journey.shownTitles().join(u'|').toStdString();
    journey.type(QStringLiteral("started all the same"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("started all the same"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+Q")));
    ASSERT_TRUE(journey.waitUntilEnded());

    struct stat status;
    ASSERT_EQ(::lstat(pipe.constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

} // namespace
} // namespace vantrel::journey
