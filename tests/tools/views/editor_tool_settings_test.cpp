/*
 * Drives the editor tool settings section and the form it opens through real widgets, then
 * compares what the widgets show with what the store holds and, where a file is involved, with
 * what is on disk. Most tests first write a catalog into a temporary folder, then open a store on
 * it, then build the window. That order matters: the store reads its path while it is constructed,
 * and the section shows what the store loaded. Clicks and keys are delivered synchronously, so
 * results are checked on the next line; only the resize test waits for events.
 */
#include "platform/DurableFile.h"
#include "platform/Uuid.h"
#include "platform/WorkPools.h"
#include "platform/widgets/ElidedLabel.h"
#include "tools/EditorToolStore.h"
#include "tools/views/EditorToolForm.h"
#include "tools/views/EditorToolSettings.h"
#include "toolsmodel/EditorToolCatalog.h"

#include "support/EventLoopWait.h"
#include "support/TestFiles.h"
#include "support/WidgetClicks.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

using namespace vantrel;
using namespace vantrel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Each call takes a new id, so two tools made with the same name still differ; keep the returned
// value to compare against later. The body follows the kind: "x$0" for a snippet, a script path
// for a command. Input and output are filled in for snippets too, because whole tools are compared
// for equality.
EditorTool settingsTool(EditorToolKind kind, const QString &name, const QString &trigger = {})
{
    const bool snippet = kind == EditorToolKind::snippet;
    return EditorTool {newUuid(), kind, name, u"All"_s, trigger,
        snippet ? u"x$0"_s : u"/usr/bin/sort"_s, EditorCommandInput::selectionOrDocument,
        EditorCommandOutput::replace};
}

// The section in a shown window of its own, on a store of the test's.
struct ToolSettingsFixture
{
    // The store is taken by reference, so a test declares it before the fixture; reverse
    // destruction order then removes the widgets while the store still exists.
    explicit ToolSettingsFixture(EditorToolStore &store)
    {
        auto *layout = new QVBoxLayout(&window);
        view = new EditorToolSettings(store, WorkPools::current().userInitiated(), &window);
        layout->addWidget(view);
        window.resize(700, 500);
        window.show();
    }

    // Reads text(), which is the full name even where a narrow row paints a shortened one. The
    // order is that of findChildren, which the tests match against catalog order.
    QStringList rowNames() const
    {
        QStringList names;
        for (QLabel *name : view->findChildren<QLabel *>(u"editorTools.name"_s))
            names.append(name->text());
        return names;
    }
    QStringList details() const
    {
        QStringList lines;
        for (QLabel *line : view->findChildren<QLabel *>(u"editorTools.detail"_s))
            lines.append(line->text());
        return lines;
    }
    // A button of the section by its text or its accessible name.
    QPushButton *button(const QString &name) const
    {
        // The first match wins. Buttons in different rows share their visible text, such as
        // "Edit", so a particular row's button has to be asked for by accessible name, such as
        // "Edit Source".
        for (QPushButton *button : view->findChildren<QPushButton *>()) {
            if (button->text() == name || button->accessibleName() == name)
                return button;
        }
        return nullptr;
    }
    // What the red line shows; empty when it is hidden.
    QString shownError() const
    {
        // isHidden() reports the label's own state, whereas isVisible() would also be false
        // whenever a parent is not shown. A missing label reads as no error.
        auto *label = view->findChild<QLabel *>(u"editorTools.error"_s);
        return label && !label->isHidden() ? label->text() : QString();
    }

    // Owns the section and its layout through Qt parenting, so view below is a plain pointer that
    // dies with the window.
    QWidget window;
    EditorToolSettings *view = nullptr;
};

// Null comes back for a null form, for an unknown object name and for a widget of another type.
// Tests use that to show that a field is absent from one kind of form.
template <typename Widget> Widget *formField(const EditorToolForm *form, const QString &name)
{
    return form ? form->findChild<Widget *>(name) : nullptr;
}

// sendEvent delivers straight to the target before returning, whether or not it has focus. Both
// events go to the same widget, so it must still exist after the press, even when that press
// closes its form.
void pressKeyIn(QWidget *target, int key, const QString &text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
}

