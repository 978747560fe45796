#include "tools/EditorPickerModel.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Items whose actions record their id in `chosen`.
QList<EditorPickerItem> pickerItems(
    const QList<std::pair<QString, QString>> &rows, QStringList *chosen)
{
    QList<EditorPickerItem> items;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const QString id = QString::number(index);
        items.append(
            {id, rows[index].first, rows[index].second, [chosen, id] { chosen->append(id); }});
    }
    return items;
}

QStringList titlesOf(const EditorPickerModel &model)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row)
        titles.append(model.data(model.index(row), EditorPickerModel::titleRole).toString());
    return titles;
}

} // namespace

TEST(EditorPickerModel, TheQueryKeepsItemsWhoseTitleAndDetailHoldEveryWord)
{
    QStringList chosen;
    EditorPickerModel model(pickerItems({{"Link", "Markdown · link + Tab"}, {"Image", "Markdown"},
                                            {"Log", "JavaScript · log + Tab"}, {"Café", "All"},
                                            {"Straße", "All"}, {"Zebra", "YAML"}},
        &chosen));
    const struct
    {
        const char *query;
        QStringList titles;
    } cases[] = {
        {"", {"Link", "Image", "Log", "Café", "Straße", "Zebra"}},
        {"   \t ", {"Link", "Image", "Log", "Café", "Straße", "Zebra"}},
        // Words are substrings: "md" is no abbreviation of "Markdown".
        {"md link", {}},
        {"mark link", {"Link"}},
        {"link mark", {"Link"}}, // any order
        {"LINK", {"Link"}},
        {"linkx", {}},
        {"  link   tab ", {"Link"}},
        {"l", {"Link", "Log", "Café", "Straße", "Zebra"}}, // "All" and "YAML" hold an l
        {"k · l", {"Link"}}, // the separator is part of the detail
        {"cafe", {}}, // diacritics are kept
        {"CAFÉ", {"Café"}},
        {"STRASSE", {"Straße"}}, // full case folding
        {"ink lin", {"Link"}}, // words may overlap
        {"markdown · link + tab", {"Link"}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.query);
        model.setQuery(QString::fromUtf8(each.query));
        const QStringList &expected = each.titles;
        EXPECT_EQ(titlesOf(model), expected);
        // Every change selects the first remaining row.
        EXPECT_EQ(model.selected(),
            expected.isEmpty() ? std::nullopt : std::optional(model.filteredItem(0).id));
    }
    EXPECT_TRUE(chosen.isEmpty());
}

TEST(EditorPickerModel, SelectionStartsAbsentThenMovesAndClampsAmongTheFilteredRows)
{
    QStringList chosen;
    EditorPickerModel model(pickerItems(
        {{"Alpha", "one"}, {"Beta", "two"}, {"Gamma", "three"}, {"Delta", "four"}}, &chosen));
    EXPECT_EQ(model.selected(), std::nullopt);
    // With nothing selected, Down takes the second row and Up the first.
    model.moveSelection(1);
    EXPECT_EQ(model.selected(), QStringLiteral("1"));
    model.setSelected(std::nullopt);
    model.moveSelection(-1);
    EXPECT_EQ(model.selected(), QStringLiteral("0"));

    const struct
    {
        std::optional<QString> from;
        int step;
        QString to;
    } moves[] = {
        {QStringLiteral("0"), -1, QStringLiteral("0")}, // Up on the first row stays
        {QStringLiteral("3"), 1, QStringLiteral("3")}, // Down on the last row stays
        {QStringLiteral("1"), 1, QStringLiteral("2")},
        {QStringLiteral("2"), -1, QStringLiteral("1")},
        {QStringLiteral("gone"), 1, QStringLiteral("1")}, // unknown counts from the first
    };
    for (const auto &move : moves) {
        model.setSelected(move.from);
        model.moveSelection(move.step);
        EXPECT_EQ(model.selected(), move.to) << move.from.value_or("none").toStdString();
    }

    // Among the rows the query keeps: "ta" keeps Beta and Delta.
    model.setQuery(QStringLiteral("ta"));
    EXPECT_EQ(model.selected(), QStringLiteral("1"));
    model.moveSelection(1);
    EXPECT_EQ(model.selected(), QStringLiteral("3"));
    model.moveSelection(1);
    EXPECT_EQ(model.selected(), QStringLiteral("3"));
    // A selection filtered away counts as the first row.
    model.setSelected(QStringLiteral("2"));
    model.moveSelection(1);
    EXPECT_EQ(model.selected(), QStringLiteral("3"));
    // Clearing the query selects the first row of the full list.
    model.setQuery(QString());
    EXPECT_EQ(model.selected(), QStringLiteral("0"));

    // No rows: moving does nothing.
    model.setQuery(QStringLiteral("zzz"));
    EXPECT_EQ(model.selected(), std::nullopt);
    model.moveSelection(1);
    EXPECT_EQ(model.selected(), std::nullopt);
    EXPECT_TRUE(chosen.isEmpty());
}

