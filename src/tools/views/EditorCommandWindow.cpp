/*
 * Shows one command in a window of its own, from its progress to its result, and owns the activity
 * behind it. openCommandWindow() registers and shows the window and then starts the activity. Each
 * change signal makes rebuild() replace the whole content from the activity's state and the few
 * values kept in the window. Closing and destruction both lead to closed(), whose work is done
 * once: it closes the activity, drops the content and leaves the registry.
 */
#include "tools/views/EditorCommandWindow.h"

#include "ui/TextStyle.h"
#include "platform/ShownText.h"
#include "platform/TextBoundaries.h"
#include "platform/VantrelError.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace vantrel {

namespace {

// The format is fixed to plain text because a label otherwise guesses it, and a tool name such as
// "<b>x</b>" would be drawn as markup.
QLabel *commandLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel *headline(const QString &text, QWidget *parent)
{
    QLabel *label = commandLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    QLabel *label = commandLabel(text, parent);
    label->setFont(captionFont(label->font()));
    // A palette role rather than a fixed color, so the muted text follows the palette in use.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel *secondary(const QString &text, QWidget *parent)
{
    QLabel *label = commandLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Sets the role as well as the color: a label made by secondary() draws with PlaceholderText, so a
// new WindowText color alone would not show.
void makeRed(QLabel *label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xd7, 0x00, 0x15));
    label->setPalette(palette);
    label->setForegroundRole(QPalette::WindowText);
}

// A preview: monospaced caption text, selectable, as wide as the area and as
// tall as its lines; a line longer than the area wraps, between words where
// it can and anywhere else where it must.
class PreviewText : public QTextEdit
{
public:
    // `parent` must not be null, since its font gives the text size.
    PreviewText(const QString &text, QWidget *parent)
        : QTextEdit(parent)
    {
        setReadOnly(true);
        setAcceptRichText(false);
        // Tab moves on to the next control, so keyboard users are not caught in the text.
        setTabChangesFocus(true);
        setFrameShape(QFrame::NoFrame);
        // The widget is always made as tall as its text, so scrolling is left to the area around
        // it.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Must follow setReadOnly(), which sets the interaction flags itself and would drop
        // selection by keyboard.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        viewport()->setAutoFillBackground(false);
        viewport()->setCursor(Qt::IBeamCursor);
        document()->setDocumentMargin(0);
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(captionFont(parent->font()).pointSizeF());
        setFont(font);
        setPlainText(text);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Catches height changes that come from the layout, such as a different wrap. The text was
        // set before this connection, so the first fit is made by the direct call below.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
            this, [this] { fitHeight(); });
        fitHeight();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The base class lays the text out at the new width first; measured earlier, the height
        // would belong to the old wrapping.
        QTextEdit::resizeEvent(event);
        fitHeight();
    }

private:
    void fitHeight()
    {
        // Rounded up so that the last line is not clipped: a document 45.2 high without a frame
        // needs 46.
        const int height = int(std::ceil(document()->size().height())) + 2 * frameWidth();
        // A new height causes another resize event and so another call; the comparison ends that
        // loop once the height has settled.
        if (height != this->height())
            setFixedHeight(height);
    }
};

QTextEdit *previewText(const QString &text, const QString &name, QWidget *parent)
{
    auto *preview = new PreviewText(EditorCommandWindow::preview(text), parent);
    preview->setObjectName(name);
    return preview;
}

} // namespace

EditorCommandWindow::EditorCommandWindow(
    std::unique_ptr<EditorCommandActivity> activity, std::optional<QString> directory)
    : QWidget(nullptr, Qt::Window)
    , m_id(QUuid::createUuid())
    , m_activity(activity.release())
    , m_directory(std::move(directory))
{
    setObjectName(QStringLiteral("commandWindow"));
    // The constructor released the activity from its unique_ptr, so this parent link is what gets
    // it deleted with the window.
    m_activity->setParent(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Command: ") + withVisibleControls(m_activity->tool().name));
    setGeometry(180, 160, 620, 390);
    setMinimumSize(540, 360);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Escape presses whichever button stands for it in the current block.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &EditorCommandWindow::pressEscape);
    connect(m_activity, &EditorCommandActivity::changed, this, &EditorCommandWindow::rebuild);
    // The first content is built directly, without waiting for a change signal.
    rebuild();
}

EditorCommandWindow::~EditorCommandWindow()
{
    delete m_content;
    // Covers a window destroyed without a close event, and does nothing if one came before. The
    // activity is a child, deleted only after this body, so it can still be used here.
    closed();
}

QString EditorCommandWindow::preview(const QString &text)
{
    // A text of at most this many UTF-16 units cannot hold more characters than that, so it is
    // returned whole without looking for a boundary.
    if (text.size() <= previewLength)
        return text;
    return text.left(graphemePrefixLength(text, previewLength));
}

