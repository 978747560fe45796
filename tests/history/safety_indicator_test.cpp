#include "history/DocumentSafetyPopover.h"
#include "history/DocumentSafetyStatus.h"
#include "history/DocumentSafetyView.h"
#include "history/DocumentWindowState.h"

#include "platform/Sha256.h"
#include "registry/CloudSyncStatus.h"
#include "registry/RecoveryBuffer.h"

#include "support/EventLoopWait.h"
#include "support/WidgetClicks.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <utility>

namespace vantrel::test {
namespace {

using Retention = DocumentRetention;
using Availability = OriginalFileAvailability;
using Cloud = DocumentCloudState;

const QString kPath = QStringLiteral("/home/user/notes.txt");

// A controller whose values the test sets; it records what it was asked.
class FakeCloud : public CloudSyncStatus
{
public:
    Cloud state = Cloud::off;
    bool isEnabled = false;
    bool isRunning = false;
    std::optional<QString> error;
    QList<QDateTime> retryTimes;
    int cycles = 0;
    int refreshes = 0;
    std::function<void()> onRefresh;

    void set(const std::function<void(FakeCloud &)> &change)
    {
        change(*this);
        emit changed();
    }

    Cloud cloudState(const RecoveryBuffer &) const override { return state; }
    bool enabled() const override { return isEnabled; }
    bool running() const override { return isRunning; }
    std::optional<QString> lastError() const override { return error; }
    void setRetryAfter(const QDateTime &time) override { retryTimes.append(time); }
    void runCycleIfDue() override { ++cycles; }
    QCoro::Task<void> refreshDocumentEvidence() override
    {
        ++refreshes;
        if (onRefresh)
            onRefresh();
        co_return;
    }
};

std::shared_ptr<RecoveryBuffer> makeBuffer(bool withFile)
{
    RecoveryDocument record;
    if (withFile) {
        record.externalPath = kPath;
        record.externalDigest = sha256Hex(QStringLiteral("text"));
    }
    return std::make_shared<RecoveryBuffer>(record, QStringLiteral("text"));
}

void setFile(RecoveryBuffer &buffer, bool withFile)
{
    RecoveryDocument record = buffer.record();
    record.externalPath = withFile ? std::optional<QString>(kPath) : std::nullopt;
    buffer.setRecord(record);
}

// A safety button over a buffer and a fake controller, shown.
struct SafetyFixture
{
    std::shared_ptr<RecoveryBuffer> buffer;
    FakeCloud cloud;
    QList<QUuid> historyRequests;
    bool detailsOpenAtHistory = true;
    std::unique_ptr<DocumentSafetyView> view;

    explicit SafetyFixture(bool withFile = false)
        : buffer(makeBuffer(withFile))
    {
        buffer->setRetention(Retention::stored);
        view = std::make_unique<DocumentSafetyView>(buffer, cloud, [this](const QUuid &id) {
            detailsOpenAtHistory = view->details()->isVisible();
            historyRequests.append(id);
        });
        view->show();
    }

