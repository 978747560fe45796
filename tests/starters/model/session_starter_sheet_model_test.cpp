/*
 * Checks the state behind the form for starting a session: a starter, a name, two options, a busy
 * flag and an error. The form does no starting itself; start() passes its values to the `create`
 * callback, and the callback's end or exception decides the final state. Form supplies a callback
 * that records its calls and can wait or fail, so a test can look at the model before, during and
 * after a start. Comparing whole snapshots of the form catches changes to fields that a test is
 * not directly about.
 */
#include "starters/model/SessionStarterSheetModel.h"

#include "records/RecoveryError.h"
#include "registry/TaskCompletion.h"
#include "support/Coroutines.h"
#include "support/QtPrinting.h"

#include <QMap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vantrel {
namespace {

using test::runTask;

// What `create` was called with.
struct StartCall
{
    SessionStarter starter;
    QString name;
    bool note;
    bool todos;
};

// A form whose `create` records each call and ends as the test says: at
// once, with a failure, or when `gate` is finished.
struct Form
{
    QList<StartCall> calls;
    int cancels = 0;
    // Null means success. It must be set before `create` gets past the gate, since it is read only
    // then.
    std::exception_ptr failure;
    // Null lets `create` end without waiting. The gate is read when `create` is called, so a test
    // sets it before start().
    std::shared_ptr<TaskCompletion> gate;
    SessionStarterSheetModel model {
        [this](SessionStarter starter, QString name, bool note, bool todos) -> QCoro::Task<void> {
            // Recorded ahead of any wait, so that a test can count the calls while a start is
            // still suspended.
            calls.append({starter, name, note, todos});
            if (gate)
                co_await TaskCompletion::wait(gate);
            if (failure)
                std::rethrow_exception(failure);
        },
        [this] { ++cancels; }};
};

// Every field and text of the form, so that a case names only what it is about.
QMap<QString, QString> shown(const SessionStarterSheetModel &model)
{
    const auto flag
        = [](bool value) { return value ? QStringLiteral("on") : QStringLiteral("off"); };
    // A missing error becomes "(none)", which keeps it apart from an error whose text is empty.
    return {
        {"starter", model.starter().rawValue()},
        {"name", model.name()},
        {"note", flag(model.note())},
        {"todos", flag(model.todos())},
        {"busy", flag(model.busy())},
        {"error", model.error().value_or(QStringLiteral("(none)"))},
        {"description", model.description()},
        {"templates", model.templateList()},
    };
}

TEST(SessionStarterSheetModel, OpensWithBlankAnEmptyNameAndBothOptionsOff)
{
    Form form;
    // The maps are compared whole, so an extra or missing key fails as well as a wrong value.
    const QMap<QString, QString> expected {
        {"starter", "Blank"},
        {"name", ""},
        {"note", "off"},
        {"todos", "off"},
        {"busy", "off"},
        {"error", "(none)"},
        {"description", "One empty draft. Start writing without choosing a folder."},
        {"templates", "Untitled"},
    };
    EXPECT_EQ(shown(form.model), expected);
}

TEST(SessionStarterSheetModel, EachStarterShowsItsDescriptionAndTemplates)
{
    const struct
    {
        SessionStarter starter;
        const char *description;
        const char *templates;
    } cases[] = {
        {SessionStarter::blank, "One empty draft. Start writing without choosing a folder.",
            "Untitled"},
        {SessionStarter::meeting,
            "Meeting notes, decisions and a follow-up draft. Useful for a team, client or "
            "personal project.",
            "Meeting notes · Decisions · Follow-up draft"},
        {SessionStarter::investigation,
            "Evidence, hypotheses and a working explanation. Keep changing ideas recoverable.",
            "Evidence · Hypotheses · Working explanation"},
        {SessionStarter::writing, "An article draft, source notes and an editorial checklist.",
            "Article draft · Source notes · Editorial checklist"},
    };
    // A starter added to allCases() without a row here fails this check, instead of going
    // untested.
    ASSERT_EQ(std::size(cases), SessionStarter::allCases().size());
    for (const auto &each : cases) {
        SCOPED_TRACE(each.starter.rawValue().toStdString());
        // The texts are asked of the class by starter, without a form. They are read as UTF-8
        // because the template lists contain a "·".
        EXPECT_EQ(SessionStarterSheetModel::description(each.starter),
            QString::fromUtf8(each.description));
        EXPECT_EQ(SessionStarterSheetModel::templateList(each.starter),
            QString::fromUtf8(each.templates));
    }
}

TEST(SessionStarterSheetModel, AChangeOfStarterSetsBothOptionsUntilTheNextChange)
{
    // Each step acts on the form left by the steps before it.
    const struct
    {
        // Investigation turns both options on, and turning the note off leaves off/on. Writing is
        // a change, so it sets both on again. With the View then off, choosing Writing once more
        // is no change and must leave on/off as it is.
        const char *step;
        std::function<void(SessionStarterSheetModel &)> act;
        bool note;
        bool todos;
    } steps[] = {
        {"choose Investigation",
            [](SessionStarterSheetModel &m) { m.setStarter(SessionStarter::investigation); }, true,
            true},
        {"turn the note off", [](SessionStarterSheetModel &m) { m.setNote(false); }, false, true},
        {"choose Writing & publication",
            [](SessionStarterSheetModel &m) { m.setStarter(SessionStarter::writing); }, true, true},
        {"turn the View off", [](SessionStarterSheetModel &m) { m.setTodos(false); }, true, false},
        {"choose the starter already chosen",
            [](SessionStarterSheetModel &m) { m.setStarter(SessionStarter::writing); }, true,
            false},
        {"choose Blank", [](SessionStarterSheetModel &m) { m.setStarter(SessionStarter::blank); },
            false, false},
        {"turn both on with Blank",
            [](SessionStarterSheetModel &m) {
                // Blank turns both options off when it is chosen but does not forbid them: values
                // set afterwards stay on.
                m.setNote(true);
                m.setTodos(true);
            },
            true, true},
        {"choose Meeting & follow-up",
            [](SessionStarterSheetModel &m) { m.setStarter(SessionStarter::meeting); }, true, true},
    };
    // One form serves the whole table, so moving or removing a step alters what the later rows
    // should expect.
    Form form;
    for (const auto &each : steps) {
        SCOPED_TRACE(each.step);
        each.act(form.model);
        EXPECT_EQ(form.model.note(), each.note);
        EXPECT_EQ(form.model.todos(), each.todos);
    }
    EXPECT_TRUE(form.calls.isEmpty());
}

TEST(SessionStarterSheetModel, StartPassesTheValuesAsTheyStand)
{
    const struct
    {
        const char *name;
        SessionStarter starter;
        QString typed;
        bool note;
        bool todos;
    } cases[] = {
        {"spaces only are passed as typed", SessionStarter::blank, QStringLiteral("   "), false,
            false},
        {"the untrimmed name and both options", SessionStarter::writing,
            QStringLiteral("  Launch "), true, true},
        {"one option turned off", SessionStarter::investigation, QStringLiteral("Crash"), true,
            false},
        {"an empty name", SessionStarter::meeting, QString(), false, true},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        Form form;
        form.model.setStarter(each.starter);
        form.model.setName(each.typed);
        form.model.setNote(each.note);
        form.model.setTodos(each.todos);
        runTask(form.model.start());
        // An assertion that stops the test, since the lines below index the first call.
        ASSERT_EQ(form.calls.size(), 1);
        EXPECT_EQ(form.calls[0].starter, each.starter);
        EXPECT_EQ(form.calls[0].name, each.typed);
        EXPECT_EQ(form.calls[0].note, each.note);
        EXPECT_EQ(form.calls[0].todos, each.todos);
        EXPECT_FALSE(form.model.busy());
        EXPECT_FALSE(form.model.error());
    }
}

TEST(SessionStarterSheetModel, AStartWhileOneRunsDoesNothing)
{
    Form form;
    form.gate = std::make_shared<TaskCompletion>();
    form.model.setStarter(SessionStarter::writing);
    // start() runs as far as the gate before it returns, so busy and the recorded call can be
    // checked without running an event loop.
    QCoro::Task<void> first = form.model.start();
    EXPECT_TRUE(form.model.busy());
    // This start ends although the gate is unfinished, so it did not join the wait of the first
    // one. It must not clear busy either.
    runTask(form.model.start());
    EXPECT_EQ(form.calls.size(), 1);
    EXPECT_TRUE(form.model.busy());

    form.gate->finish();
    // Finishing the gate lets the first start go on; running its task to the end makes sure that
    // the model has done its last step before busy is checked.
    runTask(std::move(first));
    EXPECT_FALSE(form.model.busy());
    EXPECT_EQ(form.calls.size(), 1);
}

TEST(SessionStarterSheetModel, AFailureKeepsEveryInputAndTheNextStartClearsItFirst)
{
    Form form;
    form.model.setStarter(SessionStarter::investigation);
    form.model.setName(QStringLiteral("  Crash  "));
    // Investigation had turned this on. The differing value would expose a failed start that put
    // the starter's own options back.
    form.model.setTodos(false);
    form.failure = std::make_exception_ptr(RecoveryError::missingContent());
    const QMap<QString, QString> before = shown(form.model);
    runTask(form.model.start());

    // Only the error may differ from the snapshot, so the untrimmed name, the options and a
    // cleared busy flag are all checked at once.
    QMap<QString, QString> expected = before;
    expected["error"] = QStringLiteral(
        "The recovery content is missing or damaged. The library has not been reset.");
    EXPECT_EQ(shown(form.model), expected);

    // The next start clears the message before `create` runs, and it stays
    // clear while the start runs.
    form.failure = nullptr;
    form.gate = std::make_shared<TaskCompletion>();
    // The starting text tells three outcomes apart: it stays if busyChanged is not emitted, the
    // old message appears if the error is cleared too late, and nullopt means it was cleared
    // before the signal.
    std::optional<QString> errorWhenCalled = QStringLiteral("(not called)");
    QObject::connect(&form.model, &SessionStarterSheetModel::busyChanged, &form.model,
        [&] { errorWhenCalled = form.model.error(); });
    QCoro::Task<void> again = form.model.start();
    // Checked while the gate still holds the start, because the change of busy at its end would
    // overwrite the captured value.
    EXPECT_EQ(errorWhenCalled, std::nullopt);
    EXPECT_TRUE(form.model.busy());
    form.gate->finish();
    runTask(std::move(again));
    // The first snapshot had no error, so equality shows that the message is gone and that a
    // successful start leaves the inputs alone too.
    EXPECT_EQ(shown(form.model), before);
    ASSERT_EQ(form.calls.size(), 2);
    EXPECT_EQ(form.calls[1].name, QStringLiteral("  Crash  "));
    EXPECT_FALSE(form.calls[1].todos);
}

TEST(SessionStarterSheetModel, CancelCallsTheCallbackAndChangesNothing)
{
    Form form;
    form.model.setName(QStringLiteral("kept"));
    const QMap<QString, QString> before = shown(form.model);
    form.model.cancel();
    EXPECT_EQ(form.cancels, 1);
    EXPECT_EQ(shown(form.model), before);
    // Cancelling goes to its own callback and must not reach `create`.
    EXPECT_TRUE(form.calls.isEmpty());
}

} // namespace
} // namespace vantrel
