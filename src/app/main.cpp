// The vantrel program: one per user and library. A second start hands its
// file arguments to the running program and ends.
#include "app/RecoveryApplicationDelegate.h"

#include "platform/AllocatorTuning.h"
#include "platform/UnixSignalWatcher.h"
#include "platform/shell/SingleInstance.h"
#include "store/RecoveryConfiguration.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSessionManager>

#include <cstdio>

int main(int argc, char **argv)
{
    using namespace vantrel;
    tuneAllocatorForLargeTexts();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION_STRING));
    QApplication::setDesktopFileName(QStringLiteral("vantrel"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vantrel, the editor that keeps your text."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Files to open."));
    parser.process(application);
    QStringList files;
    for (const QString &argument : parser.positionalArguments())
        files.append(QFileInfo(argument).absoluteFilePath());

    const RecoveryConfiguration configuration = RecoveryConfiguration::defaultConfiguration();
    SingleInstance instance(configuration.root);
    if (instance.sendToRunning(files))
        return 0;
    if (!instance.listen()) {
        std::fprintf(stderr, "vantrel: another start cannot reach this one: %s\n",
            qUtf8Printable(instance.errorString()));
    }

    RecoveryApplicationDelegate delegate;
    delegate.configurationOverride = configuration;
    UnixSignalWatcher termination;
    QObject::connect(&termination, &UnixSignalWatcher::terminationRequested, &delegate,
        [&delegate] { delegate.requestTermination(); });
    // Logging out: store everything while the session manager waits.
    QObject::connect(
        &application, &QGuiApplication::commitDataRequest, &delegate,
        [&delegate](QSessionManager &) { delegate.finishBeforeExit(); }, Qt::DirectConnection);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
        [&delegate] { delegate.finishBeforeExit(); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate,
        [&delegate](const QStringList &paths) { delegate.handleActivation(paths); });
    delegate.applicationDidFinishLaunching();
    if (!files.isEmpty())
        delegate.handleActivation(files);
    application.exec();
    return 0;
}