    DocumentSafetyPopover *details() const { return view->details(); }
    template <typename T = QWidget> T *part(const char *name) const
    {
        T *found = details()->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    bool shown(const char *name) const { return part(name)->isVisibleTo(details()); }
    QString text(const char *name) const { return part<QLabel>(name)->text(); }
};

// Every row of the button's table, in order of precedence: the first
// matching row wins, a file that is checking or current passes the file rows.
TEST(DocumentSafety, TheButtonShowsTheFirstMatchingState)
{
    struct Case
    {
        const char *name;
        Retention retention;
        bool withFile;
        Availability availability;
        bool matches;
        Cloud cloud;
        DocumentSafetyStatus expected;
    };
    const QString kept = QStringLiteral("Keep open");
    const QList<Case> cases = {
        {"failed storing wins over a changed file and failed sync", Retention::failed, true,
            Availability::changed, false, Cloud::failed, {"Not stored", kept, true}},
        {"failed storing without a file", Retention::failed, false, Availability::checking, true,
            Cloud::off, {"Not stored", kept, true}},
        {"changed file wins over a conflict", Retention::pending, true, Availability::changed, true,
            Cloud::conflict, {"File changed", "Review original", true}},
        {"unavailable file", Retention::stored, true, Availability::unavailable, true,
            Cloud::synced, {"File unavailable", "Text kept here", true}},
        {"no file passes the file rows", Retention::stored, false, Availability::unavailable, false,
            Cloud::off, {"Stored in Vantrel", std::nullopt, false}},
        {"conflict wins over storing", Retention::pending, false, Availability::checking, false,
            Cloud::conflict, {"Sync conflict", "Review versions", true}},
        {"paused wins over storing", Retention::pending, true, Availability::current, true,
            Cloud::paused, {"Sync paused", std::nullopt, true}},
        {"sync failure wins over storing", Retention::pending, false, Availability::checking, false,
            Cloud::failed, {"Sync needs attention", std::nullopt, true}},
        {"a changed file wins over storing", Retention::pending, true, Availability::changed, true,
            Cloud::synced, {"File changed", "Review original", true}},
        {"still storing", Retention::pending, true, Availability::checking, false, Cloud::synced,
            {"Storing…", std::nullopt, false}},
        {"stored, no file, sync off", Retention::stored, false, Availability::checking, false,
            Cloud::off, {"Stored in Vantrel", std::nullopt, false}},
        {"checking file that matches", Retention::stored, true, Availability::checking, true,
            Cloud::excluded, {"File saved", "Sync excluded", false}},
        {"unsaved file changes are no warning", Retention::stored, true, Availability::current,
            false, Cloud::pending, {"Unsaved file changes", "Waiting to sync", false}},
        {"saved and synced", Retention::stored, true, Availability::current, true, Cloud::synced,
            {"File saved", "Sync up to date", false}},
    };
    const std::shared_ptr<RecoveryBuffer> buffer = makeBuffer(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setFile(*buffer, c.withFile);
        buffer->setRetention(c.retention);
        buffer->setOriginalAvailability(c.availability);
        buffer->setFileMatchesSavedVersion(c.matches);
        const DocumentSafetyStatus status = DocumentSafetyStatus::of(*buffer, c.cloud);
        EXPECT_EQ(status.label, c.expected.label);
        EXPECT_EQ(status.detail, c.expected.detail);
        EXPECT_EQ(status.warning, c.expected.warning);
    }
}

// The accessibility label reads the three sentences; the button follows
// every published change of the buffer and the controller.
TEST(DocumentSafety, TheAccessibilityLabelSpellsOutTheThreeStates)
{
    SafetyFixture f(true);
    f.buffer->setOriginalAvailability(Availability::current);
    f.buffer->setFileMatchesSavedVersion(true);
    f.cloud.set([](FakeCloud &c) { c.state = Cloud::synced; });
    EXPECT_EQ(f.view->accessibleName(),
        "Document safety: Stored in Vantrel, File saved, Synced to the sync server");
    EXPECT_EQ(f.view->toolTip(), "Document storage, original file and Sync status");
    EXPECT_EQ(f.view->objectName(), "document.safety");

    f.buffer->setRetention(Retention::failed);
    f.buffer->setOriginalAvailability(Availability::changed);
    f.cloud.set([](FakeCloud &c) { c.state = Cloud::excluded; });
    EXPECT_EQ(f.view->accessibleName(),
        "Document safety: Not stored · keep this window open, Original file changed, "
        "Not included in sync");

    f.buffer->setRetention(Retention::pending);
    setFile(*f.buffer, false);
    f.cloud.set([](FakeCloud &c) { c.state = Cloud::off; });
    EXPECT_EQ(f.view->accessibleName(),
        "Document safety: Storing in Vantrel…, No file · Save to choose a location, Sync off");
    EXPECT_EQ(f.view->text(), "Storing…");
}

// The long form while the width holds it, else the short form; warnings in
// orange, the rest in the secondary colour.
TEST(DocumentSafety, TheButtonFitsItsTextToTheWidthItIsGiven)
{
    SafetyFixture f;
    f.cloud.set([](FakeCloud &c) { c.state = Cloud::synced; });
    const QSize wide = f.view->sizeHint();
    const QSize narrow = f.view->minimumSizeHint();
    ASSERT_LT(narrow.width(), wide.width());
    const QColor secondary = f.view->palette().color(QPalette::PlaceholderText);

    struct Case
    {
        int width;
        QString text;
    };
    for (const Case &c : QList<Case> {{wide.width() + 40, "Stored in Vantrel · Sync up to date"},
             {wide.width(), "Stored in Vantrel · Sync up to date"},
             {wide.width() - 1, "Stored in Vantrel"}, {narrow.width(), "Stored in Vantrel"},
             {wide.width(), "Stored in Vantrel · Sync up to date"}}) {
        SCOPED_TRACE(c.width);
        f.view->resize(c.width, wide.height());
        EXPECT_EQ(f.view->text(), c.text);
        EXPECT_EQ(f.view->palette().color(QPalette::ButtonText), secondary);
    }

    // A larger font or icon measures the forms again.
    const QFont font = f.view->font();
    QFont larger = font;
    larger.setPointSizeF(font.pointSizeF() * 2);
    const QSize icon = f.view->iconSize();
    const QList<std::pair<const char *, std::function<void(bool)>>> enlargements {
        {"font", [&](bool on) { f.view->setFont(on ? larger : font); }},
        {"icon", [&](bool on) { f.view->setIconSize(on ? icon * 3 : icon); }},
    };
    for (const auto &[name, enlarge] : enlargements) {
        SCOPED_TRACE(name);
        enlarge(true);
        EXPECT_GT(f.view->sizeHint().width(), wide.width());
        EXPECT_GT(f.view->minimumSizeHint().width(), narrow.width());
        enlarge(false);
        EXPECT_EQ(f.view->sizeHint(), wide);
    }

    // Without sync the two forms are one.
    f.cloud.set([](FakeCloud &c) { c.state = Cloud::off; });
    EXPECT_EQ(f.view->sizeHint(), f.view->minimumSizeHint());
    f.view->resize(f.view->minimumSizeHint());
    EXPECT_EQ(f.view->text(), "Stored in Vantrel");

    // A warning with a detail switches forms the same way, in orange.
    f.buffer->setRetention(Retention::failed);
    f.view->resize(f.view->sizeHint());
    EXPECT_EQ(f.view->text(), "Not stored · Keep open");
    f.view->resize(f.view->minimumSizeHint());
    EXPECT_EQ(f.view->text(), "Not stored");
    EXPECT_EQ(f.view->palette().color(QPalette::ButtonText), QColor(0xFF, 0x95, 0x00));
    EXPECT_FALSE(f.view->icon().isNull());
}

// Every autosave while typing passes through storing and back. The button
// keeps the room of the state before storing meanwhile, so the controls
// beside it do not move at each store; a warning while storing, or the end
// of storing, give it its own size again.
TEST(DocumentSafety, WhileStoringTheButtonKeepsTheRoomOfTheStateBeforeIt)
{
    SafetyFixture f;
    f.cloud.set([](FakeCloud &c) { c.state = Cloud::synced; });
    struct Step
    {
        Retention retention;
        Cloud cloud;
        QString text;
        const char *room; // the state whose room it keeps, or its own
    };
    const QList<Step> steps {
        {Retention::stored, Cloud::synced, "Stored in Vantrel · Sync up to date", "stored"},
        {Retention::pending, Cloud::synced, "Storing…", "stored"},
        {Retention::stored, Cloud::synced, "Stored in Vantrel · Sync up to date", "stored"},
        {Retention::failed, Cloud::synced, "Not stored · Keep open", "failed"},
        {Retention::pending, Cloud::synced, "Storing…", "failed"},
        {Retention::stored, Cloud::conflict, "Sync conflict · Review versions", "conflict"},
        {Retention::pending, Cloud::conflict, "Sync conflict · Review versions", "conflict"},
    };
    QHash<QString, std::pair<QSize, QSize>> rooms;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.text.toStdString());
        f.cloud.set([&](FakeCloud &c) { c.state = step.cloud; });
        f.buffer->setRetention(step.retention);
        f.view->resize(f.view->sizeHint());
        EXPECT_EQ(f.view->text(), step.text);
        const std::pair<QSize, QSize> room {f.view->sizeHint(), f.view->minimumSizeHint()};
        if (step.retention != Retention::pending)
            rooms.insert(QString::fromLatin1(step.room), room);
        EXPECT_EQ(room, rooms.value(QString::fromLatin1(step.room)));
    }
    ASSERT_NE(rooms.value("stored"), rooms.value("failed"));
}

// Each row of the details appears exactly in the states that call for it,
// and follows published changes while the details are open.
TEST(DocumentSafety, TheDetailsShowTheRowsOfTheState)
{
    SafetyFixture f;
    click(f.view.get());
    ASSERT_TRUE(f.view->detailsShown());
    ASSERT_TRUE(f.details()->isVisible());
    EXPECT_EQ(f.details()->width(), DocumentSafetyPopover::popoverWidth);
    EXPECT_EQ(f.text("safety.title"), "Document Safety");

    // A library document with sync off.
    EXPECT_EQ(f.text("safety.storage.value"), "Stored in Vantrel");
    EXPECT_EQ(f.text("safety.original.value"), "No file · Save to choose a location");
    EXPECT_EQ(f.text("safety.cloud.value"), "Sync off");
    EXPECT_TRUE(f.shown("safety.noFileNote"));
    EXPECT_FALSE(f.shown("safety.path"));
    for (const char *absent :
        {"safety.failedNote", "safety.excludedNote", "safety.syncError", "safety.commandDivider",
            "safety.command.value", "safety.outcome", "safety.notice", "safety.syncNow"}) {
        EXPECT_FALSE(f.shown(absent)) << absent;
    }
    EXPECT_TRUE(f.shown("safety.syncNote"));
    EXPECT_TRUE(f.shown("safety.history"));

    // Storing failed, a file, a notice: shown at once while open.
    f.buffer->setRetention(Retention::failed);
    setFile(*f.buffer, true);
    f.buffer->setOriginalAvailability(Availability::unavailable);
    f.buffer->setNotice(QStringLiteral("<b>Saved</b> with a warning"));
    EXPECT_TRUE(f.shown("safety.failedNote"));
    EXPECT_EQ(f.text("safety.failedNote"),
        "Keep this document open. Retry storing it or save a copy to another location.");
    EXPECT_EQ(f.text("safety.storage.value"), "Not stored · keep this window open");
    EXPECT_EQ(f.text("safety.original.value"), "Original file unavailable");
    EXPECT_FALSE(f.shown("safety.noFileNote"));
    EXPECT_TRUE(f.shown("safety.path"));
    EXPECT_EQ(f.text("safety.path"), kPath);
    EXPECT_TRUE(f.shown("safety.notice"));
    EXPECT_EQ(f.part<QLabel>("safety.notice")->textFormat(), Qt::PlainText);
    EXPECT_EQ(f.text("safety.notice"), "<b>Saved</b> with a warning");

    // A command's output names its command, source, input and outcome.
    RecoveryDocument record = f.buffer->record();
    CommandOrigin origin;
    origin.commandName = QStringLiteral("Sort Lines");
    origin.sourceTitle = QStringLiteral("Groceries");
    origin.input = QStringLiteral("Selection");
    origin.startedAt = QDateTime::currentDateTimeUtc();
    origin.outcome = QStringLiteral("Partial output · exit 1");
    record.commandOrigin = origin;
    f.buffer->setRecord(record);
    f.buffer->setNotice(std::nullopt);
    for (const char *part : {"safety.commandDivider", "safety.command.title", "safety.source.title",
             "safety.started.title", "safety.outcome"}) {
        EXPECT_TRUE(f.shown(part)) << part;
    }
    EXPECT_EQ(f.text("safety.command.value"), "Sort Lines");
    EXPECT_EQ(f.text("safety.source.value"), "Groceries · Selection");
    EXPECT_FALSE(f.text("safety.started.value").isEmpty());
    EXPECT_EQ(f.text("safety.outcome"), "Partial output · exit 1");
    EXPECT_FALSE(f.shown("safety.notice"));

    // Sync: an excluded document; an error only while sync is on; "Sync
    // Now" only while on, greyed out during a cycle.
    f.cloud.set([](FakeCloud &c) {
        c.state = Cloud::excluded;
        c.error = QStringLiteral("The network is offline.");
    });
    EXPECT_TRUE(f.shown("safety.excludedNote"));
    EXPECT_EQ(f.text("safety.cloud.value"), "Not included in sync");
    EXPECT_FALSE(f.shown("safety.syncError"));
    EXPECT_FALSE(f.shown("safety.syncNow"));
    f.cloud.set([](FakeCloud &c) {
        c.isEnabled = true;
        c.isRunning = true;
    });
    EXPECT_TRUE(f.shown("safety.syncError"));
    EXPECT_EQ(f.text("safety.syncError"), "The network is offline.");
    ASSERT_TRUE(f.shown("safety.syncNow"));
    EXPECT_FALSE(f.part<QPushButton>("safety.syncNow")->isEnabled());
    f.cloud.set([](FakeCloud &c) { c.isRunning = false; });
    EXPECT_TRUE(f.part<QPushButton>("safety.syncNow")->isEnabled());

    // With every section shown, each text has the room its wrapped lines need.
    for (const QLabel *label : f.details()->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(f.details()))
            continue;
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << label->objectName().toStdString();
    }
}