void EditorCommandWindow::rebuild()
{
    // The activity may signal a change while it is being closed, and that must not build new
    // content in a window on its way out.
    if (m_closed)
        return;
    dropContent();
    // The old button goes with the old content. Unless a block below names a new one, Escape does
    // nothing.
    m_escapeButton = nullptr;
    auto *content = new QWidget(this);
    m_content = content;
    layout()->addWidget(content);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    const EditorTool &tool = m_activity->tool();
    const CommandOrigin &origin = m_activity->origin();
    stack->addWidget(headline(withVisibleControls(tool.name), content));
    stack->addWidget(secondary(origin.sourceTitle + QStringLiteral(" \u00b7 ") + origin.input
            + QStringLiteral(" \u2192 ")
            + (tool.output == EditorCommandOutput::newDraft ? QStringLiteral("New draft")
                                                            : QStringLiteral("Replace input")),
        content));

    // There are three cases: running, ended with a result, and neither, which leaves just the
    // headline and the line under it.
    if (m_activity->running()) {
        auto *progress = new QProgressBar(content);
        progress->setObjectName(QStringLiteral("command.progress"));
        // An equal minimum and maximum of 0 makes the bar a busy indicator, as the progress of a
        // command is not known.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumHeight(8);
        stack->addWidget(progress);
        stack->addWidget(commandLabel(
            QStringLiteral(
                "You can keep editing. Output replaces the source only if it is unchanged."),
            content));
        QLabel *folder = caption(
            QStringLiteral("Working directory: ") + m_directory.value_or(QString()), content);
        folder->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // caption() mutes its text; the folder goes back to the normal text color.
        folder->setForegroundRole(QPalette::WindowText);
        stack->addWidget(folder);
        auto *buttons = new QHBoxLayout;
        auto *close = new QPushButton(QStringLiteral("Close"), content);
        close->setObjectName(QStringLiteral("command.close"));
        connect(close, &QPushButton::clicked, this, &QWidget::close);
        buttons->addWidget(close);
        buttons->addStretch(1);
        // Once cancelling has begun the button stays disabled, so neither a click nor Escape,
        // which checks the same state, asks a second time.
        const bool cancelling = m_activity->cancelling();
        auto *cancel = new QPushButton(
            cancelling ? QStringLiteral("Stopping\u2026") : QStringLiteral("Cancel Command"),
            content);
        cancel->setObjectName(QStringLiteral("command.cancel"));
        cancel->setEnabled(!cancelling);
        connect(cancel, &QPushButton::clicked, m_activity, &EditorCommandActivity::cancel);
        buttons->addWidget(cancel);
        // While the command runs Escape cancels it and leaves the window open; in the result block
        // below it closes the window.
        m_escapeButton = cancel;
        stack->addLayout(buttons);
    } else if (const std::optional<EditorCommandResult> &result = m_activity->result()) {
        QLabel *message = secondary(m_activity->message(), content);
        message->setObjectName(QStringLiteral("command.message"));
        if (result->failure)
            makeRed(message);
        stack->addWidget(message);
        // The stretch of 1 gives the results the spare height of the window.
        stack->addWidget(buildResultArea(*result), 1);
        // Compares the cut texts with the full ones instead of testing the limit again, so the
        // note appears exactly when a preview is shorter than its text.
        if (preview(result->output).size() < result->output.size()
            || preview(result->diagnostic).size() < result->diagnostic.size()) {
            stack->addWidget(
                caption(QStringLiteral("Previews shortened. Keep Output and Copy "
                                       "Diagnostics use their complete, separate texts."),
                    content));
        }
        // Kept in the window rather than in the content, so the message survives later rebuilds,
        // for instance after copying the diagnostics.
        if (m_keepError) {
            QLabel *error = commandLabel(*m_keepError, content);
            error->setObjectName(QStringLiteral("command.keepError"));
            makeRed(error);
            stack->addWidget(error);
        }
        auto *buttons = new QHBoxLayout;
        auto *close = new QPushButton(QStringLiteral("Close"), content);
        close->setObjectName(QStringLiteral("command.close"));
        connect(close, &QPushButton::clicked, this, &QWidget::close);
        buttons->addWidget(close);
        m_escapeButton = close;
        buttons->addStretch(1);
        if (m_activity->canKeepOutput()) {
            auto *keep = new QPushButton(QStringLiteral("Keep Output Only in New Draft"), content);
            keep->setObjectName(QStringLiteral("command.keep"));
            connect(keep, &QPushButton::clicked, this, &EditorCommandWindow::keepOutput);
            buttons->addWidget(keep);
        }
        stack->addLayout(buttons);
    }
    // Without a results area this takes the spare height and holds the content at the top; with
    // one, the factor of 0 leaves that height to the results.
    stack->addStretch(m_activity->running() || !m_activity->result() ? 1 : 0);
    // A child added to a shown window stays hidden until shown itself.
    content->show();
}

