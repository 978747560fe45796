#include "journeys/Journey.h"

#include "app/RecoveryApplicationDelegate.h"
#include "app/VantrelProgram.h"

#include "editor/VantrelTextView.h"
#include "registry/DocumentRegistry.h"
#include "registry/RecoveryBuffer.h"
#include "window/NativeMarkdownPreview.h"
#include "window/RecoveryLibraryView.h"
#include "platform/Async.h"
#include "platform/WorkPools.h"
#include "support/EventLoopWait.h"
#include "support/ShownToolTip.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListView>
#include <QTreeView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QQuickWindow>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolTip>
#include <QWindow>

#include <thread>
#include <utility>

namespace vantrel::journey {

namespace {

// How long a step waits for what it caused (a menu to open, a window to
// become active) before it gives up: the harness's one deadline, far beyond
// what a loaded machine takes, never a guess at how long the step takes.
constexpr std::chrono::milliseconds kPatience = 30s;
// How long the harness leaves the window manager to hand the focus to a
// window before it clicks the window itself, as a person does who sees no
// window take the keys. Either way the step then waits for the activation.
constexpr std::chrono::milliseconds kWindowManagerTurn = 3s;

// What a step acts on (a row, a button, a field, a window), looked for until
// it shows: a sheet fills and a window comes up at the program's pace, and a
// person waits for it before reaching for it. Null once the harness's
// deadline has passed.
template <typename Find> auto waitToFind(Find find)
{
    decltype(find()) found = find();
    if (!found)
        test::waitUntil([&] { return (found = find()) != nullptr; }, kPatience);
    return found;
}

// Whether the program runs on a real window system (an X server with a
// window manager) rather than the offscreen platform, where the harness
// itself does what a window manager would.
bool onWindowSystem()
{
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal";
}

// Asks for the window to be made the active one, the way a click on it in a
// task bar does: on a real window system the window manager decides and
// carries it out (a pager's request, which it does not refuse as it may an
// application's own).
void requestActivation(QWidget *window)
{
    window->activateWindow();
    if (onWindowSystem())
        QProcess::execute(QStringLiteral("xdotool"),
            {QStringLiteral("windowactivate"), QString::number(window->winId())});
}

// Where the pointer rests: its window, and the point there.
struct PointerPlace
{
    QPointer<QWindow> window;
    QPoint at;
};

// A pointer that moves onto the point, through the window system's input
// path, so popups, grabs and hover tracking behave as for a person's mouse.
// Each move lets the program react: a control that moves or shrinks
// meanwhile (its text changed, its row was laid out anew) is followed, as a
// person's hand follows what it aims at, and one that goes is no longer
// looked at; so is a point `follow` names anew at each move (a row the
// view laid out again). Nothing when the window went away on the way.
std::optional<PointerPlace> pointerTo(
    QWidget *widget, QPoint position, const std::function<std::optional<QPoint>()> &follow = {})
{
    const QPointer<QWidget> target(widget);
    PointerPlace place {widget->window()->windowHandle(), {}};
    if (!place.window)
        return std::nullopt;
    const auto aim = [&] {
        if (!target || !target->isVisible() || target->window()->windowHandle() != place.window)
            return;
        if (const std::optional<QPoint> now = follow ? follow() : std::nullopt)
            position = *now;
        const QPoint inside(qBound(0, position.x(), qMax(0, target->width() - 1)),
            qBound(0, position.y(), qMax(0, target->height() - 1)));
        place.at = place.window->mapFromGlobal(target->mapToGlobal(inside));
    };
    place.at = place.window->mapFromGlobal(widget->mapToGlobal(position));
    for (int step = 8; step >= 0; --step) {
        if (!place.window)
            return std::nullopt;
        aim();
        QTest::mouseMove(place.window, place.at - QPoint(step, 0));
    }
    if (!place.window)
        return std::nullopt;
    aim();
    return place;
}

// The pointer moved onto the point, then a click there; false when the
// window went away first (nothing is clicked then).
bool pointerClick(
    QWidget *widget, QPoint position, const std::function<std::optional<QPoint>()> &follow = {})
{
    const std::optional<PointerPlace> place = pointerTo(widget, position, follow);
    if (!place)
        return false;
    QTest::mouseClick(place->window, Qt::LeftButton, Qt::NoModifier, place->at);
    return true;
}

// What a step reports when the window it was about to click in went away
// while the pointer moved there.
::testing::AssertionResult goneBeforeClick(const QString &what)
{
    return ::testing::AssertionFailure()
        << "the window of \"" << what.toStdString() << "\" went away before it was clicked";
}

bool isOrdinaryWindow(const QWidget *widget)
{
    // A window embedded in another one (through a window container) is part
    // of that one, as a person sees it.
    const QWindow *handle = widget->windowHandle();
    if (handle && handle->parent())
        return false;
    return widget->isWindow() && widget->isVisible() && !widget->inherits("QMenu")
        && !widget->inherits("QTipLabel") && widget->windowType() != Qt::ToolTip
        && widget->windowType() != Qt::Popup;
}

QString plainText(const QString &text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// What a person reads on a label, a button or a line edit; empty for other
// widgets.
QString readText(const QWidget *widget)
{
    // A plain-text label shows its text as it stands, tags and all.
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->textFormat() == Qt::PlainText ? label->text() : plainText(label->text());
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return shownText(button->text());
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    // Read-only text that reads like a label but wraps anywhere (a path).
    if (const auto *text = qobject_cast<const QTextEdit *>(widget); text && text->isReadOnly())
        return text->toPlainText();
    return {};
}

// The shown, enabled text area of `window` whose placeholder or accessible
// name is `field`, or null.
QPlainTextEdit *shownTextArea(const QWidget *window, const QString &field)
{
    for (QPlainTextEdit *area : window->findChildren<QPlainTextEdit *>()) {
        if (area->isVisible() && area->isEnabled()
            && (area->placeholderText() == field || area->accessibleName() == field))
            return area;
    }
    return nullptr;
}

// Remembers the ordinary windows shown since it was last asked.
class ShownWindows : public QObject
{
public:
    QList<QPointer<QWidget>> take() { return std::exchange(m_shown, {}); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (isOrdinaryWindow(widget))
                m_shown.append(widget);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QPointer<QWidget>> m_shown;
};

QWindow *keyWindow()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup->windowHandle();
    if (QWindow *focus = QGuiApplication::focusWindow())
        return focus;
    if (QWidget *active = QApplication::activeWindow())
        return active->windowHandle();
    return nullptr;
}

// Where keys go now. A modal window that came up takes the keys a moment
// after it shows (under a window manager, after a round through it), and
// until then keys would go to the window it blocks: a person waits for it
// to come forward before typing (once for a window that never does).
QWindow *keyTarget()
{
    static QPointer<QWidget> neverTookKeys;
    const QPointer<QWidget> modal = QApplication::activeModalWidget();
    if (modal && modal != neverTookKeys && !QApplication::activePopupWidget()
        && QApplication::activeWindow() != modal) {
        const QWidget *above = modal->parentWidget() ? modal->parentWidget()->window() : nullptr;
        const bool blocksKeys = modal->windowModality() == Qt::ApplicationModal
            || (above && QApplication::activeWindow() == above);
        if (blocksKeys
            && !test::waitUntil(
                [&] {
                    return !modal || !modal->isVisible() || QApplication::activeWindow() == modal;
                },
                kPatience))
            neverTookKeys = modal;
    }
    return waitToFind(keyWindow);
}

} // namespace

QString shownText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at] != u'&') {
            shown.append(text[at]);
        } else if (at + 1 < text.size() && text[at + 1] == u'&') {
            shown.append(u'&');
            ++at;
        }
    }
    return shown;
}

