// One conflict under "Versions to review": its title, its boxes, previews
// that load only while it is open, and its buttons.

#include "sync/ui/SyncPanelFixture.h"

#include "store/SyncDocumentVersion.h"
#include "sync/ui/SyncConflictRow.h"

#include <QLabel>
#include <QTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace vantrel::test {
namespace {

// Checks one conflict row by itself, against the fixture's controller and conflicts built in
// memory. The helpers make a conflict from a kind, an entity, a field and its alternatives, and
// read the row's texts back by object name. Previews load asynchronously, so a test opens the row,
// waits until `previews()` has one entry per alternative, and then compares the texts. The
// document test must also put its content in the store, because its versions hold a hash instead
// of the words.
SyncConflict conflictOf(
    const QString &kind, const QString &entity, const QString &field, QList<SyncAtom> alternatives)
{
    // The first value joins kind and entity, so "document" and "not-a-uuid" give
    // "document:not-a-uuid". The field stays out of it and is passed by itself.
    return SyncConflict {kind + u':' + entity, kind, field, std::move(alternatives)};
}

QList<SyncAtom> twoNames()
{
    return {atomOf(valueOf(QStringLiteral("first")), 1, thisDevice()),
        atomOf(valueOf(QStringLiteral("second")), 1, otherDevice())};
}

// Collects by object name at any depth and ignores visibility, so a hidden widget still counts. An
// empty result means that no label, text edit or push button of that name exists.
QStringList texts(QWidget &root, const char *name)
{
    QStringList result;
    for (QWidget *widget : root.findChildren<QWidget *>(QString::fromLatin1(name))) {
        if (auto *label = qobject_cast<QLabel *>(widget))
            result.append(label->text());
        else if (auto *edit = qobject_cast<QTextEdit *>(widget))
            result.append(edit->toPlainText());
        else if (auto *button = qobject_cast<QPushButton *>(widget))
            result.append(button->text());
    }
    return result;
}

TEST(SyncConflictRow, TitlesNameTheEntityOrItsKindAndTheField)
{
    SyncPanelFixture f;
    const RecoveryDocument document = f.titledDocument(QStringLiteral("Budget"));
    const QUuid session = f.open.registry->ensureActiveSession();
    // This session has no name of its own, so the expected title is read from the library.
    const QString unnamedSession
        = f.open.registry->library().sessions.first().sessionDisplayTitle();
    // A fresh UUID matches nothing in the library, which makes the title fall back to the kind.
    const QString gone = uuidString(QUuid::createUuid());
    struct Case
    {
        const char *name;
        QString kind, entity, field, expected;
    };
    // "revision" is worded as "text versions" and "returnNote" as "return note pin"; the other
    // fields appear as they are. An entity that is no UUID falls back just as an unknown one does.
    const Case cases[] = {
        {"document here", "document", uuidString(document.id), "revision",
            "Budget · text versions"},
        {"document not here", "document", gone, "revision", "Document · text versions"},
        {"unnamed session's note", "session", uuidString(session), "returnNote",
            unnamedSession + " · return note pin"},
        {"session not here", "session", gone, "name", "Session · name"},
        {"workspace not here", "workspace", gone, "name", "Workspace · name"},
        {"view not here", "view", gone, "pinned", "View · pinned"},
        {"window", "window", gone, "name", "Window · name"},
        {"project", "project", gone, "exists", "Project · exists"},
        {"checkpoint", "checkpoint", gone, "name", "Checkpoint · name"},
        {"no UUID", "document", "not-a-uuid", "revision", "Document · text versions"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncConflictRow row(*f.controller, conflictOf(c.kind, c.entity, c.field, twoNames()));
        EXPECT_EQ(row.title(), c.expected);
        EXPECT_EQ(child<QToolButton>(row, "syncConflict.disclosure")->text(), c.expected);
        EXPECT_FALSE(row.isOpen());
    }

    // Names are looked up afresh.
    SyncConflictRow row(
        *f.controller, conflictOf("document", uuidString(document.id), "revision", twoNames()));
    RecoveryDocument retitled = document;
    retitled.title = QStringLiteral("Budget 2026");
    f.open.registry->updateHeader(retitled);
    EXPECT_EQ(child<QToolButton>(row, "syncConflict.disclosure")->text(),
        QStringLiteral("Budget 2026 · text versions"));
}

TEST(SyncConflictRow, PreviewsLoadOnlyOnceOpenAndShowLoadingUntilThen)
{
    SyncPanelFixture f;
    SyncConflictRow row(
        *f.controller, conflictOf("window", uuidString(QUuid::createUuid()), "name", twoNames()));
    // Gives a load started too early time to finish; without it the check for no previews would
    // prove little.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(row.previews().isEmpty()) << "nothing is asked before the row is opened";
    EXPECT_EQ(texts(row, "syncConflict.preview"), (QStringList {"Loading…", "Loading…"}));

    row.setOpen(true);
    ASSERT_TRUE(waitUntil([&] { return row.previews().size() == 2; }));
    EXPECT_EQ(texts(row, "syncConflict.preview"), (QStringList {"first", "second"}));
    EXPECT_EQ(texts(row, "syncConflict.date").size(), 2);
    EXPECT_TRUE(texts(row, "syncConflict.kind").isEmpty());
    EXPECT_EQ(
        texts(row, "syncConflict.keep"), (QStringList {"Keep This Version", "Keep This Version"}));
    EXPECT_TRUE(texts(row, "syncConflict.recover").isEmpty()) << "only for documents";

    // Closed and opened again: the texts held stay while new ones load.
    row.setOpen(false);
    row.setOpen(true);
    // Read without waiting, so "Loading…" would appear here if reopening cleared the texts.
    EXPECT_EQ(texts(row, "syncConflict.preview"), (QStringList {"first", "second"}));
}

TEST(SyncConflictRow, DocumentVersionsSayWhetherTheyWereEditedOrDiscarded)
{
    SyncPanelFixture f;
    SyncDocumentVersion edited;
    edited.revision.createdAt = QDateTime::currentDateTimeUtc();
    // The version carries just the hash, so the words must be in the store before a preview can
    // show them.
    edited.revision.contentHash = f.open.store().transaction(
        [&] { return f.open.store().storeSyncContent(QByteArray("kept words"), {}); });
    // Shares the id and content hash with the edited version; the deleted flag alone changes its
    // label.
    SyncDocumentVersion discarded = edited;
    discarded.document.deleted = true;
    const QString entity = uuidString(edited.document.id);
    SyncConflictRow row(*f.controller,
        conflictOf("document", entity, "revision",
            {atomOf(encodeJsonDocument(edited), 1, thisDevice()),
                atomOf(encodeJsonDocument(discarded), 1, otherDevice()),
                atomOf(std::nullopt, 2, otherDevice()),
                atomOf(QByteArray("not a version"), 3, otherDevice())}));
    // Read before the row opens, so these labels don't depend on previews. The removed and the
    // undecodable alternatives get none, hence two labels for four alternatives.
    EXPECT_EQ(
        texts(row, "syncConflict.kind"), (QStringList {"Edited version", "Discarded version"}));
    EXPECT_EQ(texts(row, "syncConflict.recover").size(), 4);

    row.setOpen(true);
    ASSERT_TRUE(waitUntil([&] { return row.previews().size() == 4; }));
    // An alternative without a value reads "Removed", and bytes that don't decode as a version are
    // shown as text.
    EXPECT_EQ(texts(row, "syncConflict.preview"),
        (QStringList {"kept words", "kept words", "Removed", "not a version"}));
}

TEST(SyncConflictRow, ButtonsAreDisabledDuringACycleAndThePreviewsStayReadable)
{
    SyncPanelFixture f;
    f.startOn();
    SyncConflictRow row(*f.controller,
        conflictOf("document", uuidString(QUuid::createUuid()), "revision", twoNames()));
    row.setOpen(true);
    ASSERT_TRUE(waitUntil([&] { return row.previews().size() == 2; }));
    const QList<QPushButton *> buttons = row.findChildren<QPushButton *>();
    // Two alternatives with a keep and a recover button each make four. The disclosure is a
    // QToolButton and isn't counted.
    ASSERT_EQ(buttons.size(), 4);
    for (QPushButton *button : buttons)
        EXPECT_TRUE(button->isEnabled());

    f.holdACycle();
    for (QPushButton *button : buttons)
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    // A widget counts as disabled when its parent is, so the row can't simply be disabled as a
    // whole.
    for (QTextEdit *preview : row.findChildren<QTextEdit *>()) {
        EXPECT_TRUE(preview->isEnabled());
        EXPECT_TRUE(preview->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    f.endTheCycle();
    for (QPushButton *button : buttons)
        EXPECT_TRUE(button->isEnabled());
}

} // namespace
} // namespace vantrel::test
