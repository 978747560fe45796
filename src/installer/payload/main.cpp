// vantrel-payload: signs an application folder with the maker's release key,
// checks one the way the installer does, and prints the public key that a
// build is configured with.
//
//   vantrel-payload sign --key PRIVATE.pem --version V FOLDER
//   vantrel-payload verify --key PUBLIC FOLDER
//   vantrel-payload public-key --key PRIVATE.pem

#include "installer/model/InstallationError.h"
#include "installer/model/SetupTrust.h"
#include "installer/payload/PayloadSigner.h"

#include <QCoreApplication>
#include <QMap>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace {

using namespace vantrel;

// Exit status for a malformed command line. It stays apart from the 1 that main returns for a
// failed operation, so a calling script can tell bad usage from a failed sign or verify.
constexpr int usageStatus = 2;

void printLine(std::FILE *stream, const QString &text)
{
    // The temporary byte array lives until the end of the full expression, so the pointer from
    // constData() is still valid while fputs reads it. Splitting this into a stored pointer and a
    // later fputs would leave that pointer dangling.
    std::fputs((text + u'\n').toLocal8Bit().constData(), stream);
}

// Hands back the exit status so that a caller can report the problem and leave in a single return
// statement.
int usage(const QString &problem)
{
    printLine(stderr, QStringLiteral("vantrel-payload: ") + problem);
    printLine(stderr,
        QStringLiteral("usage: vantrel-payload sign --key PRIVATE.pem --version V FOLDER\n"
                       "       vantrel-payload verify --key PUBLIC FOLDER\n"
                       "       vantrel-payload public-key --key PRIVATE.pem"));
    return usageStatus;
}

struct Command
{
    QString name;
    // Keyed by the option name without its dashes. A repeated option replaces the earlier value,
    // so the last one given counts.
    QMap<QString, QString> options;
    QStringList operands;
};

// Reads "--name value" pairs and operands after the command name; nothing
// when an option has no value.
std::optional<Command> parseCommand(const QStringList &arguments, QString &problem)
{
    // Element 0 is the program name, so a command needs at least two elements.
    if (arguments.size() < 2) {
        problem = QStringLiteral("no command");
        return std::nullopt;
    }
    Command command;
    command.name = arguments[1];
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument.startsWith(QStringLiteral("--"))) {
            if (i + 1 >= arguments.size()) {
                problem = argument + QStringLiteral(" needs a value");
                return std::nullopt;
            }
            // The increment consumes the value, so the loop does not meet it again as an operand.
            // The value is taken as it stands, even if it begins with dashes: "--key --version 1
            // app" gives key the value "--version" and leaves "1" and "app" as operands, which
            // hasExactly then refuses for sign.
            command.options.insert(argument.mid(2), arguments[++i]);
        } else {
            command.operands.append(argument);
        }
    }
    return command;
}

// Demands an exact match, so an unknown option is refused just like a missing one. It checks which
// names are present and not their values; an empty value still passes here.
bool hasExactly(const Command &command, const QStringList &options, qsizetype operands)
{
    QStringList given = command.options.keys();
    QStringList wanted = options;
    // Both lists are sorted so that neither the order on the command line nor the order in the
    // caller's list matters.
    given.sort();
    wanted.sort();
    return given == wanted && command.operands.size() == operands;
}

int run(const Command &command)
{
    if (command.name == u"sign") {
        if (!hasExactly(command, {QStringLiteral("key"), QStringLiteral("version")}, 1))
            return usage(QStringLiteral("sign takes --key, --version and one folder"));
        // Failure is reported by exception, which main turns into a message and status 1. The
        // "signed" line is therefore reached when signPayload has returned normally.
        signPayload(PayloadSigningKey::load(command.options.value(QStringLiteral("key"))),
            command.options.value(QStringLiteral("version")), command.operands[0]);
        printLine(stdout, QStringLiteral("signed"));
        return 0;
    }
    if (command.name == u"verify") {
        if (!hasExactly(command, {QStringLiteral("key")}, 1))
            return usage(QStringLiteral("verify takes --key and one folder"));
        const QByteArray key
            = SetupTrust::decodePublicKey(command.options.value(QStringLiteral("key")));
        // An empty array stands for a key that could not be decoded. It is treated as bad usage
        // before a SetupTrust is built from it.
        if (key.isEmpty())
            return usage(QStringLiteral("--key is not the Base64 of a 32-byte public key"));
        SetupTrust(key).verify(command.operands[0]);
        printLine(stdout, QStringLiteral("ok"));
        return 0;
    }
    if (command.name == u"public-key") {
        if (!hasExactly(command, {QStringLiteral("key")}, 0))
            return usage(QStringLiteral("public-key takes --key only"));
        const PayloadSigningKey key
            = PayloadSigningKey::load(command.options.value(QStringLiteral("key")));
        // Base64 text is plain ASCII, so the Latin-1 conversion loses nothing.
        printLine(stdout, QString::fromLatin1(key.publicKey().toBase64()));
        return 0;
    }
    return usage(QStringLiteral("unknown command \"%1\"").arg(command.name));
}

} // namespace

int main(int argc, char **argv)
{
    // QCoreApplication::arguments() needs an existing application object, so this comes before
    // parsing.
    QCoreApplication application(argc, argv);
    QString problem;
    const std::optional<Command> command = parseCommand(application.arguments(), problem);
    if (!command)
        return usage(problem);
    try {
        return run(*command);
    } catch (const InstallationError &error) {
        printLine(stderr, error.detail());
        return 1;
    } catch (const VantrelError &error) {
        printLine(stderr, error.userMessage());
        return 1;
    }
}