// "Sync Now" lifts the back-off and asks for a cycle, the details stay;
// "Document History…" closes them first; the button toggles them.
TEST(DocumentSafety, TheDetailsActionsAndTheirClosing)
{
    SafetyFixture f;
    f.cloud.set([](FakeCloud &c) { c.isEnabled = true; });
    click(f.view.get());
    ASSERT_TRUE(f.details()->isVisible());

    click(f.part<QPushButton>("safety.syncNow"));
    ASSERT_EQ(f.cloud.retryTimes.size(), 1);
    EXPECT_LT(f.cloud.retryTimes.first(), QDateTime::currentDateTimeUtc().addYears(-100));
    EXPECT_EQ(f.cloud.cycles, 1);
    EXPECT_TRUE(f.details()->isVisible());

    EXPECT_TRUE(f.part<QPushButton>("safety.history")->isEnabled());
    click(f.part<QPushButton>("safety.history"));
    ASSERT_EQ(f.historyRequests, QList<QUuid> {f.buffer->id()});
    EXPECT_FALSE(f.detailsOpenAtHistory) << "closed before the history window opens";
    EXPECT_FALSE(f.view->detailsShown());

    click(f.view.get());
    EXPECT_TRUE(f.details()->isVisible());
    click(f.view.get());
    EXPECT_FALSE(f.details()->isVisible());
    EXPECT_FALSE(f.view->detailsShown());

    // Dismissed from outside, the next click opens them again.
    click(f.view.get());
    f.details()->hide();
    EXPECT_FALSE(f.view->detailsShown());
    click(f.view.get());
    EXPECT_TRUE(f.details()->isVisible());
}