NativeMarkdownPreview *shownPreviewPage(const QWidget *window)
{
    auto *page = window->findChild<NativeMarkdownPreview *>();
    return page && page->isVisible() ? page : nullptr;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// ---- The program.

Journey::Journey(const QStringList &files)
    : Journey(Deferred::launch)
{
    launch(files);
}

Journey::Journey(Deferred)
    : m_folder(QDir::tempPath() + QStringLiteral("/vantrel-journey-XXXXXX"))
{
    QDir(m_folder.path()).mkpath(QStringLiteral("scratch"));
    if (onWindowSystem()) {
        m_shownWindows = std::make_unique<ShownWindows>();
        qApp->installEventFilter(m_shownWindows.get());
    }
}

Journey::~Journey()
{
    closeMenus();
    end();
}

QString Journey::dataRoot() const
{
    return m_folder.filePath(m_libraryFolder);
}

QString Journey::scratchPath(const QString &name) const
{
    return m_folder.filePath(QStringLiteral("scratch/") + name);
}

void Journey::launch(const QStringList &files)
{
    end();
    m_ended = false;
    VantrelProgram::describeApplication();
    m_program = std::make_unique<VantrelProgram>(RecoveryConfiguration {dataRoot(), std::nullopt});
    // Where the executable's event loop would return and main end.
    m_program->delegate().terminate = [this] { m_ended = true; };
    if (m_program->handOffToRunningProgram(files).has_value()) {
        ADD_FAILURE() << "another program already runs on this journey's library";
        m_ended = true;
        return;
    }
    m_program->launch(files);
    if (!waitUntil([this] { return m_program->delegate().launchFinished(); }, kPatience))
        ADD_FAILURE() << "the program did not finish launching";
    settle();
    // A person starting the program waits for its window to come forward
    // before reading or typing; on a busy machine the window manager takes
    // its time.
    const bool keyed = waitUntil(
        [this] { return activeWindow() != nullptr || shownWindows().isEmpty(); }, kPatience);
    // On a real window system nobody but the program gives its window the
    // keyboard at start.
    if (!keyed && onWindowSystem())
        ADD_FAILURE() << "no window of the program took the keyboard at start";
    // A restored document loads after its window comes up, behind an
    // "Opening document…" placeholder; a person reads or types once the
    // window shows its text, or the line saying why it cannot.
    waitUntil(
        [this] {
            const QWidget *window = activeWindow();
            if (!window)
                return true;
            const auto shown = [window](const char *name) {
                const QWidget *part = window->findChild<QWidget *>(QLatin1String(name));
                return part && part->isVisible();
            };
            return !shown("window.opening") || shown("window.error");
        },
        kPatience);
}

void Journey::end()
{
    if (!m_program)
        return;
    // What the executable does once its event loop has returned.
    m_program->delegate().finishBeforeExit();
    m_program.reset();
    test::spinFor(20ms);
    // The program waited for its own pools; work started after goes to the
    // process's.
    WorkPools::current().waitForDone();
    QApplication::processEvents();
}

bool Journey::waitUntilEnded(std::chrono::milliseconds timeout)
{
    if (!waitUntil([this] { return m_ended; }, timeout))
        return false;
    end();
    return true;
}

::testing::AssertionResult Journey::restart()
{
    if (auto chosen = chooseMenu({QStringLiteral("Vantrel"), QStringLiteral("Quit Vantrel")});
        !chosen)
        return chosen;
    if (!waitUntilEnded())
        return ::testing::AssertionFailure() << "the program did not end after Quit Vantrel";
    launch();
    return ::testing::AssertionSuccess();
}

Journey::OtherStart Journey::startAnotherProgram(const QStringList &arguments,
    std::chrono::milliseconds timeout, std::chrono::milliseconds busyFor)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTREL_DATA_ROOT"), dataRoot());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
        QStringLiteral("print_suppressions=0:suppressions=")
            + test::fixturePath(QStringLiteral("lsan-system-libraries.supp")));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral(VANTREL_PROGRAM), arguments);
    if (busyFor.count() > 0) {
        process.waitForStarted();
        // This program is busy: it does not come back to its event loop.
        std::this_thread::sleep_for(busyFor);
    }
    OtherStart start;
    // This program keeps answering while the other one runs.
    start.ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeout);
    if (!start.ended) {
        process.kill();
        process.waitForFinished(10000);
    } else {
        start.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    start.output = QString::fromUtf8(process.readAllStandardError());
    return start;
}

RecoveryApplicationDelegate &Journey::delegate()
{
    return m_program->delegate();
}

// ---- What a person sees.

QWidget *Journey::activeWindow() const
{
    return QApplication::activeWindow();
}

QList<QWidget *> Journey::shownWindows() const
{
    QList<QWidget *> shown;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (isOrdinaryWindow(widget))
            shown.append(widget);
    }
    return shown;
}

QString Journey::shownTitle(const QWidget *window)
{
    // The window system's title is the one with the edited mark resolved.
    if (const QWindow *handle = window->windowHandle())
        return handle->title();
    return window->windowTitle();
}

QStringList Journey::shownTitles() const
{
    QStringList titles;
    for (const QWidget *window : shownWindows())
        titles.append(shownTitle(window));
    return titles;
}

QWidget *Journey::waitForWindowTitled(const QString &title, std::chrono::milliseconds timeout) const
{
    QWidget *found = nullptr;
    waitUntil(
        [&] {
            for (QWidget *window : shownWindows()) {
                if (shownTitle(window) == title)
                    found = window;
            }
            return found != nullptr;
        },
        timeout);
    return found;
}

QStringList Journey::visibleTexts(const QWidget *window) const
{
    QStringList texts;
    const auto collect = [&texts](const QWidget *top) {
        QList<const QWidget *> widgets {top};
        for (const QWidget *child : top->findChildren<QWidget *>())
            widgets.append(child);
        for (const QWidget *each : widgets) {
            if (!each->isVisible())
                continue;
            const QString text = readText(each);
            if (!text.isEmpty())
                texts.append(text);
            // The rows a list shows, each line of a row as its own text.
            if (const auto *list = qobject_cast<const QListView *>(each); list && list->model()) {
                const QRect shown = list->viewport()->rect();
                for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
                    const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
                    if (list->isRowHidden(row) || !list->visualRect(index).intersects(shown))
                        continue;
                    const QVariant read = index.data(Qt::AccessibleTextRole);
                    texts.append((read.isValid() ? read : index.data()).toString().split(u'\n'));
                }
            }
        }
    };
    if (window) {
        collect(window);
    } else {
        for (const QWidget *each : shownWindows())
            collect(each);
    }
    return texts;
}

QStringList Journey::selectedRows(const QWidget *window) const
{
    QStringList rows;
    if (!window)
        return rows;
    for (const QAbstractItemView *view : window->findChildren<QAbstractItemView *>()) {
        if (!view->isVisible() || !view->selectionModel())
            continue;
        for (const QModelIndex &index : view->selectionModel()->selectedIndexes()) {
            if (index.column() == 0)
                rows.append(index.data(Qt::DisplayRole).toString());
        }
    }
    return rows;
}

