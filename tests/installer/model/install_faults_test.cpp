// Every step of an installation failing in turn, for a fresh install and for
// an update. After each the target holds the new copy or what it held before,
// or the previous copy is preserved in the kept staging folder and the error
// says so; never a mix.
#include "InstallerTestSupport.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

using Kind = FileCall::Kind;

enum class TargetHolds { nothing, oldCopy, newCopy };
// leftBehind means a staging folder is still there though no error named it; previousKept needs
// the error to name it.
enum class StagingLeft { none, previousKept, leftBehind };

struct Outcome
{
    TargetHolds target;
    StagingLeft staging;
    // How the installation ended: "installed", "file error <errno>",
    // "refused staged" / "refused target", or the installer's case.
    QString ending;
};

QString fileFailure(int code)
{
    return QStringLiteral("file error ") + QString::number(code);
}

// One row of the matrix is a call of install(), which turns the result or the exception into an
// Outcome to compare with the table. Other exception types are not caught and fail the test. The
// counters let a fault strike at the second of several like calls.
class FaultMatrixTest : public InstallerFixture
{
public:
    int targetChecks = 0;
    int writableChecks = 0;

    // What the destination holds now, and how `run` ended.
    Outcome install(bool update)
    {
        if (update)
            writeApplication(target, "1");
        // Recorded after the old copy is written and before the installer runs; the later
        // comparisons rest on that order.
        oldTree = treeOf(target);
        Outcome outcome;
        QString kept;
        try {
            installer.install(source, destination);
            outcome.ending = QStringLiteral("installed");
        } catch (const InstallationError &error) {
            // Indexed by the enum's integer value, so the names must keep the order in which the
            // cases are declared.
            const char *names[] = {"rollback", "unsafePath", "unrelatedApp", "invalidSignature",
                "locationUnavailable"};
            outcome.ending = QString::fromLatin1(names[int(error.which())]);
            kept = error.keptFolder();
            EXPECT_FALSE(error.userMessage().contains(destination));
        } catch (const FileError &error) {
            outcome.ending = fileFailure(error.code());
        } catch (const CopyRefused &error) {
            outcome.ending = QStringLiteral("refused ")
                + (error.path == target ? QStringLiteral("target") : QStringLiteral("staged"));
        }

        // Whole trees are compared, so a target with files of both copies matches neither and
        // fails as a mix.
        const auto now = treeOf(target);
        if (!DurableFile::entryExists(target))
            outcome.target = TargetHolds::nothing;
        else if (now == treeOf(source))
            outcome.target = TargetHolds::newCopy;
        else {
            EXPECT_EQ(now, oldTree) << "the target holds a mix";
            outcome.target = TargetHolds::oldCopy;
        }

        const QStringList staging = stagingFolders();
        if (staging.isEmpty()) {
            outcome.staging = StagingLeft::none;
        } else if (!kept.isEmpty()) {
            // The error must name the one staging folder there is, and the old copy must lie
            // complete in its Previous folder.
            EXPECT_EQ(staging, QStringList {QFileInfo(kept).fileName()});
            EXPECT_EQ(treeOf(kept + QStringLiteral("/Previous")), oldTree);
            outcome.staging = StagingLeft::previousKept;
        } else {
            outcome.staging = StagingLeft::leftBehind;
        }
        return outcome;
    }

    QMap<QString, QString> oldTree;
};

struct Fault
{
    const char *step;
    // Arms the fault on the test's file service and verification double.
    std::function<void(FaultMatrixTest &)> arm;
    // Empty when the step does not occur in that kind of installation; the row is then skipped.
    std::optional<Outcome> fresh;
    std::optional<Outcome> update;
};

void failCall(FaultMatrixTest &test, std::function<bool(const FileCall &)> matches, int code)
{
    // Keeps a hook already set and runs it first, so faults can be stacked. The lambda holds
    // copies because it runs after this function has returned. A match is reported as a move
    // whatever its kind; install() reads only the code.
    auto previous = test.files->before;
    test.files->before = [=](const FileCall &call) {
        if (previous)
            previous(call);
        if (matches(call))
            throw FileError(FileError::Operation::move, call.path, code);
    };
}

// The installed copy fails its final check: the target holds build "2".
void refuseNewCopyInPlace(FaultMatrixTest &test)
{
    // The path alone would also refuse the old copy, which is checked at the same place before it
    // is moved aside. The build number limits the refusal to the new one.
    test.verifier->refuse = [&test](const QString &path) {
        return path == test.target && programOf(path).startsWith("vantrel build 2");
    };
}