// Each opening reads the original file again with a fresh serial, then has
// the controller decide the sync evidence.
TEST(DocumentSafety, OpeningTheDetailsChecksTheOriginalFileAgain)
{
    SafetyFixture f(true);
    auto reads = std::make_shared<std::atomic<int>>(0);
    const QString digest = *f.buffer->record().externalDigest;
    f.buffer->originalDigestReader = [reads, digest](const QString &, const CancellationFlag &) {
        ++*reads;
        return digest;
    };
    int appliedAtRefresh = -1;
    f.cloud.onRefresh = [&] { appliedAtRefresh = f.buffer->originalAppliedSerial; };

    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        const int serial = f.buffer->originalCheckSerial;
        click(f.view.get());
        ASSERT_TRUE(f.view->detailsShown());
        EXPECT_EQ(f.buffer->originalCheckSerial, serial + 1);
        ASSERT_TRUE(waitUntil([&] { return f.cloud.refreshes == opening; }));
        EXPECT_EQ(reads->load(), opening);
        EXPECT_EQ(appliedAtRefresh, serial + 1) << "the evidence follows the file check";
        EXPECT_EQ(f.buffer->originalAvailability(), Availability::current);
        EXPECT_EQ(f.text("safety.original.value"), "File saved");
        click(f.view.get());
    }
}