// Selecting everything first makes the first character replace the old text; an empty string would
// therefore leave the field as it was. Real key events are used because QLineEdit::setText does
// not emit textEdited.
void typeIntoField(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    // Key code 0 is enough here, because a line edit inserts the text the event carries rather
    // than looking at the key.
    for (const QChar character : text)
        pressKeyIn(field, 0, QString(character));
}

// GoogleTest builds a new fixture object for each test, so each one gets its own temporary folder
// and no catalog carries over to the next.
class EditorToolSettingsTest : public testing::Test
{
protected:
    // A fatal failure in SetUp skips the test body, so no test runs against a folder that could
    // not be created.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString catalogPath() const { return m_folder.filePath(u"editor-tools.json"_s); }
    // Has to run before a store is opened on catalogPath() for the store to load these tools.
    void putCatalog(const QList<EditorTool> &tools) const
    {
        put(catalogPath(), EditorToolCatalog::encode(1, tools));
    }

    QTemporaryDir m_folder;
};

TEST_F(EditorToolSettingsTest, AnEmptyCatalogShowsNoRowsAndTheButtonsThatCanActNow)
{
    // An empty list still writes a catalog file, so this covers a catalog that loads with nothing
    // in it rather than one that is absent.
    putCatalog({});
    EditorToolStore store(catalogPath());
    ToolSettingsFixture f(store);
    EXPECT_TRUE(f.rowNames().isEmpty());
    EXPECT_TRUE(f.view->findChildren<QWidget *>(u"editorTools.divider"_s).isEmpty());
    EXPECT_EQ(f.shownError(), QString());
    // The pointer is tested before isEnabled(), so a missing button fails with its name instead of
    // crashing the run.
    for (const QString &name : {u"New Snippet"_s, u"New Command"_s})
        EXPECT_TRUE(f.button(name) && f.button(name)->isEnabled()) << name.toStdString();
    // Import always; Export only with tools to export.
    ASSERT_NE(f.view->findChild<QPushButton *>(u"editorTools.import"_s), nullptr);
    ASSERT_NE(f.view->findChild<QPushButton *>(u"editorTools.export"_s), nullptr);
    EXPECT_TRUE(f.view->findChild<QPushButton *>(u"editorTools.import"_s)->isEnabled());
    EXPECT_FALSE(f.view->findChild<QPushButton *>(u"editorTools.export"_s)->isEnabled());
    EXPECT_EQ(f.view->findChild<QPushButton *>(u"editorTools.import"_s)->text(), u"Import…"_s);
    EXPECT_EQ(f.view->findChild<QPushButton *>(u"editorTools.export"_s)->text(), u"Export…"_s);
}

TEST_F(EditorToolSettingsTest, RowsFollowTheCatalogInOrderWithTheirDetailAndNamedButtons)
{
    EditorTool python = settingsTool(EditorToolKind::snippet, u"Function"_s, u"pydef"_s);
    python.language = u"Python"_s;
    // The command has a trigger as well, yet its expected detail line is "Command · All". Only a
    // snippet's trigger is listed, as in "pydef + Tab", and a snippet without one, like Plain,
    // ends after its language.
    const EditorTool sort = settingsTool(EditorToolKind::command, u"Sort lines"_s, u"srt"_s);
    const EditorTool plain = settingsTool(EditorToolKind::snippet, u"Plain"_s);
    putCatalog({python, sort, plain});
    EditorToolStore store(catalogPath());
    ToolSettingsFixture f(store);
    EXPECT_EQ(f.rowNames(), (QStringList {u"Function"_s, u"Sort lines"_s, u"Plain"_s}));
    EXPECT_EQ(f.details(),
        (QStringList {
            u"Snippet · Python · pydef + Tab"_s, u"Command · All"_s, u"Snippet · All"_s}));
    // One divider belongs to each row, not only to the gaps between rows: three tools give three,
    // and the empty catalog gives none.
    EXPECT_EQ(f.view->findChildren<QWidget *>(u"editorTools.divider"_s).size(), 3);
    for (const QString &name : {u"Function"_s, u"Sort lines"_s, u"Plain"_s}) {
        for (const QString &action : {u"Edit"_s, u"Duplicate"_s, u"Delete"_s}) {
            // The accessible name joins action and tool, such as "Delete Sort lines", while the
            // visible text stays the bare action. That keeps equal-looking buttons in different
            // rows apart.
            QPushButton *button = f.button(action + u' ' + name);
            ASSERT_NE(button, nullptr) << (action + u' ' + name).toStdString();
            EXPECT_EQ(button->text(), action);
        }
    }

    // Rows follow the store, whoever changes it.
    store.remove(sort.id);
    // No events are processed after the removal, so the section must rebuild its rows while
    // remove() is still running.
    EXPECT_EQ(f.rowNames(), (QStringList {u"Function"_s, u"Plain"_s}));
}

