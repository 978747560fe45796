#include "store/CanonicalFileURL.h"

#include "support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;

TEST(CanonicalFileURL, ResolvesLinksDotsAndMissingParts)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    // The temporary folder itself may lie behind a link.
    const QString base = QFileInfo(temporary.path()).canonicalFilePath();
    ASSERT_TRUE(QDir(base).mkpath("real/inner"));
    QFile file(base + "/real/inner/note.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(base + "/real", base + "/link"));
    ASSERT_TRUE(QFile::link(base + "/real/inner/note.txt", base + "/note-link"));
    ASSERT_TRUE(QFile::link(base + "/nowhere", base + "/dangling"));

    const struct
    {
        QString input;
        QString expected;
    } cases[] = {
        {base + "/real/inner/note.txt", base + "/real/inner/note.txt"},
        // An existing file through a link gives the link's target.
        {base + "/note-link", base + "/real/inner/note.txt"},
        {base + "/link/inner/note.txt", base + "/real/inner/note.txt"},
        {base + "/real/inner/../inner/./note.txt", base + "/real/inner/note.txt"},
        // Three missing levels below a folder reached through a link.
        {base + "/link/a/b/c.txt", base + "/real/a/b/c.txt"},
        {base + "/link/inner/new.txt", base + "/real/inner/new.txt"},
        // Missing components are kept as they are, dots included.
        {base + "/link/missing/../x", base + "/real/missing/../x"},
        {base + "/link/", base + "/real"},
        // A link whose target is missing does not resolve and stays a link.
        {base + "/dangling", base + "/dangling"},
        {"/", "/"},
        {"/no-such-top-level-folder-xyz/a", "/no-such-top-level-folder-xyz/a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(canonicalFileURL(c.input), c.expected);
    }
}
