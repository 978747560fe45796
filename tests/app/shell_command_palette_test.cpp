/*
 * Checks the command palette in two halves: the filter that turns a query into a list of commands,
 * and the view that keeps a selection over the matching rows and runs the selected command. Both
 * use one sample menu whose actions append their titles to a list, so a run can be read from that
 * list. Path and title together identify a command, and the sample contains one such pair twice.
 */
#include "app/CommandPalette.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

QList<DiscoverableCommand> sampleCommands(QStringList *ran)
{
    // The actions keep the raw pointer and write through it when run, so the list must outlive the
    // commands.
    QList<DiscoverableCommand> commands;
    const auto add = [&](const char *title, const char *path) {
        const QString name = QString::fromUtf8(title);
        commands.append(
            {name, QString::fromUtf8(path), QString(), [ran, name] { ran->append(name); }});
    };
    add("Undo", "Edit");
    add("Duplicate Lines", "Edit");
    add("Go to Line…", "Find");
    add("LF", "Format → Convert Line Endings");
    add("Duplicate Lines", "Edit"); // the same id: the first wins
    return commands;
}

QStringList titles(const QList<DiscoverableCommand> &commands)
{
    // Joins path and title in the form the view uses for its selection, such as Edit/Undo.
    QStringList names;
    for (const DiscoverableCommand &command : commands)
        names.append(command.path + u'/' + command.title);
    return names;
}

TEST(ShellCommandPalette, WordsMatchPathOrTitleInAnyOrderAndCaseKeepingMenuOrder)
{
    QStringList ran;
    const QList<DiscoverableCommand> commands = sampleCommands(&ran);
    // Every word must occur in the path or title of the same command. "dup EDIT" finds one word in
    // each, while "undo find" has its words in different commands and matches nothing.
    const struct
    {
        const char *query;
        QStringList expected;
    } cases[] = {
        {"dup EDIT", {"Edit/Duplicate Lines", "Edit/Duplicate Lines"}},
        {"   ", titles(commands)},
        {"", titles(commands)},
        {"line",
            {"Edit/Duplicate Lines", "Find/Go to Line…", "Format → Convert Line Endings/LF",
                "Edit/Duplicate Lines"}},
        {"endings lf", {"Format → Convert Line Endings/LF"}},
        // Words may overlap in the text they match.
        {"Lin Line",
            {"Edit/Duplicate Lines", "Find/Go to Line…", "Format → Convert Line Endings/LF",
                "Edit/Duplicate Lines"}},
        {"undo find", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(titles(filteredCommands(commands, QString::fromUtf8(c.query))), c.expected)
            << c.query;
}

TEST(ShellCommandPalette, ArrowsMoveWithinTheRowsAndReturnRunsTheSelectedOne)
{
    QStringList ran;
    int cancelled = 0;
    QWidget window;
    CommandDiscoveryView view(
        sampleCommands(&ran), [&] { ++cancelled; }, &window);
    auto *query = view.findChild<QLineEdit *>(QStringLiteral("commands.query"));
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(view.selected(), std::optional(QStringLiteral("Edit/Undo")));
    // The first row is already selected, so moving up has to leave it there.
    view.moveSelection(-1);
    EXPECT_EQ(view.selected(), std::optional(QStringLiteral("Edit/Undo")));
    // Three steps from Undo pass Duplicate Lines and Go to Line… and end on LF.
    for (int step = 0; step < 3; ++step)
        view.moveSelection(1);
    EXPECT_EQ(view.selected(), std::optional(QStringLiteral("Format → Convert Line Endings/LF")));
    // Down on the last row leaves the selection there.
    query->setText(QStringLiteral("endings"));
    view.moveSelection(1);
    EXPECT_EQ(view.selected(), std::optional(QStringLiteral("Format → Convert Line Endings/LF")));

    // Typing selects the first match again; the duplicate id runs the first.
    query->setText(QStringLiteral("dup"));
    EXPECT_EQ(view.selected(), std::optional(QStringLiteral("Edit/Duplicate Lines")));
    view.runSelected();
    EXPECT_EQ(ran, QStringList {QStringLiteral("Duplicate Lines")});

    query->setText(QStringLiteral("nothing like it"));
    EXPECT_EQ(view.selected(), std::nullopt);
    // Without a match there is no selection, so running and moving must both do nothing.
    view.runSelected();
    view.moveSelection(1);
    EXPECT_EQ(ran.size(), 1);
    bool saysSo = false;
    for (QLabel *label : view.findChildren<QLabel *>())
        saysSo = saysSo || label->text() == u"No available command matches.";
    EXPECT_TRUE(saysSo);

    view.reject();
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(ran.size(), 1);
}

} // namespace
} // namespace vantrel
