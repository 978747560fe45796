/*
 * Keeps a web page showing the current text of one buffer. loadShell builds the page and hands it
 * to the surface; once pageLoaded reports it, render sends the text as a script call and
 * finishRender takes the result. Edits arrive through textEdited and wait out a pause before
 * render runs. m_pending means there is text still to send, m_serial changes with edits and
 * m_epoch with each page load, which tells outdated results from current ones. Only one render
 * runs at a time, and stop is final.
 */
#include "window/MarkdownPreviewCoordinator.h"

#include "platform/DurableFile.h"
#include "platform/FileError.h"
#include "platform/PresentationDeferral.h"
#include "platform/Uuid.h"
#include "registry/RecoveryBuffer.h"
#include "text/EditorTextStorage.h"
#include "window/MarkdownPreviewAssets.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUrlQuery>

#include <cerrno>

namespace vantrel {

namespace {

const QString kPreparing = QStringLiteral("Preparing preview…");
// textEdited compares the status with this text to see whether an update is already announced, so
// it must differ from the other messages.
const QString kUpdating = QStringLiteral("Updating preview…");
const QString kRendered = QStringLiteral("Preview of current text · Changes need not be saved");
const QString kResourcesMissing = QStringLiteral(
    "Preview resources could not be loaded. Close and reopen the preview to retry.");
const QString kTooLong = QStringLiteral("Live preview is limited to about 1 million characters. "
                                        "You can still edit and save the full document.");
const QString kRenderFailed = QStringLiteral(
    "Preview could not be rendered. Refresh to retry; your source text is unchanged.");
const QString kTooSlow = QStringLiteral("Preview is taking too long. Close it to release "
                                        "resources; your source text remains editable.");
const QString kStopped
    = QStringLiteral("Preview stopped. Refresh to reopen it; your source text is unchanged.");
const QString kOutsideFolder
    = QStringLiteral("This link is outside the document folder or uses an unsupported path.");
const QString kLinkRefused = QStringLiteral("This link cannot be opened from the preview.");

QString readPreviewResource(const QString &folder, const QString &name)
{
    const QString path = folder + u'/' + name;
    QFile file(path);
    // An errno value is chosen by hand here: a file that exists but does not open counts as
    // EACCES, any other as ENOENT.
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(FileError::Operation::read, path, file.exists() ? EACCES : ENOENT);
    return QString::fromUtf8(file.readAll());
}

} // namespace

MarkdownPreviewState::MarkdownPreviewState(QObject *parent)
    : QObject(parent)
    , m_status(kPreparing)
{ }

// Emits only on a real change, so setting the same status again costs the listeners nothing.
void MarkdownPreviewState::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit changed();
}

void MarkdownPreviewState::setFailed(bool failed)
{
    if (failed == m_failed)
        return;
    m_failed = failed;
    emit changed();
}

// Puts the scripts and the style into the page itself, so it loads nothing else to start. Scripts
// run in page order, which makes markdown-it available before preview.js. Throws FileError when
// the folder or one of the three resources cannot be read.
QString buildPreviewPage(const QString &folder, bool dark)
{
    if (!QDir(folder).exists())
        throw FileError(FileError::Operation::read, folder, ENOENT);
    const QString markdownIt = readPreviewResource(folder, QStringLiteral("markdown-it.min.js"));
    const QString script = readPreviewResource(folder, QStringLiteral("preview.js"));
    const QString style = readPreviewResource(folder, QStringLiteral("preview.css"));
    // A new nonce for each page marks the style and the two scripts written here. Under the page's
    // policy, inline scripts and styles without it are not applied, such as those that might come
    // with the rendered text.
    const QString nonce = uuidString(newUuid());
    QString page;
    page.reserve(markdownIt.size() + script.size() + style.size() + 1024);
    page += QStringLiteral("<!DOCTYPE html><html data-appearance=\"")
        + (dark ? QStringLiteral("dark") : QStringLiteral("light"))
        + QStringLiteral("\"><head><meta charset=\"utf-8\">\n");
    page += QStringLiteral(
        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n");
    page += QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                           "'none'; script-src 'nonce-")
        + nonce + QStringLiteral("'; style-src 'nonce-") + nonce
        + QStringLiteral("'; img-src vantrel-preview:; connect-src 'none'; frame-src 'none'; "
                         "object-src 'none'; base-uri 'none'; form-action 'none'\">\n");
    page += QStringLiteral("<style nonce=\"") + nonce + QStringLiteral("\">") + style
        + QStringLiteral("</style></head>");
    page += QStringLiteral(
        "<body><article id=\"article\" aria-label=\"Markdown preview\"></article>\n");
    page += QStringLiteral("<script nonce=\"") + nonce + QStringLiteral("\">") + markdownIt
        + QStringLiteral("</script>");
    page += QStringLiteral("<script nonce=\"") + nonce + QStringLiteral("\">") + script
        + QStringLiteral("</script></body></html>");
    return page;
}

