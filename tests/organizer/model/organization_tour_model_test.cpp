/*
 * Runs short action scripts on an organization tour model and compares what the model then reports
 * with what a case expects. tourState turns a model into text keyed by name, freshPractice and
 * with build expected entries, and a loop compares just the entries a case names. Two smaller
 * tests check the mapping from raw numbers to steps and the change signals. Many cases depend on
 * the order of their calls, because the copy is made on leaving the first page and a container
 * change reopens the investigation example.
 */
#include "organizer/model/OrganizationTourModel.h"

#include "support/QtPrinting.h"

#include <QMap>

#include <gtest/gtest.h>

#include <functional>

namespace vantrel {
namespace {

using Step = OrganizationTourModel::Step;

// Every field and derived value of a model as text, so a case names only the
// entries it is about.
QMap<QString, QString> tourState(const OrganizationTourModel &model)
{
    const auto flag
        = [](bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); };
    // An absent copy becomes the literal (absent), which keeps it apart from a copy that is
    // present but empty. Lists are joined with a comma and a space, so a case checks their order
    // as well as their content.
    return {
        {"step", QString::number(int(model.step()))},
        {"entryStep", QString::number(int(model.entryStep()))},
        {"text", model.text()},
        {"copy", model.copy() ? *model.copy() : QStringLiteral("(absent)")},
        {"sessionClosed", flag(model.sessionClosed())},
        {"focus", model.focus()},
        {"writingIncludesB", flag(model.writingIncludesB())},
        {"query", model.query()},
        {"investigationNotes", model.investigationNotes()},
        {"investigationClosed", flag(model.investigationClosed())},
        {"investigationContainer", model.investigationContainer()},
        {"investigationOverlaps", flag(model.investigationOverlaps())},
        {"investigationInstructionsExpanded", flag(model.investigationInstructionsExpanded())},
        {"canAdvance", flag(model.canAdvance())},
        {"exampleWindows", model.exampleWindows().join(QStringLiteral(", "))},
        {"investigationWindows", model.investigationWindows().join(QStringLiteral(", "))},
        {"liveMatches", model.liveMatches().join(QStringLiteral(", "))},
    };
}

// Namespace-scope objects in one source file are initialized in the order of their definitions, so
// both strings must stay above freshPractice, which copies them.
const QString sample = OrganizationTourModel::initialText();
const QString notes = OrganizationTourModel::initialInvestigationNotes();

// The practice state of a fresh tour, step and copy aside.
const QMap<QString, QString> freshPractice {
    {"text", sample},
    {"sessionClosed", "no"},
    {"focus", "All windows"},
    {"writingIncludesB", "no"},
    {"query", "TODO"},
    {"investigationNotes", notes},
    {"investigationClosed", "no"},
    {"investigationContainer", "Workspace"},
    {"investigationOverlaps", "yes"},
    {"investigationInstructionsExpanded", "no"},
};

// The base is taken by value, so freshPractice itself stays unchanged from case to case.
QMap<QString, QString> with(QMap<QString, QString> base, const QMap<QString, QString> &more)
{
    // Inserting a whole map replaces the value of a key that is already there, so an entry in more
    // wins over the same entry in base.
    base.insert(more);
    return base;
}

// Starts a tour on the last page without a call to next, so no copy has been made. The entry step
// is where startOver returns to, so it has to be set along with the current step.
void enterInvestigation(OrganizationTourModel &model)
{
    model.setStep(Step::investigation);
    model.setEntryStep(Step::investigation);
}

TEST(OrganizationTourModel, ActsOnEveryCase)
{
    struct Case
    {
        const char *title;
        std::function<void(OrganizationTourModel &)> act;
        QMap<QString, QString> expected;
    };
    const QString e = QStringLiteral("e");
    // Two UTF-16 units, a plain e and the combining acute accent, that form one visible character.
    // It shows whether the length cap counts units or characters.
    const QString eAcute = QStringLiteral("e\u0301");
    const Case cases[] = {
        {"a new model", [](OrganizationTourModel &) {},
            with(freshPractice,
                {{"step", "0"}, {"entryStep", "0"}, {"copy", "(absent)"}, {"canAdvance", "yes"},
                    {"exampleWindows", "A, B, Copy"},
                    {"investigationWindows", "Gateway log, Investigation notes"},
                    {"liveMatches", "Market notes"}})},
        {"next from the first page makes the copy", [](OrganizationTourModel &m) { m.next(); },
            {{"step", "1"}, {"copy", sample}, {"liveMatches", "Market notes, Separate copy"}}},
        {"the copy is independent of the shared text",
            [](OrganizationTourModel &m) {
                m.next();
                m.setText(QStringLiteral("Market notes\n"));
            },
            {{"text", "Market notes\n"}, {"copy", sample}, {"liveMatches", "Separate copy"}}},
        {"an edited copy no longer holding the query leaves the View",
            [](OrganizationTourModel &m) {
                m.next();
                m.setCopy(QStringLiteral("done"));
            },
            {{"copy", "done"}, {"liveMatches", "Market notes"}}},
        {"back, an edit and next keep the earlier copy",
            [](OrganizationTourModel &m) {
                // The first next stores the sample as the copy, and back leaves it in place. The
                // second next finds a copy already there and does not replace it with the changed
                // text.
                m.next();
                m.back();
                m.setText(QStringLiteral("changed"));
                m.next();
            },
            {{"step", "1"}, {"text", "changed"}, {"copy", sample}}},
        {"a closed example session blocks next",
            [](OrganizationTourModel &m) {
                // Two presses reach step 2, where a closed session turns canAdvance off. The third
                // press therefore leaves the step at 2.
                m.next();
                m.next();
                m.setSessionClosed(true);
                m.next();
            },
            {{"step", "2"}, {"canAdvance", "no"}, {"exampleWindows", ""}}},
        {"a closed example session does not block back",
            [](OrganizationTourModel &m) {
                m.next();
                m.next();
                // The session is closed on step 2 and never reopened, yet after back canAdvance is
                // yes again on step 1.
                m.setSessionClosed(true);
                m.back();
            },
            {{"step", "1"}, {"canAdvance", "yes"}}},
        {"the last page goes no further",
            [](OrganizationTourModel &m) {
                // Five presses go from step 0 to step 5; the other three must change nothing.
                for (int press = 0; press < 8; ++press)
                    m.next();
            },
            {{"step", "5"}, {"canAdvance", "no"}}},
        {"back on the first page stays", [](OrganizationTourModel &m) { m.back(); },
            {{"step", "0"}, {"copy", "(absent)"}}},
        {"a blank query matches nothing",
            [](OrganizationTourModel &m) { m.setQuery(QStringLiteral(" \n\t ")); },
            {{"query", " \n\t "}, {"liveMatches", ""}}},
        {"a lower-case query matches the sample's TODO",
            [](OrganizationTourModel &m) { m.setQuery(QStringLiteral("  todo\n")); },
            {{"liveMatches", "Market notes"}}},
        {"a query is not folded beyond case",
            [](OrganizationTourModel &m) {
                // Ignoring case makes C and c equal, but é and e remain different letters, so cafe
                // is not found in Café.
                m.setText(QStringLiteral("Café"));
                m.setQuery(QStringLiteral("cafe"));
            },
            {{"liveMatches", ""}}},
        {"a query of 81 characters keeps 80",
            [](OrganizationTourModel &m) { m.setQuery(QString(81, QLatin1Char('q'))); },
            {{"query", QString(80, QLatin1Char('q'))}}},
        {"Writing without B",
            [](OrganizationTourModel &m) { m.setFocus(QStringLiteral("Writing")); },
            {{"exampleWindows", "A, Copy"}}},
        {"Writing with B",
            [](OrganizationTourModel &m) {
                // Writing alone lists A and Copy. The flag puts B between them, so the window
                // order stays A, B, Copy.
                m.setFocus(QStringLiteral("Writing"));
                m.setWritingIncludesB(true);
            },
            {{"exampleWindows", "A, B, Copy"}}},
        {"Research ignores the B link",
            [](OrganizationTourModel &m) {
                m.setFocus(QStringLiteral("Research"));
                m.setWritingIncludesB(true);
            },
            {{"exampleWindows", "A, B"}}},
        {"Show all after a focus",
            [](OrganizationTourModel &m) {
                m.setFocus(QStringLiteral("Research"));
                m.setFocus(OrganizationTourModel::allWindows());
            },
            {{"exampleWindows", "A, B, Copy"}}},
        {"a closed session hides every window whatever the focus",
            [](OrganizationTourModel &m) {
                // The closed session takes precedence: Research alone would list A and B, but the
                // list is empty and joins to an empty string.
                m.setFocus(QStringLiteral("Research"));
                m.setSessionClosed(true);
            },
            {{"exampleWindows", ""}}},
        {"a workspace put aside that overlaps keeps the log",
            [](OrganizationTourModel &m) { m.setInvestigationClosed(true); },
            {{"investigationWindows", "Gateway log"}}},
        {"a workspace put aside without overlap hides both",
            [](OrganizationTourModel &m) {
                // Overlap is on in a fresh tour and would keep Gateway log visible, so it is
                // turned off for this case.
                m.setInvestigationOverlaps(false);
                m.setInvestigationClosed(true);
            },
            {{"investigationWindows", ""}}},
        {"a session put aside hides both, overlap or not",
            [](OrganizationTourModel &m) {
                // The container has to be chosen before closing, since changing it afterwards
                // would reopen the example. With Session the overlap flag stays yes but no longer
                // keeps Gateway log.
                m.setInvestigationContainer(QStringLiteral("Session"));
                m.setInvestigationClosed(true);
            },
            {{"investigationWindows", ""}, {"investigationOverlaps", "yes"}}},
        {"a change of container reopens the example",
            [](OrganizationTourModel &m) {
                // Closing comes first so that the container change has something to undo. The
                // edited notes survive that change, and both windows are listed again.
                m.setInvestigationClosed(true);
                m.setInvestigationNotes(QStringLiteral("kept"));
                m.setInvestigationContainer(QStringLiteral("Session"));
            },
            {{"investigationClosed", "no"}, {"investigationContainer", "Session"},
                {"investigationNotes", "kept"},
                {"investigationWindows", "Gateway log, Investigation notes"}}},
        {"entering at the investigation page, then back to the copy page",
            [](OrganizationTourModel &m) {
                // Four presses of back go from step 5 to step 1. Arriving at the copy page from
                // behind makes no copy, unlike next from step 0, so only Market notes matches.
                enterInvestigation(m);
                for (int press = 0; press < 4; ++press)
                    m.back();
            },
            {{"step", "1"}, {"copy", "(absent)"}, {"liveMatches", "Market notes"}}},
        {"typing into an absent copy stores it",
            [](OrganizationTourModel &m) {
                enterInvestigation(m);
                m.setStep(Step::copy);
                m.setCopy(QStringLiteral("todo list"));
            },
            {{"copy", "todo list"}, {"liveMatches", "Market notes, Separate copy"}}},
        {"start over from the investigation entry",
            [](OrganizationTourModel &m) {
                // After enterInvestigation, back moves to step 4 but leaves the entry step at 5,
                // which is why startOver ends on step 5 and not on step 0. The query, both flags
                // and the typed copy must return to their fresh values, the copy to absent.
                enterInvestigation(m);
                m.back();
                m.setQuery(QStringLiteral("x"));
                m.setInvestigationClosed(true);
                m.setInvestigationInstructionsExpanded(true);
                m.setStep(Step::copy);
                m.setCopy(QStringLiteral("typed"));
                m.startOver();
            },
            with(freshPractice, {{"step", "5"}, {"entryStep", "5"}, {"copy", "(absent)"}})},
        {"start over from the normal entry",
            [](OrganizationTourModel &m) {
                // Two presses make a copy and reach step 2 while the entry step stays 0. startOver
                // has to drop that copy as well as undo the edits and the closed session.
                m.next();
                m.next();
                m.setSessionClosed(true);
                m.setFocus(QStringLiteral("Writing"));
                m.setText(QStringLiteral("edited"));
                m.startOver();
            },
            with(freshPractice, {{"step", "0"}, {"entryStep", "0"}, {"copy", "(absent)"}})},
        {"4097 characters keep 4096",
            [](OrganizationTourModel &m) { m.setText(QString(4097, QLatin1Char('x'))); },
            {{"text", QString(4096, QLatin1Char('x'))}}},
        {"a composed character at the cut stays whole",
            [eAcute](OrganizationTourModel &m) {
                // The input has 4095 + 2 + 2 = 4099 UTF-16 units but 4097 visible characters. The
                // cap keeps 4096 characters, so the first accented e survives with both its units
                // and the second is dropped. Cutting at 4096 units would part the accent from its
                // letter.
                m.setInvestigationNotes(QString(4095, QLatin1Char('x')) + eAcute + eAcute);
            },
            {{"investigationNotes", QString(4095, QLatin1Char('x')) + eAcute}}},
        {"a copy of exactly 4096 characters is kept whole",
            [e](OrganizationTourModel &m) { m.setCopy(e.repeated(4096)); },
            {{"copy", e.repeated(4096)}}},
    };
    for (const Case &c : cases) {
        // A new model per case keeps one script's edits out of the next.
        OrganizationTourModel model;
        c.act(model);
        const QMap<QString, QString> state = tourState(model);
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it) {
            // QMap::value returns an empty string for an unknown key, so a misspelt key that
            // expects an empty value would pass unnoticed. The assertion ends the whole test in
            // that case.
            ASSERT_TRUE(state.contains(it.key())) << it.key().toStdString();
            EXPECT_EQ(state.value(it.key()), it.value())
                << c.title << ": " << it.key().toStdString();
        }
    }
}

