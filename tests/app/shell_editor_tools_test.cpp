#include "AppTestSupport.h"

#include "organizer/SessionOrganizer.h"
#include "tools/views/EditorToolSettings.h"

#include <QMessageBox>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// Snippets & Commands… before the library has opened shows nothing, yet the
// settings window, once it can show, starts at the tools.
TEST(ShellEditorTools, BeforeTheLibraryIsReadyNothingShowsAndSettingsLaterOpensAtTheTools)
{
    TemporaryDataRoot root;
    VantrelServices services;
    auto delegate = std::make_unique<RecoveryApplicationDelegate>(services);
    delegate->configurationOverride = RecoveryConfiguration {root.path(), std::nullopt};
    delegate->terminate = [] {};
    delegate->useSessionOrganizer();
    ASSERT_FALSE(delegate->registry().ready());
    delegate->manageEditorTools();
    EXPECT_EQ(delegate->settingsWindow(), nullptr);
    EXPECT_EQ(delegate->settingsNavigation.section(), QStringLiteral("Snippets & Commands"));

    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(waitUntil([&] { return delegate->launchFinished(); }));
    ASSERT_TRUE(delegate->registry().ready());
    delegate->showSettings();
    ASSERT_NE(delegate->settingsWindow(), nullptr);
    EXPECT_NE(delegate->settingsWindow()->findChild<EditorToolSettings *>(), nullptr);
    delegate.reset();
    spinFor(std::chrono::milliseconds(20));
    services.waitForLibraryWork();
}

// The first showing of the settings window from the menu item shows the
// tools, never the Editor section first.
TEST(ShellEditorTools, TheFirstSettingsWindowOpensAtTheTools)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    RecoveryApplicationDelegate &delegate = *shell.delegate;
    delegate.useSessionOrganizer();
    ASSERT_EQ(delegate.settingsWindow(), nullptr);
    QStringList shownFirst;
    const OnShow look(QStringLiteral("vantrel.settings"), [&](QWidget *window) {
        shownFirst.append(window->findChild<EditorToolSettings *>() ? QStringLiteral("tools")
                                                                    : QStringLiteral("other"));
    });
    delegate.mainMenu().item("manageEditorTools:")->trigger();
    ASSERT_NE(delegate.settingsWindow(), nullptr);
    EXPECT_EQ(shownFirst, QStringList {QStringLiteral("tools")});
}

// The menu item reaches the delegate whenever no alert or sheet is up, and
// brings the one settings window to the tools from any other section.
TEST(ShellEditorTools, TheMenuItemShowsTheSettingsAtTheToolsUnlessAnAlertIsUp)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    RecoveryApplicationDelegate &delegate = *shell.delegate;
    delegate.useSessionOrganizer();
    QAction *item = delegate.mainMenu().item("manageEditorTools:");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(delegate.validateMenuItem(item));
    delegate.presentActionError(QStringLiteral("something"));
    EXPECT_FALSE(delegate.validateMenuItem(item));
    for (QMessageBox *alert : delegate.openActionAlerts())
        alert->close();
    EXPECT_TRUE(delegate.validateMenuItem(item));

    delegate.showSettings();
    QWidget *settings = delegate.settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(delegate.settingsNavigation.section(), QStringLiteral("Editor"));
    EXPECT_EQ(settings->findChild<EditorToolSettings *>(), nullptr);
    settings->close();

    // Shown again, it shows the tools from its first frame.
    bool toolsAtShow = false;
    const OnShow look(QStringLiteral("vantrel.settings"), [&](QWidget *window) {
        toolsAtShow = window->findChild<EditorToolSettings *>() != nullptr;
    });
    item->trigger();
    EXPECT_TRUE(toolsAtShow);
    ASSERT_TRUE(waitUntil([&] { return settings->findChild<EditorToolSettings *>() != nullptr; }));
    EXPECT_EQ(delegate.settingsWindow(), settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(delegate.settingsNavigation.section(), QStringLiteral("Snippets & Commands"));
}

} // namespace
} // namespace vantrel
