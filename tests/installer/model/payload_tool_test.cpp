// The payload tool as a person uses it: a key from openssl, its public key,
// a signed tree, and the check of that tree.
#include "InstallerTestSupport.h"

#include "support/QtPrinting.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

struct ToolRun
{
    int status = -1;
    QString out;
    QString error;
};

ToolRun runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    // The harness's deadline, in case the program hangs.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        run.error = QStringLiteral("did not finish: ") + process.errorString();
        return run;
    }
    run.status = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    run.error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return run;
}

ToolRun runTool(const QStringList &arguments)
{
    return runProgram(QStringLiteral(VANTREL_PAYLOAD_PROGRAM), arguments);
}

class PayloadToolTest : public InstallerFixture
{
protected:
    QString keyFile;

    void SetUp() override
    {
        InstallerFixture::SetUp();
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        ASSERT_FALSE(openssl.isEmpty()) << "openssl is missing";
        keyFile = root + QStringLiteral("/release.pem");
        const ToolRun made = runProgram(openssl,
            {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                QStringLiteral("-out"), keyFile});
        ASSERT_EQ(made.status, 0) << made.error.toStdString();
    }
};

TEST_F(PayloadToolTest, SignsATreeThatItsCheckAcceptsAndNamesAChangedFile)
{
    const ToolRun publicKey
        = runTool({QStringLiteral("public-key"), QStringLiteral("--key"), keyFile});
    ASSERT_EQ(publicKey.status, 0) << publicKey.error.toStdString();
    EXPECT_EQ(publicKey.out.size(), 44) << publicKey.out.toStdString();

    const ToolRun signing = runTool({QStringLiteral("sign"), QStringLiteral("--key"), keyFile,
        QStringLiteral("--version"), QStringLiteral("1.4.0"), source});
    ASSERT_EQ(signing.status, 0) << signing.error.toStdString();
    EXPECT_TRUE(QFile::exists(source + QStringLiteral("/manifest.json")));

    const QStringList check
        = {QStringLiteral("verify"), QStringLiteral("--key"), publicKey.out, source};
    const ToolRun passed = runTool(check);
    EXPECT_EQ(passed.status, 0) << passed.error.toStdString();
    EXPECT_EQ(passed.out, QStringLiteral("ok"));

    // One byte of the program changes.
    QFile program(source + QStringLiteral("/bin/vantrel"));
    ASSERT_TRUE(program.open(QIODevice::ReadWrite));
    ASSERT_TRUE(program.seek(0));
    ASSERT_TRUE(program.putChar('V'));
    program.close();
    const ToolRun failed = runTool(check);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, QString());
    EXPECT_EQ(failed.error, QStringLiteral("bin/vantrel: SHA-256 differs"));
}

TEST_F(PayloadToolTest, RefusesWhatItCannotUseWithAReason)
{
    const QString otherFolder = root + QStringLiteral("/other");
    writeApplication(otherFolder, "2");
    ASSERT_EQ(::symlink("/etc/passwd",
                  QFile::encodeName(otherFolder + QStringLiteral("/bin/passwd")).constData()),
        0);
    struct Refusal
    {
        QStringList arguments;
        int status;
        QString message;
    };
    const std::vector<Refusal> refusals = {
        {{QStringLiteral("sign"), QStringLiteral("--key"), keyFile, QStringLiteral("--version"),
             QStringLiteral("1.x"), source},
            1, QStringLiteral("not dotted numbers")},
        {{QStringLiteral("sign"), QStringLiteral("--key"), keyFile, QStringLiteral("--version"),
             QStringLiteral("1"), otherFolder},
            1, QStringLiteral("bin/passwd: the link's target is absolute")},
        {{QStringLiteral("sign"), QStringLiteral("--key"), root + QStringLiteral("/none.pem"),
             QStringLiteral("--version"), QStringLiteral("1"), source},
            1, QStringLiteral("cannot be read")},
        {{QStringLiteral("verify"), QStringLiteral("--key"), QStringLiteral("c2hvcnQ="), source}, 2,
            QStringLiteral("not the Base64 of a 32-byte public key")},
        {{QStringLiteral("verify"), QStringLiteral("--key"),
             QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="), source},
            1, QStringLiteral("manifest.json: missing")},
        {{QStringLiteral("public-key"), QStringLiteral("--key"), source}, 1,
            QStringLiteral("holds no Ed25519 private key")},
        {{QStringLiteral("sign"), source}, 2, QStringLiteral("usage: vantrel-payload sign")},
        {{QStringLiteral("verify"), QStringLiteral("--key")}, 2,
            QStringLiteral("--key needs a value")},
        {{QStringLiteral("unpack")}, 2, QStringLiteral("unknown command \"unpack\"")},
        {{}, 2, QStringLiteral("no command")},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.arguments.join(u' ').toStdString());
        const ToolRun run = runTool(refusal.arguments);
        EXPECT_EQ(run.status, refusal.status);
        EXPECT_TRUE(run.error.contains(refusal.message)) << run.error.toStdString();
    }
    EXPECT_FALSE(QFile::exists(source + QStringLiteral("/manifest.json")));
    EXPECT_FALSE(QFile::exists(otherFolder + QStringLiteral("/manifest.json")));
}

} // namespace
} // namespace vantrel::test