// The final check fails, and so does each move that `matches`.
std::function<void(FaultMatrixTest &)> afterFinalCheckFailMoves(
    std::function<bool(const FileCall &)> matches)
{
    return [matches](FaultMatrixTest &test) {
        refuseNewCopyInPlace(test);
        failCall(
            test,
            [matches](const FileCall &call) { return call.kind == Kind::move && matches(call); },
            EIO);
    };
}

std::vector<Fault> faults()
{
    const Outcome freshUntouched {TargetHolds::nothing, StagingLeft::none, {}};
    const Outcome oldKept {TargetHolds::oldCopy, StagingLeft::none, {}};
    auto with = [](Outcome outcome, QString ending) {
        outcome.ending = std::move(ending);
        return outcome;
    };
    return {
        {"staging creation",
            [](FaultMatrixTest &test) {
                failCall(
                    test, [](const FileCall &call) { return call.kind == Kind::createFolder; },
                    EACCES);
            },
            with(freshUntouched, fileFailure(EACCES)), with(oldKept, fileFailure(EACCES))},
        {"the copy half-way",
            [](FaultMatrixTest &test) {
                // Part of the tree arrives, then the disk is full.
                test.files->before = [](const FileCall &call) {
                    if (call.kind != Kind::copyTree)
                        return;
                    // Real files are written before the throw, so the installer has a partial tree
                    // to clear away; the row expects no staging folder to remain.
                    ASSERT_TRUE(QDir().mkpath(call.to + QStringLiteral("/bin")));
                    ASSERT_TRUE(QFile::copy(call.path + QStringLiteral("/bin/vantrel"),
                        call.to + QStringLiteral("/bin/vantrel")));
                    throw FileError(
                        FileError::Operation::write, call.to + QStringLiteral("/lib"), ENOSPC);
                };
            },
            with(freshUntouched, fileFailure(ENOSPC)), with(oldKept, fileFailure(ENOSPC))},
        {"the staged check",
            [](FaultMatrixTest &test) {
                test.verifier->refuse
                    = [&test](const QString &path) { return test.isStaged(path); };
            },
            with(freshUntouched, QStringLiteral("refused staged")),
            with(oldKept, QStringLiteral("refused staged"))},
        {"the re-validation of the folder",
            [](FaultMatrixTest &test) {
                test.files->before = [&test](const FileCall &call) {
                    // `&&` leaves the counter alone for other kinds of call. The first writability
                    // check passes, and the folder turns unwritable just before the second is
                    // answered.
                    if (call.kind == Kind::isWritable && ++test.writableChecks == 2)
                        test.files->unwritable.insert(call.path);
                };
            },
            with(freshUntouched, QStringLiteral("locationUnavailable")),
            with(oldKept, QStringLiteral("locationUnavailable"))},
        {"the re-check of the existing copy",
            [](FaultMatrixTest &test) {
                // The old copy's second check, once the new one is staged.
                test.verifier->refuse = [&test](const QString &path) {
                    // The counter moves on only when the old copy is checked at the target. Its
                    // first check passes and the second is refused; a fresh install has no old
                    // copy and so no such row.
                    return path == test.target && programOf(path).startsWith("vantrel build 1")
                        && ++test.targetChecks == 2;
                };
            },
            std::nullopt, with(oldKept, QStringLiteral("refused target"))},
        {"the move aside",
            [](FaultMatrixTest &test) {
                failCall(
                    test,
                    [&test](const FileCall &call) {
                        // The old copy is moved out of the target, so the call is known by its
                        // source. Nothing has moved yet when it fails, and the old copy is still
                        // in place.
                        return call.kind == Kind::move && call.path == test.target;
                    },
                    EXDEV);
            },
            std::nullopt, with(oldKept, fileFailure(EXDEV))},
        {"the move in",
            [](FaultMatrixTest &test) {
                failCall(
                    test,
                    [&test](const FileCall &call) {
                        // The move back of Previous also ends at the target. Leaving it out lets
                        // the rollback succeed, which is why an update ends with the old copy in
                        // place.
                        return call.kind == Kind::move && call.to == test.target
                            && !call.path.endsWith(QStringLiteral("/Previous"));
                    },
                    EIO);
            },
            with(freshUntouched, fileFailure(EIO)), with(oldKept, fileFailure(EIO))},
        {"the final check", refuseNewCopyInPlace,
            with(freshUntouched, QStringLiteral("refused target")),
            with(oldKept, QStringLiteral("refused target"))},
        {"the move to Failed after the final check",
            afterFinalCheckFailMoves(
                [](const FileCall &call) { return call.to.endsWith(QStringLiteral("/Failed")); }),
            with(freshUntouched, QStringLiteral("refused target")),
            with(oldKept, QStringLiteral("refused target"))},
        {"the move back of Previous after the final check",
            afterFinalCheckFailMoves([](const FileCall &call) {
                // With the rollback itself failing, the target stays empty and the old copy
                // survives in Previous, so the error becomes a rollback and no longer the refused
                // check.
                return call.path.endsWith(QStringLiteral("/Previous"));
            }),
            std::nullopt,
            Outcome {TargetHolds::nothing, StagingLeft::previousKept, QStringLiteral("rollback")}},
        {"the move back of Previous after the move in failed",
            [](FaultMatrixTest &test) {
                failCall(
                    test,
                    [](const FileCall &call) {
                        // Matches both moves out of staging: the move in and the move back of
                        // Previous. The move aside starts at the target and passes. A fresh
                        // install has nothing to move back and so ends with the plain file error.
                        return call.kind == Kind::move
                            && call.path.contains(QStringLiteral(".Vantrel-install-"));
                    },
                    EIO);
            },
            with(freshUntouched, fileFailure(EIO)),
            Outcome {TargetHolds::nothing, StagingLeft::previousKept, QStringLiteral("rollback")}},
        {"the staging removal after success",
            [](FaultMatrixTest &test) {
                // By now the new copy has passed its final check, so a failed clean-up does not
                // turn the success into an error; the staging folder is simply left.
                failCall(
                    test, [](const FileCall &call) { return call.kind == Kind::removeTree; },
                    EBUSY);
            },
            Outcome {TargetHolds::newCopy, StagingLeft::leftBehind, QStringLiteral("installed")},
            Outcome {TargetHolds::newCopy, StagingLeft::leftBehind, QStringLiteral("installed")}},
        {"the staging removal after the final check",
            [](FaultMatrixTest &test) {
                // Two failures meet here, and the refusal must be the one reported, not EBUSY from
                // the clean-up.
                refuseNewCopyInPlace(test);
                failCall(
                    test, [](const FileCall &call) { return call.kind == Kind::removeTree; },
                    EBUSY);
            },
            Outcome {
                TargetHolds::nothing, StagingLeft::leftBehind, QStringLiteral("refused target")},
            Outcome {
                TargetHolds::oldCopy, StagingLeft::leftBehind, QStringLiteral("refused target")}},
    };
}