TEST_F(EditorToolSettingsTest, ANameWithBidirectionalControlsLoadsAndShowsThemWrittenOut)
{
    const EditorTool disguised
        = settingsTool(EditorToolKind::command, u"Evil\u202Eevil txt.sh\u2066"_s);
    putCatalog({disguised});
    EditorToolStore store(catalogPath());
    ASSERT_EQ(store.tools().size(), 1) << "a stored catalog with such a name still loads";
    EXPECT_EQ(store.tools().first().name, disguised.name);
    ToolSettingsFixture f(store);
    EXPECT_EQ(f.rowNames(), QStringList {u"EvilU+202Eevil txt.shU+2066"_s});
    EXPECT_NE(f.button(u"Delete EvilU+202Eevil txt.shU+2066"_s), nullptr);
}

// A name of 100 characters, with spaces or without, ends in an ellipsis
// inside its row; the section's buttons and every row's buttons stay in view
// at the width the settings give the section.
TEST_F(EditorToolSettingsTest, LongNamesEndInAnEllipsisAndEveryButtonStaysInView)
{
    QString spaced;
    // The word and its space are 9 characters: 11 rounds give 99, so a twelfth runs and makes 108,
    // which is then cut to 100. The cut falls after an "r", so the name does not end in a space.
    while (spaced.size() < 100)
        spaced += u"reformat "_s;
    spaced.truncate(100);
    const QList<EditorTool> tools {
        settingsTool(EditorToolKind::command, spaced, u"fmt"_s),
        settingsTool(EditorToolKind::snippet, QString(100, u'W'), QString(40, u't')),
    };
    putCatalog(tools);
    EditorToolStore store(catalogPath());
    ToolSettingsFixture f(store);
    f.window.resize(560, 500);
    // The resize may reach the window later, so wait for the width before measuring. The pending
    // layout requests are then delivered by hand, since positions read earlier could still belong
    // to the 700-pixel layout.
    ASSERT_TRUE(waitUntil([&] { return f.window.width() == 560 && f.view->isVisible(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect shown = f.window.rect();
    // A widget's own geometry is relative to its parent. Mapping its origin to the window puts all
    // the rectangles into the same coordinates as the window's rect.
    const auto place = [&](const QWidget *widget) {
        return QRect(widget->mapTo(&f.window, QPoint(0, 0)), widget->size());
    };
    EXPECT_EQ(f.window.width(), 560) << "the section made its window wider";
    for (QPushButton *button : f.view->findChildren<QPushButton *>()) {
        if (!button->isVisible())
            continue;
        EXPECT_TRUE(shown.contains(place(button)))
            << button->accessibleName().toStdString() << button->text().toStdString();
    }
    for (const char *kind : {"editorTools.name", "editorTools.detail"}) {
        for (auto *label : f.view->findChildren<ElidedLabel *>(QString::fromLatin1(kind))) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_TRUE(shown.contains(place(label)));
            // shownText() is what gets painted and text() is the whole string. If they differ, the
            // painted text must be a prefix plus one ellipsis, so chopping one character has to
            // leave the start of the full text. A label that fits is only held to the width check.
            const QString drawn = label->shownText();
            EXPECT_LE(label->fontMetrics().horizontalAdvance(drawn), label->contentsRect().width());
            if (drawn != label->text()) {
                EXPECT_TRUE(drawn.endsWith(u'\u2026'));
                EXPECT_TRUE(label->text().startsWith(drawn.chopped(1)));
            }
        }
    }
    EXPECT_NE(f.rowNames().indexOf(spaced), -1);
}

TEST_F(EditorToolSettingsTest, EachWayOfClosingANewOrDuplicatedFormStoresNothing)
{
    const EditorTool source = settingsTool(EditorToolKind::snippet, u"Source"_s, u"src"_s);
    putCatalog({source});
    // The raw bytes are kept rather than the decoded tools, so even a rewrite with equal content
    // but other formatting would be noticed.
    const QByteArray stored = DurableFile::readAll(catalogPath());
    const struct
    {
        const char *open;
        const char *close;
    } cases[] = {
        {"New Snippet", "Cancel"},
        {"New Command", "Cancel"},
        {"Duplicate Source", "Cancel"},
        {"New Snippet", "Escape"},
        {"Duplicate Source", "Escape"},
        {"New Command", "close"},
    };
    // Each case opens a new store and window on the same file. Anything an earlier case had
    // written would therefore also show up in the later ones.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.open) + " then " + c.close);
        EditorToolStore store(catalogPath());
        ToolSettingsFixture f(store);
        click(f.button(QString::fromUtf8(c.open)));
        EditorToolForm *form = f.view->form();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(f.view->editing().has_value());
        EXPECT_TRUE(form->isVisible());
        // Edited, then given up.
        typeIntoField(formField<QLineEdit>(form, u"editorTool.name"_s), u"Changed"_s);
        // The std::string on the right makes this a comparison of text; two plain char pointers
        // would compare addresses.
        if (c.close == std::string("Cancel"))
            click(formField<QPushButton>(form, u"editorTool.cancel"_s));
        else if (c.close == std::string("Escape"))
            pressKeyIn(formField<QLineEdit>(form, u"editorTool.name"_s), Qt::Key_Escape);
        else
            form->close();
        // The section lets go of the form within the closing call itself, so the local form
        // pointer must not be used from here on.
        EXPECT_EQ(f.view->form(), nullptr);
        EXPECT_FALSE(f.view->editing().has_value());
        EXPECT_EQ(store.tools(), QList<EditorTool> {source});
        EXPECT_EQ(DurableFile::readAll(catalogPath()), stored);
        EXPECT_EQ(f.rowNames(), QStringList {u"Source"_s});
    }
}

TEST_F(EditorToolSettingsTest, SavedNewToolIsListedLastAndAnEditedToolKeepsItsRow)
{
    const EditorTool first = settingsTool(EditorToolKind::snippet, u"First"_s);
    const EditorTool second = settingsTool(EditorToolKind::command, u"Second"_s);
    putCatalog({first, second});
    EditorToolStore store(catalogPath());
    ToolSettingsFixture f(store);

    click(f.button(u"New Snippet"_s));
    EditorToolForm *form = f.view->form();
    ASSERT_NE(form, nullptr);
    typeIntoField(formField<QLineEdit>(form, u"editorTool.name"_s), u"Signature"_s);
    typeIntoField(formField<QLineEdit>(form, u"editorTool.trigger"_s), u"sig"_s);
    // Return in the template is a line break, not Save.
    auto *body = formField<QPlainTextEdit>(form, u"editorTool.body"_s);
    body->setPlainText(u"Regards,"_s);
    // setPlainText leaves the cursor at the start, where Return would put the line break before
    // "Regards,". From the end, the break and the inserted text give "Regards,\nAnn$0".
    body->moveCursor(QTextCursor::End);
    pressKeyIn(body, Qt::Key_Return, u"\r"_s);
    EXPECT_EQ(f.view->form(), form);
    body->insertPlainText(u"Ann$0"_s);
    // Return in the name field is Save.
    pressKeyIn(formField<QLineEdit>(form, u"editorTool.name"_s), Qt::Key_Return, u"\r"_s);
    EXPECT_EQ(f.view->form(), nullptr);
    EXPECT_EQ(f.rowNames(), (QStringList {u"First"_s, u"Second"_s, u"Signature"_s}));
    EXPECT_EQ(f.details().last(), u"Snippet · All · sig + Tab"_s);
    EXPECT_EQ(store.tools().last().body, u"Regards,\nAnn$0"_s);
    // Decoding the file again shows that the save reached the disk before the key press returned,
    // not just the store's memory.
    EXPECT_EQ(EditorToolCatalog::read(catalogPath()).tools, store.tools());

    click(f.button(u"Edit Second"_s));
    form = f.view->form();
    ASSERT_NE(form, nullptr);
    // Full equality, id included: the form edits the stored tool itself, unlike a duplicate. That
    // id is what lets the save find row 1 again and keep its position, as checked at the end.
    EXPECT_EQ(form->tool(), second);
    typeIntoField(formField<QLineEdit>(form, u"editorTool.name"_s), u"Second, renamed"_s);
    click(formField<QPushButton>(form, u"editorTool.save"_s));
    EXPECT_EQ(f.view->form(), nullptr);
    EXPECT_EQ(f.rowNames(), (QStringList {u"First"_s, u"Second, renamed"_s, u"Signature"_s}));
    EXPECT_EQ(store.tools()[1].id, second.id);
}

TEST_F(EditorToolSettingsTest, SavingAToolDeletedMeanwhileAddsItAtTheEnd)
{
    const EditorTool first = settingsTool(EditorToolKind::snippet, u"First"_s);
    const EditorTool second = settingsTool(EditorToolKind::snippet, u"Second"_s);
    putCatalog({first, second});
    EditorToolStore store(catalogPath());
    ToolSettingsFixture f(store);
    click(f.button(u"Edit First"_s));
    ASSERT_NE(f.view->form(), nullptr);
    // The form is already open on First and works from its own copy, so the tool can leave the
    // store without closing the form. Saving brings back the same tool, id and all, but at the
    // end, since its old position is gone.
    store.remove(first.id);
    EXPECT_EQ(f.rowNames(), QStringList {u"Second"_s});
    click(formField<QPushButton>(f.view->form(), u"editorTool.save"_s));
    EXPECT_EQ(f.view->form(), nullptr);
    EXPECT_EQ(store.tools(), (QList<EditorTool> {second, first}));
    EXPECT_EQ(f.rowNames(), (QStringList {u"Second"_s, u"First"_s}));
}

TEST_F(EditorToolSettingsTest, ARefusedSaveKeepsTheFormOpenWithEveryEdit)
{
    const EditorTool source = settingsTool(EditorToolKind::snippet, u"Source"_s);
    putCatalog({source});
    EditorToolStore store(catalogPath());
    ToolSettingsFixture f(store);
    click(f.button(u"Duplicate Source"_s));
    EditorToolForm *form = f.view->form();
    ASSERT_NE(form, nullptr);
    auto *name = formField<QLineEdit>(form, u"editorTool.name"_s);
    EXPECT_EQ(name->text(), u"Source copy"_s);
    // One character over the limit of 100, so the name is refused for its length alone.
    typeIntoField(name, QString(101, u'n'));
    auto *language = formField<QComboBox>(form, u"editorTool.language"_s);
    language->setCurrentIndex(language->findText(u"Rust"_s));
    // QComboBox emits activated only when a user picks an item, not for setCurrentIndex, so the
    // test emits it to stand for the user's choice.
    emit language->activated(language->currentIndex());
    click(formField<QPushButton>(form, u"editorTool.save"_s));

    // The same pointer is expected, not merely some open form: a form built anew would have lost
    // the edits checked below.
    ASSERT_EQ(f.view->form(), form);
    EXPECT_TRUE(form->isVisible());
    auto *error = formField<QLabel>(form, u"editorTool.error"_s);
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), u"Give this tool a name of 1–100 characters."_s);
    EXPECT_EQ(name->text(), QString(101, u'n'));
    // tool() gives the form's edited state, so the language choice is held there although the
    // store still has only Source.
    EXPECT_EQ(form->tool().language, u"Rust"_s);
    EXPECT_EQ(store.tools(), QList<EditorTool> {source});
    // The section's own line stays as it was: the form shows its failure.
    EXPECT_EQ(f.shownError(), QString());

    // Shortened, it saves, and the message goes with the form.
    typeIntoField(name, u"Source, in Rust"_s);
    click(formField<QPushButton>(form, u"editorTool.save"_s));
    EXPECT_EQ(f.view->form(), nullptr);
    ASSERT_EQ(store.tools().size(), 2);
    EXPECT_EQ(store.tools().last().name, u"Source, in Rust"_s);
    EXPECT_EQ(store.tools().last().language, u"Rust"_s);
}