std::optional<QPoint> Journey::whereShown(const QString &text, const QWidget *window) const
{
    if (!window)
        return std::nullopt;
    for (const QWidget *each : window->findChildren<QWidget *>()) {
        if (each->isVisible() && readText(each) == text)
            return each->mapToGlobal(QPoint(0, 0));
    }
    return std::nullopt;
}

bool Journey::waitForText(const QString &text, std::chrono::milliseconds timeout) const
{
    return waitUntil(
        [&] {
            for (const QString &each : visibleTexts())
                if (each.contains(text))
                    return true;
            return false;
        },
        timeout);
}

QString Journey::editorText(const QWidget *window) const
{
    if (!window)
        window = activeWindow();
    if (!window)
        return {};
    for (const VantrelTextView *view : window->findChildren<VantrelTextView *>()) {
        if (view->isVisible() && view->document())
            return view->document()->text();
    }
    return {};
}

std::optional<QFont> Journey::editorFont(const QWidget *window) const
{
    if (!window)
        window = activeWindow();
    if (!window)
        return std::nullopt;
    for (const VantrelTextView *view : window->findChildren<VantrelTextView *>()) {
        if (view->isVisible() && view->document())
            return view->textFont();
    }
    return std::nullopt;
}

bool Journey::showsEditor() const
{
    const QWidget *window = activeWindow();
    if (!window)
        return false;
    for (const VantrelTextView *view : window->findChildren<VantrelTextView *>()) {
        if (view->isVisible() && view->document())
            return true;
    }
    return false;
}

bool Journey::editorHasKeys() const
{
    const QWidget *window = activeWindow();
    const QWidget *focus = QApplication::focusWidget();
    if (!window || !focus || QGuiApplication::focusWindow() != window->windowHandle())
        return false;
    for (const VantrelTextView *view : window->findChildren<VantrelTextView *>()) {
        if (view->isVisible() && (focus == view || view->isAncestorOf(focus)))
            return true;
    }
    return false;
}

QWidget *Journey::openPopup() const
{
    return QApplication::activePopupWidget();
}

QWidget *Journey::openDialog() const
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget *window : shownWindows()) {
        if (qobject_cast<QDialog *>(window))
            return window;
    }
    return nullptr;
}

bool Journey::screenshot(const QString &path, QWidget *window) const
{
    QWidget *shown = window ? window : activeWindow();
    if (!shown)
        return false;
    const QImage picture = shownPixels(shown);
    const QString keep = qEnvironmentVariable("VANTREL_JOURNEY_SCREENSHOTS");
    if (!keep.isEmpty() && QDir().mkpath(keep)) {
        const QString name = QString::fromUtf8(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        picture.save(QDir(keep).filePath(QGuiApplication::platformName() + u'-' + name + u'-'
            + QFileInfo(path).fileName()));
    }
    return picture.save(path);
}

QImage Journey::shownPixels(const QWidget *widget) const
{
    if (onWindowSystem()) {
        const QPoint at = widget->mapToGlobal(QPoint(0, 0));
        return widget->screen()
            ->grabWindow(0, at.x(), at.y(), widget->width(), widget->height())
            .toImage();
    }
    QImage picture = const_cast<QWidget *>(widget)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QWindow *topLevel = widget->window()->windowHandle();
    QPainter painter(&picture);
    for (QWindow *each : QGuiApplication::allWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(each);
        if (!quick || !quick->isVisible() || quick->parent() != topLevel)
            continue;
        const QPoint place = quick->position() - widget->mapTo(widget->window(), QPoint(0, 0));
        painter.drawImage(place, quick->grabWindow());
    }
    return picture;
}

// ---- What a person does.

QAction *Journey::findItem(QMenu *menu, const QString &title) const
{
    for (QAction *each : menu->actions()) {
        if (!each->isSeparator() && each->isVisible() && shownText(each->text()) == title)
            return each;
    }
    return nullptr;
}

void Journey::closeMenus(bool menusOnly)
{
    const auto open = [menusOnly] {
        QWidget *popup = QApplication::activePopupWidget();
        return popup && (!menusOnly || popup->inherits("QMenu"));
    };
    for (int presses = 0; presses < 8 && open(); ++presses) {
        if (QWindow *popup = QApplication::activePopupWidget()->windowHandle())
            QTest::keyClick(popup, Qt::Key_Escape);
        else
            QApplication::activePopupWidget()->close();
    }
    // The menu bar keeps keyboard navigation after its menu closes.
    if (QWidget *window = activeWindow()) {
        if (auto *bar = window->findChild<QMenuBar *>(); bar && bar->activeAction())
            QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    }
}

QMenu *Journey::openMenuPath(const QStringList &path, QString &failure)
{
    closeMenus();
    QWidget *window = waitToFind([this] { return activeWindow(); });
    if (!window) {
        failure = QStringLiteral("no window is active");
        return nullptr;
    }
    auto *bar = window->findChild<QMenuBar *>();
    if (!bar || !bar->isVisible()) {
        failure
            = QStringLiteral("the active window \"%1\" has no menu bar").arg(shownTitle(window));
        return nullptr;
    }
    QAction *top = nullptr;
    for (QAction *each : bar->actions()) {
        if (each->isVisible() && shownText(each->text()) == path.first())
            top = each;
    }
    if (!top || !top->menu()) {
        failure = QStringLiteral("the menu bar has no menu \"%1\"").arg(path.first());
        return nullptr;
    }
    // The menu may be rebuilt (or its window closed) while it opens: it is
    // held by a guarded pointer and never touched once gone.
    const QPointer<QMenu> menu = top->menu();
    if (!pointerClick(bar, bar->actionGeometry(top).center())
        || !waitUntil([&menu] { return !menu || menu->isVisible(); }, kPatience) || !menu) {
        failure = QStringLiteral("the menu \"%1\" %2")
                      .arg(path.first(), menu ? QStringLiteral("did not open")
                                              : QStringLiteral("went away while it opened"));
        return nullptr;
    }
    return openSubmenus(menu, path, failure);
}

// `path` names the menu itself first, then its submenus, then the item.
QMenu *Journey::openSubmenus(QMenu *menu, const QStringList &path, QString &failure)
{
    for (qsizetype level = 1; level + 1 < path.size(); ++level) {
        QAction *item = findItem(menu, path[level]);
        if (!item || !item->menu()) {
            failure
                = QStringLiteral("\"%1\" has no submenu \"%2\"").arg(path[level - 1], path[level]);
            return nullptr;
        }
        if (!item->isEnabled()) {
            failure = QStringLiteral("the submenu \"%1\" is disabled").arg(path[level]);
            return nullptr;
        }
        const QPointer<QMenu> submenu = item->menu();
        if (!pointerClick(menu, menu->actionGeometry(item).center())
            || !waitUntil([&submenu] { return !submenu || submenu->isVisible(); }, kPatience)
            || !submenu) {
            failure = QStringLiteral("the submenu \"%1\" %2")
                          .arg(path[level], submenu ? QStringLiteral("did not open")
                                                    : QStringLiteral("went away while it opened"));
            return nullptr;
        }
        menu = submenu;
    }
    return menu;
}

QMenu *Journey::openPopupPath(
    const QString &control, bool contextMenu, const QStringList &path, QString &failure)
{
    closeMenus();
    QAbstractButton *target = waitToFind([&] { return findButton(control, true); });
    if (!target)
        target = findButton(control);
    if (!target) {
        failure = QStringLiteral("no shown control \"%1\"").arg(control);
        return nullptr;
    }
    if (!target->isEnabled()) {
        failure = QStringLiteral("\"%1\" is disabled").arg(control);
        return nullptr;
    }
    return openPopupAt(target, target->rect().center(), contextMenu, control, path, failure);
}

QMenu *Journey::openPopupAt(QWidget *target, QPoint position, bool contextMenu,
    const QString &control, const QStringList &path, QString &failure,
    const std::function<std::optional<QPoint>()> &follow)
{
    // `target` may go while the pointer moves to it; only its window's
    // guarded handle is used from here on.
    const std::optional<PointerPlace> place = pointerTo(target, position, follow);
    if (!place) {
        failure = QStringLiteral("the window of \"%1\" went away before it was clicked")
                      .arg(control);
        return nullptr;
    }
    const QPointer<QWindow> &window = place->window;
    const QPoint at = place->at;
    if (contextMenu) {
        QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, at);
        // The menu may open on the press and take the window's place.
        if (window)
            QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, at);
    } else {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    }
    QMenu *menu = nullptr;
    waitUntil(
        [&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu != nullptr;
        },
        kPatience);
    if (!menu) {
        failure = QStringLiteral("\"%1\" showed no menu").arg(control);
        return nullptr;
    }
    QStringList opening {control};
    opening.append(path);
    return openSubmenus(menu, opening, failure);
}

