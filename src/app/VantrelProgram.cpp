#include "app/VantrelProgram.h"

#include "app/RecoveryApplicationDelegate.h"
#include "app/VantrelServices.h"

#include "platform/AppInfo.h"
#include "platform/UnixSignalWatcher.h"
#include "platform/shell/SingleInstance.h"
#include "platform/widgets/KeyWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QLabel>
#include <QSessionManager>

#include <cstdio>

namespace vantrel {

namespace {

// Tool tips wrap at a readable width: a long explanation shows as a few
// lines rather than as one line across the screen.
class ToolTipWrapping : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() == QEvent::Show || event->type() == QEvent::Resize)
            && watched->inherits("QTipLabel")) {
            auto *tip = static_cast<QLabel *>(watched);
            const int readable = tip->fontMetrics().averageCharWidth() * readableCharacters;
            if (!tip->wordWrap() && tip->width() > readable) {
                tip->setWordWrap(true);
                tip->resize(readable, tip->heightForWidth(readable));
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int readableCharacters = 64;
};

} // namespace

void VantrelProgram::describeApplication()
{
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION_STRING));
    QApplication::setDesktopFileName(QStringLiteral("vantrel"));
    static ToolTipWrapping *wrapping = nullptr;
    if (!wrapping) {
        wrapping = new ToolTipWrapping(qApp);
        qApp->installEventFilter(wrapping);
    }
    followKeyboardWindow();
}

QStringList VantrelProgram::fileArguments(const QApplication &application)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vantrel, the editor that keeps your text."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Files to open."));
    parser.process(application);
    QStringList files;
    for (const QString &argument : parser.positionalArguments())
        files.append(QFileInfo(argument).absoluteFilePath());
    return files;
}

VantrelProgram::VantrelProgram(RecoveryConfiguration configuration)
    // A program under test reaches only the sync server its test names.
    : m_services(std::make_unique<VantrelServices>(
        isTestHost() ? SyncServiceFiles::namedOnly : SyncServiceFiles::any))
    , m_configuration(std::move(configuration))
    , m_instance(std::make_unique<SingleInstance>(m_configuration.root))
    , m_delegate(std::make_unique<RecoveryApplicationDelegate>(*m_services))
{
    m_delegate->configurationOverride = m_configuration;
}

VantrelProgram::~VantrelProgram()
{
    // An installed update's new copy starts once this program has stopped
    // listening for second starts and let its library go: earlier, it would
    // hand itself to this one, or find the library still locked.
    const QString next = m_delegate->programAfterQuit();
    const std::function<bool(const QString &)> start = m_delegate->startProgram;
    // The delegate's windows and tasks go before the listener that feeds it.
    m_termination.reset();
    m_delegate.reset();
    m_instance.reset();
    // A task queued just before the end may still hold the library: the
    // quit and the restart both end only once it is done.
    m_services->waitForLibraryWork();
    if (next.isEmpty())
        return;
    if (!start(next))
        std::fprintf(
            stderr, "vantrel: the new version could not be started: %s\n", qUtf8Printable(next));
}

std::optional<int> VantrelProgram::handOffToRunningProgram(const QStringList &files)
{
    switch (m_instance->handOff(files)) {
    case SingleInstance::HandOff::delivered:
        return 0;
    case SingleInstance::HandOff::notAnswering:
        std::fprintf(stderr, "vantrel: Vantrel is running on this library but does not answer\n");
        return 1;
    case SingleInstance::HandOff::noProgram:
        break;
    }
    return std::nullopt;
}

void VantrelProgram::launch(const QStringList &files)
{
    if (!m_instance->listen()) {
        std::fprintf(stderr, "vantrel: another start cannot reach this one: %s\n",
            qUtf8Printable(m_instance->errorString()));
    }
    RecoveryApplicationDelegate *delegate = m_delegate.get();
    m_termination = std::make_unique<UnixSignalWatcher>();
    QObject::connect(m_termination.get(), &UnixSignalWatcher::terminationRequested, delegate,
        [delegate] { delegate->requestTermination(); });
    // Logging out: store everything while the session manager waits.
    QObject::connect(
        qApp, &QGuiApplication::commitDataRequest, delegate,
        [delegate](QSessionManager &) { delegate->finishBeforeExit(); }, Qt::DirectConnection);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, delegate,
        [delegate] { delegate->finishBeforeExit(); });
    QObject::connect(m_instance.get(), &SingleInstance::activationRequested, delegate,
        [delegate](const QStringList &paths) { delegate->handleActivation(paths); });
    // The editing preferences and the editor tools belong to the library
    // this start opens.
    m_services->openLibrary(m_configuration.root);
    delegate->useSessionOrganizer();
    delegate->applicationDidFinishLaunching();
    if (!files.isEmpty())
        delegate->handleActivation(files);
}

} // namespace vantrel