MarkdownPreviewCoordinator::MarkdownPreviewCoordinator(RecoveryBuffer *buffer,
    MarkdownPreviewState *state, std::function<void(const QString &)> openDocument,
    QThreadPool *pool, QObject *parent)
    : QObject(parent)
    , openExternal([](const QUrl &url) { QDesktopServices::openUrl(url); })
    , m_buffer(buffer)
    , m_state(state)
    , m_assets(new MarkdownPreviewAssets(pool, this))
    , m_epoch(newUuid())
    , m_openDocument(std::move(openDocument))
{
    m_debounce.setSingleShot(true);
    m_watchdog.setSingleShot(true);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        // Keys since the pause began moved its end: it waits on for the rest.
        const qint64 quiet = m_sinceEdit.isValid() ? m_sinceEdit.elapsed() : -1;
        // quiet is -1 when no edit was noted or a refresh cleared the clock, and the render then
        // starts at once. With a pause of 300 ms, for example, and the last key 100 ms ago, the
        // timer would run for another 200 ms.
        if (quiet >= 0 && quiet < m_timing.debounce.count()) {
            m_debounce.start(m_timing.debounce - std::chrono::milliseconds(quiet));
            return;
        }
        render();
    });
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        if (!m_rendering)
            return;
        // The render is not aborted and m_rendering stays set. A late result is still accepted by
        // finishRender, while m_overdue makes a refresh load a new page instead of waiting for
        // this one.
        m_overdue = true;
        fail(kTooSlow);
    });
    if (m_state) {
        // The state may outlive the coordinator, so the handler holds only a guarded pointer; stop
        // also clears it.
        m_state->refresh = [self = QPointer<MarkdownPreviewCoordinator>(this)] {
            if (self)
                self->refreshPreview();
        };
    }
    observe(buffer);
}

MarkdownPreviewCoordinator::~MarkdownPreviewCoordinator()
{
    stop();
}

// Passes the arguments as one JSON array, which is also a valid script literal: quotes,
// backslashes and line breaks in the source are escaped and cannot end the string. The source is
// joined with + and not put through arg(), so a %1 in the text stays as it is.
QString MarkdownPreviewCoordinator::renderScript(
    const QString &source, bool hasFolder, const QString &token, bool resetScroll)
{
    QString arguments
        = QString::fromUtf8(QJsonDocument(QJsonArray {source, hasFolder, token, resetScroll})
                                .toJson(QJsonDocument::Compact));
    // JSON allows these two separators in strings; older script engines end
    // a line at them.
    arguments.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    arguments.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    // The page renders synchronously; a thrown error, a false result or a
    // promise (which this call cannot wait for) counts as a failed render.
    return QStringLiteral("(function (a) { try { const r = renderMarkdown(a[0], a[1], a[2], a[3]); "
                          "return r !== false && !(r && typeof r.then === 'function'); } "
                          "catch (e) { return false; } })(")
        + arguments + u')';
}

void MarkdownPreviewCoordinator::attach(MarkdownPreviewSurface *surface)
{
    m_surface = surface;
    loadShell();
}

void MarkdownPreviewCoordinator::update(RecoveryBuffer *buffer)
{
    if (m_stopped || !buffer)
        return;
    // The path is compared as well as the buffer, because saving under another name can move the
    // folder that images and links are resolved in.
    if (buffer == m_buffer.data() && m_path == buffer->record().externalPath)
        return;
    m_buffer = buffer;
    observe(buffer);
    scheduleRender(false);
}

void MarkdownPreviewCoordinator::observe(RecoveryBuffer *buffer)
{
    // The old connection goes first, so edits of a buffer no longer shown do not trigger a render.
    disconnect(m_observer);
    m_observer = {};
    if (!buffer)
        return;
    m_path = buffer->record().externalPath;
    // Colouring changes attributes only and renders nothing.
    m_observer = connect(&buffer->storage(), &EditorTextStorage::textEdited, this,
        [this](EditorTextStorage::EditActions actions) {
            if (m_buffer && actions.testFlag(EditorTextStorage::editedCharacters))
                textEdited();
        });
}