// The window's edited mark follows the buffer's file changes, and a state
// widget that joins a window later marks it then.
TEST(DocumentSafety, TheWindowStateMarksTheWindowEditedWhileTheFileDiffers)
{
    const std::shared_ptr<RecoveryBuffer> buffer = makeBuffer(true);
    QWidget window;
    window.setWindowTitle(QStringLiteral("notes.txt[*]"));
    auto *inner = new QWidget(&window);
    DocumentWindowState state(buffer, inner);
    window.show();

    struct Case
    {
        const char *name;
        bool withFile;
        Availability availability;
        bool matches;
        bool edited;
    };
    const QList<Case> cases = {
        {"saved", true, Availability::current, true, false},
        {"unsaved changes", true, Availability::current, false, true},
        {"changed file", true, Availability::changed, true, true},
        {"unavailable file", true, Availability::unavailable, true, true},
        {"checking a saved file", true, Availability::checking, true, false},
        {"no file", false, Availability::changed, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setFile(*buffer, c.withFile);
        // A record change alone publishes nothing; the availability does.
        buffer->setOriginalAvailability(Availability::checking);
        buffer->setFileMatchesSavedVersion(c.matches);
        buffer->setOriginalAvailability(c.availability);
        EXPECT_EQ(state.edited(), c.edited);
        EXPECT_EQ(window.isWindowModified(), c.edited);
    }

    // A change that leaves the mark as it is does not set it again: each
    // setting rewrites the window's title on the display, and the retention
    // changes with every autosave while typing.
    struct ModifiedChanges : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::ModifiedChange;
            return false;
        }
    } changes;
    window.installEventFilter(&changes);
    buffer->setRetention(DocumentRetention::pending);
    buffer->setRetention(DocumentRetention::stored);
    buffer->setNotice(QStringLiteral("note"));
    EXPECT_EQ(changes.count, 0);
    setFile(*buffer, true);
    buffer->setOriginalAvailability(Availability::current); // with unsaved changes
    buffer->setRetention(DocumentRetention::pending);
    EXPECT_EQ(changes.count, 1);
    EXPECT_TRUE(window.isWindowModified());
    window.removeEventFilter(&changes);

    // Edited before it has a window: the mark is set when it joins one, also
    // through an ancestor that moves into the window.
    setFile(*buffer, true);
    buffer->setOriginalAvailability(Availability::changed);
    QWidget other;
    other.setWindowTitle(QStringLiteral("other[*]"));
    other.show();
    auto *holder = new QWidget;
    DocumentWindowState late(buffer, holder);
    EXPECT_TRUE(late.edited());
    EXPECT_FALSE(other.isWindowModified());
    holder->setParent(&other);
    holder->show();
    EXPECT_TRUE(other.isWindowModified());

    QWidget third;
    third.setWindowTitle(QStringLiteral("third[*]"));
    DocumentWindowState direct(buffer);
    direct.setParent(&third);
    EXPECT_TRUE(third.isWindowModified());
    direct.setParent(nullptr);
}

} // namespace
} // namespace vantrel::test