QWidget *EditorCommandWindow::buildResultArea(const EditorCommandResult &result)
{
    // rebuild() has to set m_content before it calls this, because the new content is the parent
    // here.
    auto *scroll = new QScrollArea(m_content);
    scroll->setObjectName(QStringLiteral("command.results"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, because a bar that comes and goes would change the width, and with it the
    // wrapping and height of the previews.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setMinimumHeight(140);
    auto *area = new QWidget(scroll);
    auto *sections = new QVBoxLayout(area);
    sections->setSpacing(14);

    auto *output = new QVBoxLayout;
    output->setSpacing(6);
    output->addWidget(headline(QStringLiteral("Output"), area));
    output->addWidget(caption(QStringLiteral("Only this text is kept in the output draft."), area));
    if (result.output.isEmpty())
        output->addWidget(caption(QStringLiteral("No output."), area));
    else
        output->addWidget(previewText(result.output, QStringLiteral("command.output"), area));
    sections->addLayout(output);

    // The whole section depends on there being diagnostics, so the copy button is not offered for
    // an empty text.
    if (!result.diagnostic.isEmpty()) {
        auto *divider = new QFrame(area);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        sections->addWidget(divider);
        auto *diagnostics = new QVBoxLayout;
        diagnostics->setSpacing(6);
        auto *row = new QHBoxLayout;
        row->addWidget(headline(QStringLiteral("Diagnostics"), area));
        row->addStretch(1);
        // The label comes from a flag in the window, because the clicked button itself is replaced
        // by the rebuild.
        auto *copy = new QPushButton(m_copiedDiagnostics ? QStringLiteral("Diagnostics Copied")
                                                         : QStringLiteral("Copy Diagnostics"),
            area);
        copy->setObjectName(QStringLiteral("command.copyDiagnostics"));
        connect(copy, &QPushButton::clicked, this, &EditorCommandWindow::copyDiagnostics);
        row->addWidget(copy);
        diagnostics->addLayout(row);
        diagnostics->addWidget(caption(
            QStringLiteral("Messages from the command; kept separate from its output."), area));
        // Only the shortened text is shown here; the copy button goes through the activity instead
        // of reading this widget.
        diagnostics->addWidget(
            previewText(result.diagnostic, QStringLiteral("command.diagnostics"), area));
        sections->addLayout(diagnostics);
    }
    sections->addStretch(1);
    // Comes after the area has its layout, which the scroll area needs in order to size the
    // widget.
    scroll->setWidget(area);
    return scroll;
}

// Runs inside the click of the keep button. A failure is stored and shown by rebuild() with the
// window left open; only a call that did not throw reaches close().
void EditorCommandWindow::keepOutput()
{
    try {
        m_activity->keepOutput(true);
    } catch (const VantrelError &error) {
        m_keepError = error.userMessage();
        rebuild();
        return;
    } catch (const std::exception &error) {
        m_keepError = QString::fromUtf8(error.what());
        rebuild();
        return;
    }
    close();
}

void EditorCommandWindow::copyDiagnostics()
{
    // The activity supplies the text and the window only the way to the clipboard.
    m_activity->copyDiagnostics(
        [](const QString &text) { QGuiApplication::clipboard()->setText(text); });
    // Set before the rebuild, which reads it to label the new button "Diagnostics Copied".
    m_copiedDiagnostics = true;
    rebuild();
}

void EditorCommandWindow::dropContent()
{
    // A button of the old content may be the one whose click got here: it
    // leaves the window now and goes once its click has returned.
    if (QWidget *old = m_content) {
        old->hide();
        // Taking the parent away removes the old content from the window's layout, but also from
        // the window's ownership, so deleteLater() has to follow.
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_content = nullptr;
}

void EditorCommandWindow::pressEscape()
{
    if (m_escapeButton && m_escapeButton->isEnabled())
        m_escapeButton->click();
}

void EditorCommandWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // An event that was not accepted leaves the window open, so nothing may be torn down yet.
    if (!event->isAccepted())
        return;
    closed();
    // Deleted later because this object is still handling its own close event.
    deleteLater();
}

void EditorCommandWindow::closed()
{
    if (m_closed)
        return;
    // Set before anything else is undone: closing the activity may lead back into rebuild() or
    // here, and both return at once when they see the flag.
    m_closed = true;
    m_activity->close();
    dropContent();
    // Needs the activity to reach the registries, so it must run while the activity still exists.
    m_activity->registries().windows.remove(m_id);
}

void openCommandWindow(std::unique_ptr<EditorCommandActivity> activity, QString input,
    std::optional<QString> directory)
{
    // Fetched now, because `activity` is empty once it has been moved into the window.
    EditorCommandRegistries &registries = activity->registries();
    // When there is no room the activity is never started and is destroyed with the parameter that
    // owns it.
    if (registries.full())
        return;
    // The directory is copied here because start() below takes the original by move.
    auto *window = new EditorCommandWindow(std::move(activity), directory);
    registries.windows.insert(window->id(), window);
    window->show();
    window->raise();
    window->activateWindow();
    // The callbacks may be called after the window is gone. This pointer then reads as null, so
    // the first answers false and the second does nothing.
    const QPointer<EditorCommandWindow> held(window);
    // Started last, when the window is registered and shown, so that changes and a request to
    // close find it ready.
    window->activity()->start(
        std::move(input), std::move(directory), [held] { return held && held->isActiveWindow(); },
        [held] {
            if (held)
                held->close();
        });
}

} // namespace vantrel