TEST(EditorPickerModel, ChoosingRunsOnlyTheSelectedFilteredRow)
{
    QStringList chosen;
    EditorPickerModel model(
        pickerItems({{"Alpha", "one"}, {"Beta", "two"}, {"Gamma", "three"}}, &chosen));
    // Nothing selected: nothing runs.
    EXPECT_FALSE(model.choose());
    model.selectFirst();
    EXPECT_TRUE(model.choose());
    EXPECT_EQ(chosen, QStringList {"0"});

    // A selection outside the filtered rows chooses nothing.
    model.setQuery(QStringLiteral("gamma"));
    model.setSelected(QStringLiteral("1"));
    EXPECT_FALSE(model.choose());
    EXPECT_EQ(chosen, QStringList {"0"});

    // A row runs by its position, whatever is selected.
    model.setQuery(QString());
    model.setSelected(QStringLiteral("0"));
    EXPECT_TRUE(model.chooseRow(2));
    EXPECT_FALSE(model.chooseRow(3));
    EXPECT_FALSE(model.chooseRow(-1));
    EXPECT_EQ(chosen, (QStringList {"0", "2"}));

    // An empty list: Return does nothing.
    model.setQuery(QStringLiteral("nothing like it"));
    EXPECT_FALSE(model.choose());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(chosen, (QStringList {"0", "2"}));
}

TEST(EditorPickerModel, ItemsOfOneNameAreAllListedInTheirOrder)
{
    QStringList chosen;
    EditorPickerModel model(
        pickerItems({{"Note", "Markdown"}, {"Other", "All"}, {"Note", "All"}}, &chosen));
    model.setQuery(QStringLiteral("note"));
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.filteredItem(0).id, QStringLiteral("0"));
    EXPECT_EQ(model.filteredItem(1).id, QStringLiteral("2"));
    EXPECT_EQ(model.data(model.index(1), EditorPickerModel::detailRole).toString(),
        QStringLiteral("All"));
    EXPECT_EQ(
        model.data(model.index(1), EditorPickerModel::idRole).toString(), QStringLiteral("2"));
    EXPECT_EQ(model.rowOf(QStringLiteral("1")), -1);

    // The view learns of each new filtering and each new selection.
    int resets = 0;
    int selections = 0;
    QObject::connect(&model, &EditorPickerModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &EditorPickerModel::selectedChanged, [&] { ++selections; });
    model.setQuery(QStringLiteral("other"));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(model.selected(), QStringLiteral("1"));
}

TEST(EditorPickerModel, NoItemsAtAll)
{
    EditorPickerModel model({});
    model.selectFirst();
    EXPECT_EQ(model.selected(), std::nullopt);
    for (const char *query : {"", " ", "x"}) {
        model.setQuery(QString::fromUtf8(query));
        EXPECT_EQ(model.rowCount(), 0);
        model.moveSelection(1);
        EXPECT_FALSE(model.choose());
        EXPECT_EQ(model.selected(), std::nullopt);
    }
}