TEST_F(FaultMatrixTest, NoFailureLeavesAMix)
{
    for (const bool update : {false, true}) {
        for (const Fault &fault : faults()) {
            const std::optional<Outcome> &expected = update ? fault.update : fault.fresh;
            if (!expected)
                continue;
            SCOPED_TRACE(std::string(update ? "update, " : "fresh install, ") + fault.step);
            // A fresh destination and fresh doubles for each row.
            DurableFile::removeQuietly(destination);
            makeFolderWithMode(destination, 0755);
            *files = ScriptedFiles();
            *verifier = VerifyDouble();
            // Rows share one fixture object. A count left from an earlier row would make the fault
            // strike at the wrong call or not at all.
            targetChecks = 0;
            writableChecks = 0;
            // Arming comes last because the resets above would wipe it out.
            fault.arm(*this);

            const Outcome outcome = install(update);
            EXPECT_EQ(outcome.ending, expected->ending);
            EXPECT_EQ(int(outcome.target), int(expected->target));
            EXPECT_EQ(int(outcome.staging), int(expected->staging));
        }
    }
}

TEST_F(FaultMatrixTest, WithoutAFaultBothInstallationsSucceed)
{
    // The control run: with no fault armed both kinds must succeed, so the endings in the matrix
    // can be put down to the faults.
    const Outcome fresh = install(false);
    EXPECT_EQ(fresh.ending, QStringLiteral("installed"));
    EXPECT_EQ(int(fresh.target), int(TargetHolds::newCopy));
    // Clears the copy just installed, so that build 1 is laid down in an empty place and the old
    // tree holds no leftovers.
    DurableFile::removeQuietly(target);
    const Outcome update = install(true);
    EXPECT_EQ(update.ending, QStringLiteral("installed"));
    EXPECT_EQ(int(update.target), int(TargetHolds::newCopy));
    EXPECT_EQ(int(update.staging), int(StagingLeft::none));
}

} // namespace
} // namespace vantrel::test
