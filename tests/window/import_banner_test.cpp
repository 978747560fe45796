/*
 * Checks the text, bar and buttons an import banner shows, first from hand-made progress values
 * and then during a real import into a window. The first two tests build a FileImportProgress with
 * progressOf and give it straight to a banner; bannerShows flattens whatever is visible into one
 * string to compare. The last test holds the store's commits with a gate, so the import stands
 * still at a known point while the banner is read and cancelled, then lets it run on to its
 * stopped state.
 */
#include "WindowViewFixture.h"
#include "support/QtPrinting.h"

#include "window/FileImportStatusView.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <QFile>

namespace vantrel::test {
namespace {

// Failures are part of the processed count, so opened is what remains: progressOf(3, 3, false,
// false, 2) gives opened 1. Keep failures no greater than processed, or opened turns negative.
FileImportProgress progressOf(
    qsizetype total, qsizetype processed, bool running, bool cancelled, int failures)
{
    FileImportProgress progress;
    progress.total = total;
    progress.processed = processed;
    progress.opened = processed - failures;
    progress.running = running;
    progress.cancelled = cancelled;
    // The names count up from file0.bin, and the details test compares them in that order.
    for (int i = 0; i < failures; ++i)
        progress.failures.append({newUuid(), QStringLiteral("file%1.bin").arg(i),
            QStringLiteral("This file is not text Vantrel can read.")});
    return progress;
}

// What the banner shows: the bar's value of total, the text and the buttons.
QString bannerShows(const FileImportStatusView &banner)
{
    QStringList parts;
    const auto *bar = banner.findChild<QProgressBar *>("import.progress");
    // isVisibleTo tells whether the child would show if the banner did, so this also works on a
    // banner that was never shown; isVisible would be false there.
    if (bar->isVisibleTo(&banner))
        parts << QStringLiteral("bar %1/%2").arg(bar->value()).arg(bar->maximum());
    parts << banner.findChild<QLabel *>("import.status")->text();
    for (const char *name : {"import.detailsButton", "import.cancel", "import.dismiss"}) {
        const auto *button = banner.findChild<QAbstractButton *>(name);
        // Hidden buttons are left out, while disabled ones stay with a suffix. A button without
        // text is listed by its accessible name.
        if (button->isVisibleTo(&banner))
            parts << (button->text().isEmpty() ? button->accessibleName() : button->text())
                    + (button->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    }
    return parts.join(QStringLiteral(" | "));
}

TEST(ImportBanner, ShowsTheStateOfTheImport)
{
    OpenRegistry open;
    const struct
    {
        // With a total of 0 the bar must still have a maximum of 1: a QProgressBar whose minimum
        // and maximum are both 0 turns into a busy indicator.
        const char *what;
        FileImportProgress progress;
        const char *expected;
    } cases[] = {
        {"running, nothing counted yet", progressOf(0, 0, true, false, 0),
            "bar 0/1 | Opening files · 0 of 0 | Cancel"},
        {"running with a failure", progressOf(5, 2, true, false, 1),
            "bar 2/5 | Opening files · 2 of 5 | Details | Cancel"},
        {"running, told to stop", progressOf(5, 3, true, true, 0),
            "bar 3/5 | Stopping · 3 opened | Cancel (disabled)"},
        {"finished cleanly", progressOf(3, 3, false, false, 0), "3 opened | Dismiss import status"},
        {"finished with failures", progressOf(3, 3, false, false, 2),
            "1 opened · 2 couldn't open | Details | Dismiss import status"},
        {"stopped", progressOf(5, 2, false, true, 0), "Stopped · 2 opened | Dismiss import status"},
    };
    for (const auto &c : cases) {
        FileImportStatusView banner(*open.registry, c.progress);
        EXPECT_EQ(bannerShows(banner), QString::fromUtf8(c.expected)) << c.what;
    }
}

TEST(ImportBanner, DetailsListEveryFailedFileWithItsReason)
{
    OpenRegistry open;
    FileImportStatusView banner(*open.registry, progressOf(4, 4, false, false, 2));
    banner.show();
    click(banner.findChild<QPushButton *>("import.detailsButton"));
    ASSERT_TRUE(banner.showsErrors());
    QStringList texts;
    for (const QLabel *label : banner.detailsPopover()->findChildren<QLabel *>())
        texts << label->text();
    // Each failure gives two labels, the file name and then the reason, and the popover may hold
    // no other label.
    EXPECT_EQ(texts,
        (QStringList {"file0.bin", "This file is not text Vantrel can read.", "file1.bin",
            "This file is not text Vantrel can read."}));
    banner.detailsPopover()->close();
    ASSERT_TRUE(waitUntil([&] { return !banner.showsErrors(); }));
}

// A real import into the window: the banner shows there only, follows the
// import through a cancel and goes when dismissed.
TEST(ImportBanner, FollowsAnImportIntoItsOwnWindowThroughCancelAndDismiss)
{
    WindowFixture f(1);
    RecoveryWindow other = windowWithDocuments(f.open, 1);
    RecoveryWindowModel otherModel(other.id, {}, {});
    RecoveryWindowView otherView(f.registry, otherModel, f.application);
    EXPECT_EQ(f.view->importBanner(), nullptr);

    QTemporaryDir folder;
    QStringList paths;
    for (int i = 0; i < 40; ++i) {
        QFile file(folder.filePath(QStringLiteral("note%1.txt").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("some text\n");
        paths << file.fileName();
    }
    // The gate is closed before the import starts, so that no commit can slip through and move the
    // count past 0 of 40.
    CommitGate gate(f.open.store());
    gate.close();
    f.registry.importFiles(paths, f.record.id);
    ASSERT_TRUE(waitUntil([&] { return gate.holding(); }));
    FileImportStatusView *banner = f.view->importBanner();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(otherView.importBanner(), nullptr) << "an import into another window";
    EXPECT_TRUE(bannerShows(*banner).startsWith("bar 0/40 | Opening files · 0 of 40 | Cancel"))
        << bannerShows(*banner).toStdString();

    click(banner->findChild<QPushButton *>("import.cancel"));
    EXPECT_TRUE(bannerShows(*banner).contains("Stopping · ")) << bannerShows(*banner).toStdString();
    EXPECT_TRUE(bannerShows(*banner).endsWith("Cancel (disabled)"));
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !f.registry.fileImport()->running; }));
    // The cancel does not undo the files already under way: 16 of the 40 still open once the gate
    // lets the commit through, and the other 24 do not. The banner is fetched from the view again
    // rather than through the earlier pointer.
    EXPECT_TRUE(bannerShows(*f.view->importBanner()).startsWith("Stopped · 16 opened"))
        << bannerShows(*f.view->importBanner()).toStdString();

    click(f.view->importBanner()->findChild<QAbstractButton *>("import.dismiss"));
    EXPECT_EQ(f.registry.fileImport(), std::nullopt);
    EXPECT_EQ(f.view->importBanner(), nullptr);
}

} // namespace
} // namespace vantrel::test