void MarkdownPreviewCoordinator::loadShell()
{
    if (m_stopped)
        return;
    ++m_serial;
    m_ready = false;
    m_rendering = false;
    // Makes the first render after loading send the text even though nothing was edited.
    m_pending = true;
    m_watchdog.stop();
    m_overdue = false;
    // A result from the previous page carries the old epoch and is dropped by finishRender, so it
    // cannot clear the flags of a render on the new page.
    m_epoch = newUuid();
    m_oversized = false;
    if (m_state) {
        m_state->setFailed(false);
        m_state->setStatus(kPreparing);
    }
    if (!m_surface) {
        // Without an expected navigation pageLoaded ignores what it is told; a later attach starts
        // the load.
        m_shellNavigation.reset();
        return;
    }
    QString page;
    try {
        page = buildPreviewPage(m_resourceFolder, m_dark);
        // Remembers the colours the page was built with, so pageLoaded can tell whether they
        // changed during the load.
        m_pageDark = m_dark;
    } catch (...) {
        fail(kResourcesMissing);
        return;
    }
    m_shellNavigation = m_surface->load(page);
}

void MarkdownPreviewCoordinator::setDarkAppearance(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    // A page still loading was built with the old colours: it is switched
    // once it has loaded (see pageLoaded).
    if (m_surface && m_ready) {
        m_pageDark = m_dark;
        m_surface->run(appearanceScript());
    }
}