::testing::AssertionResult Journey::chooseInPopup(
    const QString &control, bool contextMenu, const QStringList &path)
{
    const QString named = (QStringList {control} + path).join(QStringLiteral(" → "));
    if (path.isEmpty())
        return ::testing::AssertionFailure() << named.toStdString() << ": no item named";
    QString failure;
    QMenu *menu = openPopupPath(control, contextMenu, path, failure);
    return chooseInMenu(menu, named, path, failure);
}

::testing::AssertionResult Journey::chooseInMenu(
    QMenu *menu, const QString &named, const QStringList &path, const QString &failure)
{
    QAction *item = menu ? findItem(menu, path.last()) : nullptr;
    if (!item || item->menu()) {
        closeMenus();
        return ::testing::AssertionFailure()
            << named.toStdString() << ": " << (menu ? "no such item" : failure.toStdString());
    }
    if (!item->isEnabled()) {
        closeMenus();
        return ::testing::AssertionFailure() << named.toStdString() << " is disabled";
    }
    // A menu may delete itself once closed.
    const QPointer<QMenu> shown(menu);
    pointerClick(menu, menu->actionGeometry(item).center());
    waitUntil([shown] { return !shown || !shown->isVisible(); }, kPatience);
    closeMenus(true);
    settle();
    return ::testing::AssertionSuccess();
}

QStringList Journey::popupItems(const QString &control, bool contextMenu, const QStringList &path)
{
    QString failure;
    QStringList opening = path;
    opening.append(QString());
    QMenu *menu = openPopupPath(control, contextMenu, opening, failure);
    return shownItems(menu);
}