TEST_F(EditorToolSettingsTest, ACatalogThatFailedToLoadShowsWhyAndRefusesEverySave)
{
    put(catalogPath(), "{ not a catalog");
    EditorToolStore store(catalogPath());
    // A file that cannot be decoded is reported through error(); the constructor still yields a
    // usable store with an empty list.
    ASSERT_TRUE(store.error().has_value());
    ToolSettingsFixture f(store);
    EXPECT_TRUE(f.rowNames().isEmpty());
    EXPECT_EQ(f.shownError(), *store.error());

    click(f.button(u"New Command"_s));
    EditorToolForm *form = f.view->form();
    ASSERT_NE(form, nullptr);
    typeIntoField(formField<QLineEdit>(form, u"editorTool.name"_s), u"Kept name"_s);
    click(formField<QPushButton>(form, u"editorTool.save"_s));
    // The form opens in spite of the load error, and the refusal comes at Save with the store's
    // own message. The final check on the bytes matters most: saving over an unreadable file would
    // destroy whatever the user could still recover from it.
    ASSERT_EQ(f.view->form(), form);
    EXPECT_EQ(formField<QLabel>(form, u"editorTool.error"_s)->text(), *store.error());
    EXPECT_EQ(formField<QLineEdit>(form, u"editorTool.name"_s)->text(), u"Kept name"_s);
    EXPECT_EQ(DurableFile::readAll(catalogPath()), "{ not a catalog");
}