QString MarkdownPreviewCoordinator::appearanceScript() const
{
    // Sets the same data-appearance attribute that buildPreviewPage writes on the html element.
    return QStringLiteral("document.documentElement.dataset.appearance = '%1'")
        .arg(m_dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

void MarkdownPreviewCoordinator::pageLoaded(quint64 navigation)
{
    // Only the load started last counts; the end of an earlier one is ignored.
    if (m_stopped || m_shellNavigation != navigation)
        return;
    // After a failure, a load that still finishes does not make the page ready; a refresh loads it
    // anew.
    if (m_state && m_state->failed())
        return;
    m_ready = true;
    if (m_surface && m_pageDark != m_dark) {
        m_pageDark = m_dark;
        m_surface->run(appearanceScript());
    }
    render();
}

// A key costs the preview no more than noting it: a pause still running
// waits on from this key (no timer restarted per key), and the first key of a
// pause sets the status and starts the pause once its pixels are sent, once
// for all the keys of one turn of the event loop.
void MarkdownPreviewCoordinator::textEdited()
{
    if (m_stopped)
        return;
    // Noted before anything else, because the debounce handler measures the remaining pause from
    // here.
    m_sinceEdit.start();
    if (m_pending && m_debounce.isActive()
        && (!m_state || (!m_state->failed() && m_state->status() == kUpdating))) {
        // The running pause will lead to a render anyway; the new serial only marks a render
        // already under way as outdated.
        ++m_serial;
        return;
    }
    PresentationDeferral::runOnce(
        this, "preview render", [self = QPointer<MarkdownPreviewCoordinator>(this)] {
            if (self)
                self->scheduleRender(false);
        });
}

void MarkdownPreviewCoordinator::scheduleRender(bool immediate)
{
    if (m_stopped)
        return;
    if (immediate)
        m_sinceEdit.invalidate();
    // While the text stays over the limit, the message about its length is left standing and no
    // timer starts. The first edit that brings it back within the limit resumes normal rendering.
    if (m_oversized) {
        if (!m_buffer || m_buffer->storage().length() > renderLimit)
            return;
        m_oversized = false;
    }
    m_pending = true;
    ++m_serial;
    // A page that is not ready keeps its failure: only a reload (Refresh)
    // can bring it back, and the message says so.
    if (m_state && (m_ready || !m_state->failed())) {
        m_state->setStatus(kUpdating);
        m_state->setFailed(false);
    }
    m_debounce.start(immediate ? std::chrono::milliseconds(0) : m_timing.debounce);
}

void MarkdownPreviewCoordinator::render()
{
    // When the page is loading or busy, m_pending stays set and pageLoaded or finishRender calls
    // again. That is why it is cleared only after these checks.
    if (m_stopped || !m_ready || m_rendering || !m_pending)
        return;
    if (!m_buffer || !m_surface)
        return;
    m_pending = false;
    if (m_buffer->storage().length() > renderLimit) {
        // Drops the images under way and empties the article, so the page does not go on showing
        // an outdated text under the message.
        m_assets->cancelAll();
        m_surface->run(QStringLiteral("document.getElementById('article').replaceChildren()"));
        m_oversized = true;
        fail(kTooLong);
        return;
    }
    m_rendering = true;
    m_overdue = false;
    // These values are fixed at sending time; finishRender compares them with the current ones to
    // see what has changed in between.
    const quint64 serial = m_serial;
    const QUuid documentID = m_buffer->id();
    const QUuid epoch = m_epoch;
    const QString token = uuidString(newUuid());
    // Compared with the last document rendered successfully: edits of the same one keep the scroll
    // position, another one starts afresh.
    const bool resetScroll = m_renderedDocument != documentID;
    const std::optional<QString> path = m_buffer->record().externalPath;
    // Must come before the script runs, since the page asks for images with this token while
    // rendering, and requests with another token are refused. A document without a path has no
    // folder, so no local image resolves.
    m_assets->begin(
        path ? std::optional<QString>(DurableFile::folderOf(*path)) : std::nullopt, token);
    const bool hasFolder = m_assets->folder().has_value();
    m_watchdog.start(m_timing.watchdog);
    m_surface->run(renderScript(m_buffer->text(), hasFolder, token, resetScroll),
        [self = QPointer<MarkdownPreviewCoordinator>(this), epoch, serial, documentID](
            bool succeeded) {
            if (self)
                self->finishRender(succeeded, epoch, serial, documentID);
        });
}

void MarkdownPreviewCoordinator::finishRender(
    bool succeeded, const QUuid &epoch, quint64 serial, const QUuid &documentID)
{
    if (m_stopped || epoch != m_epoch)
        return;
    m_watchdog.stop();
    m_rendering = false;
    m_overdue = false;
    // The text changed while the page was working. The newer text is sent at once, without waiting
    // for the pause, and the status is left for that render to set.
    if (serial != m_serial) {
        render();
        return;
    }
    if (succeeded) {
        m_renderedDocument = documentID;
        if (m_state) {
            m_state->setFailed(false);
            m_state->setStatus(kRendered);
        }
    } else {
        fail(kRenderFailed);
    }
}

void MarkdownPreviewCoordinator::refreshPreview()
{
    if (m_stopped)
        return;
    // A page that is not ready, has failed, or is stuck in a render is
    // loaded anew; a healthy one renders at once.
    if ((m_state && m_state->failed()) || !m_ready || m_overdue)
        loadShell();
    else
        scheduleRender(true);
}

// Clearing m_ready blocks further renders, and edits leave the message in place. A refresh then
// finds the page not ready and loads a new one.
void MarkdownPreviewCoordinator::processEnded()
{
    if (m_stopped)
        return;
    m_ready = false;
    m_rendering = false;
    m_watchdog.stop();
    m_overdue = false;
    fail(kStopped);
}

void MarkdownPreviewCoordinator::fail(const QString &message)
{
    if (!m_state)
        return;
    m_state->setStatus(message);
    m_state->setFailed(true);
}

// Tells whether the web view itself may navigate. Only the page's own load may; an activated link
// is handed to openExternal or m_openDocument, or refused with a message, and the answer is false
// in each case.
bool MarkdownPreviewCoordinator::decidePolicy(const QUrl &url, Navigation kind)
{
    if (m_stopped || url.isEmpty())
        return false;
    if (kind == Navigation::pageLoad)
        return true;
    if (kind != Navigation::linkActivated)
        return false;
    const QString scheme = url.scheme().toLower();
    // An address with a user name or password falls through to the refusal below.
    if ((scheme == u"https" || scheme == u"http" || scheme == u"mailto") && url.userName().isEmpty()
        && url.password().isEmpty()) {
        if (openExternal)
            openExternal(url);
        return false;
    }
    if (scheme == u"vantrel-link" && url.host() == u"document") {
        const QList<std::pair<QString, QString>> items
            = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        const auto path = std::find_if(
            items.begin(), items.end(), [](const auto &item) { return item.first == u"path"; });
        if (path != items.end() && !path->second.isEmpty()) {
            // Links follow the same rule as images and use the folder of the latest render, so the
            // target must exist inside it.
            if (const std::optional<QString> file
                = resolvePreviewReference(path->second, m_assets->folder())) {
                if (m_openDocument)
                    m_openDocument(*file);
            } else if (m_state) {
                // Only the status changes, not the failed flag: the page is still good and a
                // refresh need not reload it.
                m_state->setStatus(kOutsideFolder);
            }
            return false;
        }
    }
    if (m_state)
        m_state->setStatus(kLinkRefused);
    return false;
}

void MarkdownPreviewCoordinator::stop()
{
    if (m_stopped)
        return;
    // Set first, so that calls coming back while the rest is taken down return at once. The
    // destructor calls stop again, which then does nothing.
    m_stopped = true;
    ++m_serial;
    disconnect(m_observer);
    m_observer = {};
    m_debounce.stop();
    m_watchdog.stop();
    m_assets->cancelAll();
    if (m_state)
        m_state->refresh = nullptr;
    if (m_surface)
        m_surface->stopLoading();
    m_surface = nullptr;
    m_buffer = nullptr;
    m_shellNavigation.reset();
}

} // namespace vantrel