QStringList Journey::shownItems(QMenu *menu)
{
    QStringList items;
    if (menu) {
        for (const QAction *each : menu->actions()) {
            if (!each->isSeparator() && each->isVisible())
                items.append(shownText(each->text())
                    + (each->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
        }
    }
    closeMenus();
    return items;
}

::testing::AssertionResult Journey::chooseContextMenu(
    const QString &control, const QStringList &path)
{
    return chooseInPopup(control, true, path);
}

::testing::AssertionResult Journey::chooseButtonMenu(const QString &button, const QStringList &path)
{
    return chooseInPopup(button, false, path);
}

QStringList Journey::contextMenuItems(const QString &control, const QStringList &path)
{
    return popupItems(control, true, path);
}

QStringList Journey::buttonMenuItems(const QString &button, const QStringList &path)
{
    return popupItems(button, false, path);
}

namespace {

// A row's text as a person reads it: its first line.
QString rowText(const QModelIndex &index)
{
    const QVariant read = index.data(Qt::AccessibleTextRole);
    return (read.isValid() ? read : index.data()).toString().section(u'\n', 0, 0);
}

// The rows of a list or tree that show: every row of a list, and the rows of
// a tree whose branches above them are unfolded.
void collectShownRows(
    const QAbstractItemView *view, const QModelIndex &parent, QList<QModelIndex> &rows)
{
    const QAbstractItemModel *model = view->model();
    const auto *tree = qobject_cast<const QTreeView *>(view);
    const auto *list = qobject_cast<const QListView *>(view);
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if ((tree && tree->isRowHidden(row, parent)) || (list && list->isRowHidden(row)))
            continue;
        rows.append(index);
        if (tree && tree->isExpanded(index))
            collectShownRows(view, index, rows);
    }
}

QList<QAbstractItemView *> shownItemViews(const QWidget *place)
{
    QList<QAbstractItemView *> views;
    for (QAbstractItemView *view : place->findChildren<QAbstractItemView *>()) {
        // A drop-down's own list is not a list on the window.
        if (view->isVisible() && view->model()
            && !view->window()->inherits("QComboBoxPrivateContainer"))
            views.append(view);
    }
    return views;
}

} // namespace

QStringList Journey::shownRows(const QWidget *window) const
{
    QStringList texts;
    if (!window)
        return texts;
    for (const QAbstractItemView *view : shownItemViews(window)) {
        QList<QModelIndex> rows;
        collectShownRows(view, view->rootIndex(), rows);
        for (const QModelIndex &index : std::as_const(rows))
            texts.append(rowText(index));
    }
    return texts;
}

namespace {

// The `nth` shown row reading `text` in `places`, searched in order: its
// view, with `index` set; null when none shows.
QAbstractItemView *locateRow(
    const QList<QWidget *> &places, const QString &text, int nth, QModelIndex &index)
{
    for (QWidget *place : places) {
        for (QAbstractItemView *view : shownItemViews(place)) {
            QList<QModelIndex> rows;
            collectShownRows(view, view->rootIndex(), rows);
            for (const QModelIndex &row : std::as_const(rows)) {
                if (rowText(row) != text || nth-- > 0)
                    continue;
                index = row;
                return view;
            }
        }
    }
    return nullptr;
}

} // namespace

std::function<std::optional<QPoint>()> Journey::followRow(
    QAbstractItemView *view, const QString &text, int nth) const
{
    return [this, view = QPointer<QAbstractItemView>(view), text, nth]() -> std::optional<QPoint> {
        QModelIndex index;
        if (!view || locateRow(searchPlaces(), text, nth, index) != view)
            return std::nullopt;
        return view->visualRect(index).center();
    };
}

QAbstractItemView *Journey::findRow(
    const QString &text, QModelIndex &index, int nth, std::chrono::milliseconds patience) const
{
    QAbstractItemView *view = locateRow(searchPlaces(), text, nth, index);
    if (!view && patience > 0ms)
        waitUntil([&] { return (view = locateRow(searchPlaces(), text, nth, index)) != nullptr; },
            patience);
    if (!view)
        return nullptr;
    view->scrollTo(index);
    settle();
    // The list may have been rebuilt, its model reset or its window closed
    // meanwhile: the row is looked for anew, as a person's eye finds it
    // again after scrolling, and the view and index returned hold only
    // until the program next runs.
    return locateRow(searchPlaces(), text, nth, index);
}

std::optional<QStringList> Journey::rowLines(const QString &row) const
{
    QModelIndex index;
    if (!findRow(row, index, 0, 0ms))
        return std::nullopt;
    const QVariant read = index.data(Qt::AccessibleTextRole);
    return (read.isValid() ? read : index.data()).toString().split(u'\n');
}

::testing::AssertionResult Journey::clickRow(const QString &row, int nth)
{
    closeMenus();
    QModelIndex index;
    QAbstractItemView *view = findRow(row, index, nth);
    if (!view)
        return ::testing::AssertionFailure() << "no shown row \"" << row.toStdString() << "\"";
    if (!pointerClick(
            view->viewport(), view->visualRect(index).center(), followRow(view, row, nth)))
        return goneBeforeClick(row);
    settle();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Journey::doubleClickRow(const QString &row)
{
    closeMenus();
    QModelIndex index;
    QAbstractItemView *view = findRow(row, index);
    if (!view)
        return ::testing::AssertionFailure() << "no shown row \"" << row.toStdString() << "\"";
    const std::optional<PointerPlace> place
        = pointerTo(view->viewport(), view->visualRect(index).center(), followRow(view, row, 0));
    if (!place)
        return goneBeforeClick(row);
    const QPointer<QWindow> &window = place->window;
    const QPoint at = place->at;
    // A double click as the window system delivers it: a click, then a
    // second press within the double-click interval (unless the first
    // click already took the window away).
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    if (window)
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, at);
    settle();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Journey::chooseRowContextMenu(const QString &row, const QStringList &path)
{
    const QString named = (QStringList {row} + path).join(QStringLiteral(" → "));
    if (path.isEmpty())
        return ::testing::AssertionFailure() << named.toStdString() << ": no item named";
    closeMenus();
    QModelIndex index;
    QAbstractItemView *view = findRow(row, index);
    QString failure = QStringLiteral("no shown row \"%1\"").arg(row);
    QMenu *menu = view ? openPopupAt(view->viewport(), view->visualRect(index).center(), true, row,
                      path, failure, followRow(view, row, 0))
                       : nullptr;
    return chooseInMenu(menu, named, path, failure);
}

::testing::AssertionResult Journey::clickRowButton(const QString &row, const QString &button)
{
    closeMenus();
    QModelIndex index;
    QAbstractItemView *view = findRow(row, index);
    if (!view)
        return ::testing::AssertionFailure() << "no shown row \"" << row.toStdString() << "\"";
    // The buttons a row draws are where its delegate draws them.
    using Button = RecoveryLibraryRowDelegate::Button;
    if (auto *rows = qobject_cast<RecoveryLibraryRowDelegate *>(view->itemDelegateForIndex(index))) {
        for (const Button each : {Button::openOrRestore, Button::discard}) {
            const QRect rect = rows->buttonRect(view->visualRect(index), each);
            if (rect.isNull() || rows->buttonTitle(each) != button)
                continue;
            // Only compared with, never touched: it may close on the click.
            const QPointer<QWidget> dialog = openDialog();
            if (!pointerClick(view->viewport(), rect.center()))
                return goneBeforeClick(row);
            // The command the button started ends before the next step, also
            // where it closes the dialog it was clicked in; an alert it opens
            // is the cue instead, as in settle.
            waitUntil(
                [this, dialog] {
                    if (!m_program || m_ended)
                        return true;
                    QWidget *shown = openDialog();
                    return !m_program->delegate().registry().transitioning()
                        || (shown && shown != dialog.data());
                },
                kPatience);
            settle();
            return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure()
        << "the row \"" << row.toStdString() << "\" shows no button \"" << button.toStdString()
        << "\"";
}

QStringList Journey::rowContextMenuItems(const QString &row)
{
    closeMenus();
    QModelIndex index;
    QAbstractItemView *view = findRow(row, index);
    QString failure;
    QMenu *menu = view ? openPopupAt(view->viewport(), view->visualRect(index).center(), true, row,
                      {QString()}, failure, followRow(view, row, 0))
                       : nullptr;
    return shownItems(menu);
}

QAbstractButton *Journey::findLibraryRow(const QString &text) const
{
    const auto locate = [this, &text]() -> QAbstractButton * {
        QWidget *window = activeWindow();
        QWidget *library
            = window ? window->findChild<QWidget *>(QStringLiteral("library.navigator")) : nullptr;
        if (!library || !library->isVisible())
            return nullptr;
        for (QAbstractButton *button : library->findChildren<QAbstractButton *>()) {
            if (button->isVisibleTo(library)
                && (shownText(button->text()) == text || button->accessibleName() == text))
                return button;
        }
        return nullptr;
    };
    QAbstractButton *button = waitToFind(locate);
    if (!button)
        return nullptr;
    // Scrolled to, as a person scrolls the sidebar to the row.
    for (QWidget *above = button->parentWidget(); above; above = above->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(above)) {
            scroll->ensureWidgetVisible(button);
            break;
        }
    }
    settle();
    // The sidebar rebuilds its rows as the library changes: the row is
    // looked for anew after the wait rather than trusted to have stayed.
    button = locate();
    return button && button->isVisible() ? button : nullptr;
}

::testing::AssertionResult Journey::clickLibraryRow(const QString &row)
{
    closeMenus();
    QAbstractButton *button = findLibraryRow(row);
    if (!button)
        return ::testing::AssertionFailure()
            << "the library shows no row \"" << row.toStdString() << "\"";
    if (!button->isEnabled())
        return ::testing::AssertionFailure() << "\"" << row.toStdString() << "\" is disabled";
    if (!pointerClick(button, button->rect().center()))
        return goneBeforeClick(row);
    settle();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Journey::chooseLibraryRowMenu(
    const QString &row, const QStringList &path)
{
    const QString named = (QStringList {row} + path).join(QStringLiteral(" → "));
    if (path.isEmpty())
        return ::testing::AssertionFailure() << named.toStdString() << ": no item named";
    closeMenus();
    QAbstractButton *button = findLibraryRow(row);
    QString failure = QStringLiteral("the library shows no row \"%1\"").arg(row);
    QMenu *menu = button
        ? openPopupAt(button, button->rect().center(), true, row, path, failure)
        : nullptr;
    return chooseInMenu(menu, named, path, failure);
}

QStringList Journey::libraryRowMenuItems(const QString &row)
{
    closeMenus();
    QAbstractButton *button = findLibraryRow(row);
    QString failure;
    QMenu *menu = button
        ? openPopupAt(button, button->rect().center(), true, row, {QString()}, failure)
        : nullptr;
    return shownItems(menu);
}

::testing::AssertionResult Journey::chooseFromList(const QString &list, const QString &entry)
{
    closeMenus();
    QComboBox *box = waitToFind([&] {
        QWidget *window = activeWindow();
        QComboBox *shown = nullptr;
        for (QComboBox *each :
            window ? window->findChildren<QComboBox *>() : QList<QComboBox *> {}) {
            if (each->isVisible() && each->accessibleName() == list)
                shown = each;
        }
        return shown;
    });
    if (!box)
        return ::testing::AssertionFailure() << "no shown list \"" << list.toStdString() << "\"";
    if (!box->isEnabled())
        return ::testing::AssertionFailure() << "\"" << list.toStdString() << "\" is disabled";
    // The drop-down (and the pane holding it) may be rebuilt while it opens
    // or once an entry is chosen: both are held by guarded pointers.
    const QPointer<QComboBox> shown(box);
    const QPointer<QAbstractItemView> view = box->view();
    if (!pointerClick(box, box->rect().center()))
        return goneBeforeClick(list);
    if (!waitUntil([&] { return !shown || !view || view->isVisible(); }, kPatience))
        return ::testing::AssertionFailure() << "\"" << list.toStdString() << "\" did not open";
    if (!shown || !view) {
        closeMenus();
        return ::testing::AssertionFailure()
            << "\"" << list.toStdString() << "\" went away while it opened";
    }
    const int row = box->findText(entry, Qt::MatchExactly);
    if (row < 0) {
        closeMenus();
        return ::testing::AssertionFailure()
            << "\"" << list.toStdString() << "\" has no entry \"" << entry.toStdString() << "\"";
    }
    const QModelIndex index = box->model()->index(row, box->modelColumn());
    view->scrollTo(index);
    if (!pointerClick(view->viewport(), view->visualRect(index).center()))
        return goneBeforeClick(entry);
    waitUntil([&view] { return !view || !view->isVisible(); }, kPatience);
    settle();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Journey::chooseMenu(const QStringList &path)
{
    const QString named = path.join(QStringLiteral(" → "));
    if (path.size() < 2)
        return ::testing::AssertionFailure() << "a menu item needs a menu and an item";
    QString failure;
    QMenu *menu = openMenuPath(path, failure);
    if (!menu) {
        closeMenus();
        return ::testing::AssertionFailure()
            << named.toStdString() << ": " << failure.toStdString();
    }
    QAction *item = findItem(menu, path.last());
    if (!item || item->menu()) {
        const QStringList shown = menuItems(path.mid(0, path.size() - 1));
        closeMenus();
        return ::testing::AssertionFailure()
            << named.toStdString() << ": no such item; the menu shows "
            << shown.join(QStringLiteral(", ")).toStdString();
    }
    if (!item->isEnabled()) {
        closeMenus();
        return ::testing::AssertionFailure() << named.toStdString() << " is disabled";
    }
    // A menu may delete itself once closed.
    const QPointer<QMenu> shown(menu);
    pointerClick(menu, menu->actionGeometry(item).center());
    if (!waitUntil([&shown] { return !shown || !shown->isVisible(); }, kPatience)) {
        closeMenus();
        return ::testing::AssertionFailure() << named.toStdString() << " did not close its menu";
    }
    closeMenus(true);
    settle();
    return ::testing::AssertionSuccess();
}

std::optional<bool> Journey::menuItemEnabled(const QStringList &path)
{
    QString failure;
    QMenu *menu = path.size() >= 2 ? openMenuPath(path, failure) : nullptr;
    QAction *item = menu ? findItem(menu, path.last()) : nullptr;
    const std::optional<bool> enabled
        = item ? std::optional<bool>(item->isEnabled()) : std::nullopt;
    closeMenus();
    return enabled;
}

std::optional<QString> Journey::menuItemShortcut(const QStringList &path)
{
    QString failure;
    QMenu *menu = path.size() >= 2 ? openMenuPath(path, failure) : nullptr;
    QAction *item = menu ? findItem(menu, path.last()) : nullptr;
    const std::optional<QString> shortcut = item
        ? std::optional<QString>(item->shortcut().toString(QKeySequence::NativeText))
        : std::nullopt;
    closeMenus();
    return shortcut;
}

QStringList Journey::menuItems(const QStringList &path)
{
    QString failure;
    QStringList opening = path;
    opening.append(QString()); // the items of the last menu of the path
    QMenu *menu = openMenuPath(opening, failure);
    QStringList items;
    if (menu) {
        for (const QAction *each : menu->actions()) {
            if (!each->isSeparator() && each->isVisible())
                items.append(shownText(each->text()));
        }
    }
    closeMenus();
    return items;
}

QString Journey::hoverMenuItem(const QStringList &path, QSize *shownSize)
{
    QString failure;
    QMenu *menu = path.size() >= 2 ? openMenuPath(path, failure) : nullptr;
    QAction *item = menu ? findItem(menu, path.last()) : nullptr;
    QString tip;
    const QPointer<QMenu> shown(menu);
    if (item) {
        const QPoint at = menu->actionGeometry(item).center();
        const QPoint global = menu->mapToGlobal(at);
        // What the window system sends once the pointer has rested, to the
        // menu as long as it still shows.
        QHelpEvent rest(QEvent::ToolTip, at, global);
        if (pointerTo(menu, at) && shown)
            QApplication::sendEvent(shown, &rest);
        else
            ADD_FAILURE() << "the menu went away while the pointer moved to its item";
        if (shown && waitUntil([] { return QToolTip::isVisible(); }, kPatience)) {
            tip = QToolTip::text();
            for (const QWidget *each : QApplication::topLevelWidgets()) {
                if (shownSize && each->inherits("QTipLabel") && each->isVisible())
                    *shownSize = each->size();
            }
        }
    }
    QToolTip::hideText();
    closeMenus();
    return tip;
}

QString Journey::hoverButton(const QString &text)
{
    QAbstractButton *button = findButton(text);
    if (!button) {
        ADD_FAILURE() << "no shown button " << text.toStdString();
        return {};
    }
    const QPointer<QAbstractButton> target(button);
    const QPoint at = button->rect().center();
    QString tip;
    if (pointerTo(button, at) && target) {
        QHelpEvent rest(QEvent::ToolTip, at, button->mapToGlobal(at));
        QApplication::sendEvent(target, &rest);
        if (waitUntil([] { return QToolTip::isVisible(); }, kPatience))
            tip = shownToolTip(QToolTip::text());
    }
    QToolTip::hideText();
    return tip;
}

::testing::AssertionResult Journey::clickIntoEditor()
{
    VantrelTextView *view = waitToFind([this]() -> VantrelTextView * {
        QWidget *window = activeWindow();
        for (VantrelTextView *each :
            window ? window->findChildren<VantrelTextView *>() : QList<VantrelTextView *> {}) {
            if (each->isVisible() && each->document())
                return each;
        }
        return nullptr;
    });
    if (!view)
        return ::testing::AssertionFailure()
            << (activeWindow() ? "the active window shows no editor" : "no window is active");
    QWidget *text = view->viewport();
    if (!pointerClick(text, QPoint(text->width() / 2, text->height() - 4)))
        return goneBeforeClick(QStringLiteral("the editor"));
    settle();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Journey::clickIntoField(const QString &field)
{
    // A text field by its placeholder or accessible name; a number field
    // (its text part clicked, clear of the arrows) by either name.
    const auto named = [&field](QWidget *each) {
        if (const auto *edit = qobject_cast<QLineEdit *>(each))
            return edit->placeholderText() == field || edit->accessibleName() == field;
        return qobject_cast<QAbstractSpinBox *>(each)
            && (each->accessibleName() == field || each->objectName() == field);
    };
    // The shown field, enabled unless `disabledToo`, or a shown text area.
    const auto shownField = [&](bool disabledToo) -> QWidget * {
        QWidget *window = activeWindow();
        if (!window)
            return nullptr;
        for (QWidget *each : window->findChildren<QWidget *>()) {
            if (each->isVisible() && named(each) && (disabledToo || each->isEnabled()))
                return each;
        }
        return shownTextArea(window, field);
    };
    QWidget *each = waitToFind([&] { return shownField(false); });
    if (!each) {
        if (!activeWindow())
            return ::testing::AssertionFailure() << "no window is active";
        if (shownField(true))
            return ::testing::AssertionFailure() << "\"" << field.toStdString() << "\" is disabled";
        return ::testing::AssertionFailure() << "no shown field \"" << field.toStdString() << "\"";
    }
    if (auto *area = qobject_cast<QPlainTextEdit *>(each)) {
        QWidget *text = area->viewport();
        if (!pointerClick(text, QPoint(text->width() / 2, text->height() - 4)))
            return goneBeforeClick(field);
        settle();
        return ::testing::AssertionSuccess();
    }
    const bool number = qobject_cast<QAbstractSpinBox *>(each);
    if (!pointerClick(
            each, number ? QPoint(each->width() / 4, each->height() / 2) : each->rect().center()))
        return goneBeforeClick(field);
    settle();
    return ::testing::AssertionSuccess();
}

std::optional<QString> Journey::fieldText(const QString &field) const
{
    QWidget *window = activeWindow();
    if (!window)
        return std::nullopt;
    for (QLineEdit *edit : window->findChildren<QLineEdit *>()) {
        if (edit->isVisible()
            && (edit->placeholderText() == field || edit->accessibleName() == field))
            return edit->text();
    }
    if (QPlainTextEdit *area = shownTextArea(window, field))
        return area->toPlainText();
    return std::nullopt;
}

void Journey::press(const QKeySequence &keys)
{
    QWindow *window = keyTarget();
    if (!window) {
        ADD_FAILURE() << "no window takes keys";
        return;
    }
    QTest::keySequence(window, keys);
    settle();
}

void Journey::type(const QString &text)
{
    for (const QChar character : text) {
        QWindow *window = keyTarget();
        if (!window) {
            ADD_FAILURE() << "no window takes keys";
            return;
        }
        if (character == u'\n') {
            QTest::keyClick(window, Qt::Key_Return);
        } else if (character == u'\t') {
            QTest::keyClick(window, Qt::Key_Tab);
        } else {
            const QChar upper = character.toUpper();
            const Qt::Key key = upper.unicode() < 0x80 && upper.isPrint() ? Qt::Key(upper.unicode())
                                                                          : Qt::Key_unknown;
            const Qt::KeyboardModifiers modifiers
                = character.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
            QTest::sendKeyEvent(QTest::Click, window, key, QString(character), modifiers);
        }
    }
    settle();
}

void Journey::compose(const QString &preedit)
{
    QObject *focus = waitToFind(&QGuiApplication::focusObject);
    if (!focus) {
        ADD_FAILURE() << "nothing has the keyboard focus";
        return;
    }
    QInputMethodEvent composing(
        preedit, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(preedit.size()), 1)});
    QApplication::sendEvent(focus, &composing);
    settle();
}

void Journey::closeWithTitleBarButton(QWidget *window)
{
    if (QWindow *handle = window->windowHandle())
        handle->close();
    settle();
}

void Journey::restoreFromTaskBar(QWidget *window)
{
    window->showNormal();
    window->raise();
    requestActivation(window);
    const QPointer<QWidget> restored(window);
    waitUntil(
        [&restored] {
            return !restored || (restored->isActiveWindow() && !restored->isMinimized());
        },
        kPatience);
    if (!restored)
        ADD_FAILURE() << "the window went away while it was brought back";
    settle();
}

QList<QWidget *> Journey::searchPlaces() const
{
    QList<QWidget *> places;
    if (QWidget *popup = openPopup(); popup && !popup->inherits("QMenu"))
        places.append(popup);
    if (QWidget *dialog = openDialog())
        places.append(dialog);
    else if (QWidget *active = activeWindow())
        places.append(active);
    places.append(shownWindows());
    return places;
}

QAbstractButton *Journey::findButton(const QString &text, bool enabledOnly) const
{
    const QList<QWidget *> places = searchPlaces();
    for (QWidget *place : places) {
        for (QAbstractButton *button : place->findChildren<QAbstractButton *>()) {
            if (button->isVisible() && (!enabledOnly || button->isEnabled())
                && (shownText(button->text()) == text || button->accessibleName() == text))
                return button;
        }
    }
    return nullptr;
}

std::optional<bool> Journey::buttonEnabled(const QString &text) const
{
    const QAbstractButton *button = findButton(text);
    return button ? std::optional<bool>(button->isEnabled()) : std::nullopt;
}

std::optional<bool> Journey::buttonTicked(const QString &text) const
{
    const QAbstractButton *button = findButton(text);
    if (!button || !button->isCheckable())
        return std::nullopt;
    return button->isChecked();
}

std::optional<bool> Journey::rowTicked(const QString &row) const
{
    QModelIndex index;
    if (!findRow(row, index, 0, 0ms))
        return std::nullopt;
    const QVariant state = index.data(Qt::CheckStateRole);
    if (!state.isValid())
        return std::nullopt;
    return state.toInt() == Qt::Checked;
}

::testing::AssertionResult Journey::clickButton(const QString &text)
{
    QAbstractButton *button = waitToFind([&] { return findButton(text, true); });
    if (!button)
        button = findButton(text);
    if (!button)
        return ::testing::AssertionFailure() << "no shown button \"" << text.toStdString() << "\"";
    if (!button->isEnabled())
        return ::testing::AssertionFailure() << "\"" << text.toStdString() << "\" is disabled";
    // Scrolled to first, as a person scrolls a long pane to the button (once
    // more after the pane's layout caught up with what just appeared).
    // A list may also rebuild its rows while it settles, so the button is
    // looked for again after each wait, as a person's eye finds it anew.
    for (int pass = 0; pass < 2; ++pass) {
        QScrollArea *scroll = nullptr;
        for (QWidget *above = button->parentWidget(); above && !scroll; above = above->parentWidget())
            scroll = qobject_cast<QScrollArea *>(above);
        if (!scroll)
            break;
        scroll->ensureWidgetVisible(button);
        settle();
        button = findButton(text);
        if (!button)
            return ::testing::AssertionFailure()
                << "\"" << text.toStdString() << "\" went away while scrolling to it";
    }
    // The pointer's way to the button lets the program run: a button that
    // greys out meanwhile (work began that holds it, as a sync cycle holds
    // its actions) is clicked once it can be used again, as a person waits
    // for it, and one rebuilt meanwhile is found anew.
    QPointer<QAbstractButton> target(button);
    for (;;) {
        const std::optional<PointerPlace> place = pointerTo(target, target->rect().center());
        if (!place)
            return goneBeforeClick(text);
        if (target && target->isVisible() && target->isEnabled()) {
            QTest::mouseClick(place->window, Qt::LeftButton, Qt::NoModifier, place->at);
            break;
        }
        const bool usable = test::waitUntil(
            [&] {
                if (!target || !target->isVisible())
                    target = findButton(text);
                return target && target->isEnabled();
            },
            kPatience);
        if (!usable)
            return ::testing::AssertionFailure()
                << "\"" << text.toStdString() << "\" turned disabled before it was clicked";
    }
    settle();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Journey::answerFileDialog(const QString &path, FileDialogAnswer answer)
{
    QFileDialog *panel = nullptr;
    waitUntil(
        [&] {
            for (QWidget *window : shownWindows()) {
                if (auto *each = qobject_cast<QFileDialog *>(window))
                    panel = each;
            }
            return panel != nullptr;
        },
        kPatience);
    if (!panel)
        return ::testing::AssertionFailure() << "no file dialog is open";
    // Typing lets the program run: the dialog is held by a guarded pointer
    // and looked at again only while it is there.
    const QPointer<QFileDialog> alive(panel);
    const QPointer<QLineEdit> name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name || !name->isVisible())
        return ::testing::AssertionFailure() << "the file dialog has no file name field";
    if (!pointerClick(name, name->rect().center()) || !name)
        return ::testing::AssertionFailure() << "the file dialog closed before its name was typed";
    name->setFocus(Qt::MouseFocusReason);
    press(QKeySequence::SelectAll);
    type(path);
    if (answer == FileDialogAnswer::returnKey) {
        type(QStringLiteral("\n"));
        if (!waitUntil([&] { return !alive || !alive->isVisible(); }, kPatience))
            return ::testing::AssertionFailure() << "the file dialog stayed open after Return";
        settle();
        return ::testing::AssertionSuccess();
    }
    if (!alive)
        return ::testing::AssertionFailure() << "the file dialog closed while its name was typed";
    // The completion list that typing opened closes first, as a person
    // dismisses it before reaching for the button.
    if (QWidget *completions = QApplication::activePopupWidget();
        completions && completions->windowHandle())
        QTest::keyClick(completions->windowHandle(), Qt::Key_Escape);
    if (!alive)
        return ::testing::AssertionFailure() << "the file dialog closed while its name was typed";
    auto *buttons = alive->findChild<QDialogButtonBox *>();
    QAbstractButton *open = nullptr;
    if (buttons) {
        open = buttons->button(QDialogButtonBox::Open);
        if (!open)
            open = buttons->button(QDialogButtonBox::Save);
    }
    if (!open || !open->isVisible())
        return ::testing::AssertionFailure() << "the file dialog has no Open button";
    if (!open->isEnabled())
        return ::testing::AssertionFailure() << "the file dialog's Open button is disabled";
    pointerClick(open, open->rect().center());
    if (!waitUntil([&] { return !alive || !alive->isVisible(); }, kPatience))
        return ::testing::AssertionFailure() << "the file dialog stayed open";
    settle();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Journey::cancelDialog()
{
    QWidget *dialog = waitToFind([this] { return openDialog(); });
    if (!dialog || !dialog->windowHandle())
        return ::testing::AssertionFailure() << "no dialog is open";
    QPointer<QWidget> alive(dialog);
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
    if (!waitUntil([&] { return !alive || !alive->isVisible(); }, kPatience))
        return ::testing::AssertionFailure() << "the dialog stayed open";
    settle();
    return ::testing::AssertionSuccess();
}

void Journey::settle() const
{
    // A person's next step comes after the program has finished the last
    // one's command; only the pace is taken from the program, never a check.
    waitUntil(
        [this] {
            if (!m_program || m_ended)
                return true;
            RecoveryApplicationDelegate &delegate = m_program->delegate();
            // A command that asks the person something (a panel, an alert)
            // stays busy until answered: the dialog on screen is the cue.
            return delegate.quitPending() || !delegate.registry().transitioning()
                || openDialog() != nullptr;
        },
        kPatience);
    wait(20ms);
    actLikeAWindowManager();
}

void Journey::actLikeAWindowManager() const
{
    // A shown window keeps the keys until the person or the program moves
    // them; the harness only remembers the order in which windows had them.
    const auto isShownAndActive = [] {
        QWidget *active = QApplication::activeWindow();
        return active && active->isVisible() && !active->isMinimized();
    };
    if (m_shownWindows) {
        // A window the program has just shown gets the focus from the window
        // manager a moment later; the next step waits for that. (One shown
        // without being activated leaves the focus where it was: the wait
        // then ends at its deadline.)
        QList<QPointer<QWidget>> fresh = static_cast<ShownWindows *>(m_shownWindows.get())->take();
        fresh.removeIf([](const QPointer<QWidget> &window) {
            return !window || !window->isVisible() || window->isMinimized();
        });
        if (!fresh.isEmpty()) {
            waitUntil(
                [&fresh] {
                    QWidget *active = QApplication::activeWindow();
                    return active && fresh.contains(active);
                },
                kWindowManagerTurn);
        }
    }
    if (isShownAndActive()) {
        m_activationOrder.removeAll(QApplication::activeWindow());
        m_activationOrder.append(QApplication::activeWindow());
        return;
    }
    // A window that should have the keys: the shown one that had them most
    // recently, else any shown one.
    m_activationOrder.removeAll(nullptr);
    // Waiting lets the program run, which may close and delete the window:
    // it is held by a guarded pointer from here on.
    QPointer<QWidget> candidate;
    for (auto each = m_activationOrder.crbegin(); each != m_activationOrder.crend(); ++each) {
        QWidget *window = each->data();
        if (window->isVisible() && !window->isMinimized()) {
            candidate = window;
            break;
        }
    }
    if (!candidate) {
        for (QWidget *window : shownWindows()) {
            if (!window->isMinimized())
                candidate = window;
        }
    }
    if (!candidate)
        return;
    if (onWindowSystem()) {
        // The window manager gives the focus on its own once a window is
        // shown or the active one goes: wait for it. Here the harness never
        // activates or clicks a window in its place: the program must take
        // the keyboard itself, and keys typed next find no window else.
        if (waitUntil(isShownAndActive, kWindowManagerTurn)) {
            m_activationOrder.removeAll(QApplication::activeWindow());
            m_activationOrder.append(QApplication::activeWindow());
        }
        return;
    }
    // The offscreen platform has no window manager: when the active window
    // goes away (a dialog closes, a window is closed), it stays active
    // though hidden. Give the activation back as window managers do.
    requestActivation(candidate);
    waitUntil([&candidate] { return !candidate || candidate->isActiveWindow(); }, kPatience);
}

bool Journey::waitUntilTextStored(std::chrono::milliseconds timeout) const
{
    return waitUntil(
        [this] {
            if (!m_program || m_ended)
                return true;
            const DocumentRegistry &registry = m_program->delegate().registry();
            for (const std::shared_ptr<RecoveryBuffer> &buffer : registry.buffers()) {
                if (buffer->needsStoring() || buffer->saving)
                    return false;
            }
            return !registry.transitioning();
        },
        timeout);
}

void Journey::wait(std::chrono::milliseconds duration) const
{
    test::spinFor(duration);
}

bool Journey::waitUntil(
    const std::function<bool()> &condition, std::chrono::milliseconds timeout) const
{
    return test::waitUntil(condition, timeout);
}

QList<Way> menuItemAndShortcut(const QStringList &menuPath, const QString &shortcut)
{
    return {
        {"menu", [menuPath](Journey &journey) { EXPECT_TRUE(journey.chooseMenu(menuPath)); }},
        {"shortcut", [shortcut](Journey &journey) { journey.press(QKeySequence(shortcut)); }},
    };
}

} // namespace vantrel::journey