TEST_F(EditorToolSettingsTest, DeleteIsImmediateAndAFailedDeleteKeepsTheRowAndHidesTheStoresError)
{
    const EditorTool keep = settingsTool(EditorToolKind::snippet, u"Keep"_s);
    const EditorTool gone = settingsTool(EditorToolKind::command, u"Gone"_s);
    putCatalog({keep, gone});
    {
        EditorToolStore store(catalogPath());
        ToolSettingsFixture f(store);
        click(f.button(u"Delete Gone"_s));
        EXPECT_EQ(f.view->form(), nullptr) << "no confirmation";
        EXPECT_EQ(f.rowNames(), QStringList {u"Keep"_s});
        EXPECT_EQ(EditorToolCatalog::read(catalogPath()).tools, QList<EditorTool> {keep});
        EXPECT_EQ(f.shownError(), QString());
    }

    // Only the write call is replaced. It reports a full disk by returning -1 with errno set, so
    // reading the catalog still works and the failure appears when the delete is saved.
    FileSystemCalls full;
    full.write = [](int, const void *, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    EditorToolStore store(catalogPath(), DurableFile(full));
    ToolSettingsFixture f(store);
    click(f.button(u"Delete Keep"_s));
    EXPECT_EQ(f.rowNames(), QStringList {u"Keep"_s});
    ASSERT_TRUE(f.view->error().has_value());
    // Copied now, because the later steps need this first message after the store has gained
    // another error of its own.
    const QString failure = *f.view->error();
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_EQ(f.shownError(), failure);
    EXPECT_EQ(EditorToolCatalog::read(catalogPath()).tools, QList<EditorTool> {keep});

    // The store's own error, when its catalog fails to load anew, stays
    // behind the section's newer one.
    put(catalogPath(), "[]");
    store.useLibrary(m_folder.path());
    ASSERT_TRUE(store.error().has_value());
    // The two messages have to differ, or the next check could not tell which of them the section
    // is showing.
    EXPECT_NE(*store.error(), failure);
    EXPECT_EQ(f.shownError(), failure);
}

TEST_F(EditorToolSettingsTest, TheFormShowsTheFieldsOfItsKind)
{
    // Opened without a path, so this test needs no catalog file.
    EditorToolStore store(std::nullopt);
    ToolSettingsFixture f(store);
    const struct
    {
        const char *button;
        QString heading;
        QString bodyHeading;
        // Stands for the whole difference between the kinds: true expects a trigger field and no
        // input or output lists, false expects the reverse.
        bool trigger;
    } cases[] = {
        {"New Snippet", u"Snippet"_s, u"Template"_s, true},
        {"New Command", u"Command"_s, u"Script"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        click(f.button(QString::fromUtf8(c.button)));
        EditorToolForm *form = f.view->form();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->parentWidget(), &f.window);
        EXPECT_EQ(form->windowModality(), Qt::WindowModal);
        EXPECT_EQ(form->size(), QSize(640, 560));
        QStringList labels;
        for (QLabel *label : form->findChildren<QLabel *>())
            labels.append(label->text());
        EXPECT_TRUE(labels.contains(c.heading));
        EXPECT_TRUE(labels.contains(c.bodyHeading));
        EXPECT_EQ(formField<QLineEdit>(form, u"editorTool.name"_s)->placeholderText(), u"Name"_s);
        EXPECT_EQ(formField<QLineEdit>(form, u"editorTool.trigger"_s) != nullptr, c.trigger);
        EXPECT_EQ(formField<QComboBox>(form, u"editorTool.input"_s) == nullptr, c.trigger);
        EXPECT_EQ(formField<QComboBox>(form, u"editorTool.output"_s) == nullptr, c.trigger);
        auto *language = formField<QComboBox>(form, u"editorTool.language"_s);
        ASSERT_NE(language, nullptr);
        // The 14 entries run from index 0 to 13, so Rust is the last one, and a new tool starts on
        // "All".
        EXPECT_EQ(language->count(), 14);
        EXPECT_EQ(language->currentText(), u"All"_s);
        EXPECT_EQ(language->itemText(13), u"Rust"_s);
        auto *body = formField<QPlainTextEdit>(form, u"editorTool.body"_s);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(
            body->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        EXPECT_GE(body->minimumHeight(), 240);
        if (!c.trigger) {
            auto *input = formField<QComboBox>(form, u"editorTool.input"_s);
            auto *output = formField<QComboBox>(form, u"editorTool.output"_s);
            QStringList inputs;
            for (int i = 0; i < input->count(); ++i)
                inputs.append(input->itemText(i));
            EXPECT_EQ(inputs,
                (QStringList {
                    u"Selection or document"_s, u"Selection"_s, u"Document"_s, u"Nothing"_s}));
            EXPECT_EQ(output->itemText(0), u"Replace input"_s);
            EXPECT_EQ(output->itemText(1), u"New draft"_s);
            // Index 1 is "New draft". The emit is needed for the choice to count as the user's,
            // and tool() must then report newDraft.
            output->setCurrentIndex(1);
            emit output->activated(1);
            EXPECT_EQ(form->tool().output, EditorCommandOutput::newDraft);
        }
        // Closed before the next round, because the section keeps a single form and would not open
        // the next kind over this one.
        click(formField<QPushButton>(form, u"editorTool.cancel"_s));
        EXPECT_EQ(f.view->form(), nullptr);
    }
}

TEST_F(EditorToolSettingsTest, ACommandsStoredTriggerSurvivesAnEdit)
{
    // A command's form has no trigger field, so the save must carry the stored "srt" over;
    // building the tool from the visible fields alone would lose it.
    const EditorTool command = settingsTool(EditorToolKind::command, u"Sort"_s, u"srt"_s);
    putCatalog({command});
    EditorToolStore store(catalogPath());
    ToolSettingsFixture f(store);
    click(f.button(u"Edit Sort"_s));
    ASSERT_NE(f.view->form(), nullptr);
    typeIntoField(formField<QLineEdit>(f.view->form(), u"editorTool.name"_s), u"Sort all"_s);
    click(formField<QPushButton>(f.view->form(), u"editorTool.save"_s));
    ASSERT_EQ(store.tools().size(), 1);
    EXPECT_EQ(store.tools()[0].name, u"Sort all"_s);
    EXPECT_EQ(store.tools()[0].trigger, u"srt"_s);
}

TEST_F(EditorToolSettingsTest, AWindowShowsOneFormAtATime)
{
    EditorToolStore store(std::nullopt);
    ToolSettingsFixture f(store);
    click(f.button(u"New Snippet"_s));
    EditorToolForm *form = f.view->form();
    ASSERT_NE(form, nullptr);
    // Asks the section directly instead of clicking. The request is ignored, not queued: the
    // pointer, the kind being edited and the number of forms under the window all stay as they
    // were.
    f.view->newTool(EditorToolKind::command);
    EXPECT_EQ(f.view->form(), form);
    EXPECT_EQ(f.view->editing()->kind, EditorToolKind::snippet);
    EXPECT_EQ(f.window.findChildren<EditorToolForm *>().size(), 1);
}

} // namespace