TEST(OrganizationTourModel, SamplesAndSteps)
{
    // Sizes are counted in UTF-8 bytes, so an edit that changes the length of either sample has to
    // update the number here.
    EXPECT_EQ(OrganizationTourModel::initialText().toUtf8().size(), 79);
    EXPECT_EQ(OrganizationTourModel::initialInvestigationNotes().toUtf8().size(), 125);
    // The raw number of a step is also its position in allSteps. Numbers on either side of 0 to 5
    // give no step.
    for (int raw = 0; raw < 6; ++raw) {
        EXPECT_EQ(OrganizationTourModel::step(raw), OrganizationTourModel::allSteps[size_t(raw)]);
    }
    EXPECT_EQ(OrganizationTourModel::step(5), Step::investigation);
    EXPECT_FALSE(OrganizationTourModel::step(-1));
    EXPECT_FALSE(OrganizationTourModel::step(6));
}

TEST(OrganizationTourModel, SignalsOnlyRealChanges)
{
    OrganizationTourModel model;
    int steps = 0;
    int texts = 0;
    int copies = 0;
    QObject::connect(&model, &OrganizationTourModel::stepChanged, [&] { ++steps; });
    QObject::connect(&model, &OrganizationTourModel::textChanged, [&] { ++texts; });
    QObject::connect(&model, &OrganizationTourModel::copyChanged, [&] { ++copies; });
    model.back();
    model.setText(OrganizationTourModel::initialText());
    // The cap cuts to the text already held: no change.
    model.setText(OrganizationTourModel::initialText());
    // No counter can go below zero, so a zero sum means that each is zero. It covers back on the
    // first page and writing the text already held.
    EXPECT_EQ(steps + texts + copies, 0);
    // Leaving the first page changes two things, the step and the copy, and each is signalled
    // once.
    model.next();
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(copies, 1);
    // Both strings are cut to the same 4096 letters. The first write replaces the sample and
    // signals; the second is equal once cut and stays silent.
    model.setText(QString(5000, QLatin1Char('y')));
    model.setText(QString(4200, QLatin1Char('y')));
    EXPECT_EQ(texts, 1);
}

} // namespace
} // namespace vantrel
