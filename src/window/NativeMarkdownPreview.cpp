#include "window/NativeMarkdownPreview.h"

#include "window/MarkdownPreviewAssets.h"
#include "window/PreviewSplitPane.h"

#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QJSValue>
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWebEngineProfile>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <cmath>

#include <unistd.h>

namespace vantrel {

namespace {

const QByteArray kAssetScheme = QByteArrayLiteral("vantrel-preview");
const QByteArray kLinkScheme = QByteArrayLiteral("vantrel-link");

// One image request of the page, answered once.
class WebAssetRequest : public PreviewAssetRequest
{
public:
    explicit WebAssetRequest(QWebEngineUrlRequestJob *job)
        : m_job(job)
        , m_url(job->requestUrl())
    { }

    QUrl url() const override { return m_url; }

    void fail(PreviewAssetError error) override
    {
        if (!m_job)
            return;
        switch (error) {
        case PreviewAssetError::noPermission:
            m_job->fail(QWebEngineUrlRequestJob::RequestDenied);
            break;
        case PreviewAssetError::cancelled:
            m_job->fail(QWebEngineUrlRequestJob::RequestAborted);
            break;
        case PreviewAssetError::tooLarge:
        case PreviewAssetError::fileSystem:
            m_job->fail(QWebEngineUrlRequestJob::RequestFailed);
            break;
        }
        m_job = nullptr;
    }

    void reply(const QByteArray &mimeType, const QByteArray &bytes) override
    {
        if (!m_job)
            return;
        auto *body = new QBuffer(m_job);
        body->setData(bytes);
        body->open(QIODevice::ReadOnly);
        m_job->reply(mimeType, body);
        m_job = nullptr;
    }

private:
    QPointer<QWebEngineUrlRequestJob> m_job;
    QUrl m_url;
};

} // namespace

class PreviewSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    explicit PreviewSchemeHandler(MarkdownPreviewAssets &assets)
        : m_assets(&assets)
    { }

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        auto request = std::make_shared<WebAssetRequest>(job);
        // A job the engine drops (the image left the page) is stopped.
        connect(job, &QObject::destroyed, this, [assets = m_assets, request] {
            if (assets)
                assets->stop(request.get());
        });
        if (m_assets)
            m_assets->start(request);
        else
            request->fail(PreviewAssetError::cancelled);
    }

private:
    QPointer<MarkdownPreviewAssets> m_assets;
};

// Document links are decided by the navigation policy; nothing is ever
// loaded from them.
class PreviewLinkSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

// The page opens no connection: besides its own page and the two schemes,
// every request is blocked, whatever the page's policy allowed.
class PreviewNetworkGuard : public QWebEngineUrlRequestInterceptor
{
public:
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme();
        const bool allowed = scheme == u"data" || scheme == u"about"
            || scheme == QLatin1String(kAssetScheme) || scheme == QLatin1String(kLinkScheme);
        info.block(!allowed);
    }
};

namespace {

// The page item: a web view with the profile and the settings of the
// preview, filled by `loadHtml`.
const QByteArray kPreviewPageItem = QByteArrayLiteral(R"(
import QtWebEngine
WebEngineView {
    settings.javascriptCanOpenWindows: false
    settings.javascriptCanAccessClipboard: false
    settings.localContentCanAccessRemoteUrls: false
    settings.localContentCanAccessFileUrls: false
    settings.pluginsEnabled: false
    settings.errorPageEnabled: false
    settings.navigateOnDropEnabled: false
    settings.webGLEnabled: false
    settings.pdfViewerEnabled: false
}
)");

QMetaMethod methodNamed(const QObject *object, QMetaMethod::MethodType type, const char *name)
{
    const QMetaObject *meta = object->metaObject();
    for (int index = meta->methodCount() - 1; index >= 0; --index) {
        const QMetaMethod method = meta->method(index);
        if (method.methodType() == type && method.name() == name)
            return method;
    }
    return {};
}

// Connects the page item's signal to the preview's slot by their names: the
// item's class has no public header.
void connectPageSignal(QObject *page, const char *signal, QObject *preview, const char *slot)
{
    const bool connected = QObject::connect(page, methodNamed(page, QMetaMethod::Signal, signal),
        preview, methodNamed(preview, QMetaMethod::Slot, slot));
    Q_ASSERT_X(connected, "NativeMarkdownPreview", signal);
    Q_UNUSED(connected);
}

} // namespace

void NativeMarkdownPreview::prepareWebEngine()
{
    static const bool prepared = [] {
        if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        for (const QByteArray &name : {kAssetScheme, kLinkScheme}) {
            QWebEngineUrlScheme scheme(name);
            scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
            scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
            QWebEngineUrlScheme::registerScheme(scheme);
        }
        // The offscreen platform has no OpenGL: the page draws in software.
        if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    Q_UNUSED(prepared);
}

NativeMarkdownPreview::NativeMarkdownPreview(RecoveryBuffer *buffer, MarkdownPreviewState *state,
    std::function<void(const QString &)> openDocument, QThreadPool *pool, QWidget *parent)
    : QWidget(parent)
    , m_coordinator(
          new MarkdownPreviewCoordinator(buffer, state, std::move(openDocument), pool, this))
{
    prepareWebEngine();
    // No storage name: the profile keeps nothing on disk.
    m_profile = new QQuickWebEngineProfile(this);
    m_profile->setOffTheRecord(true);
    m_profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    m_schemeHandler = std::make_unique<PreviewSchemeHandler>(m_coordinator->assets());
    m_linkHandler = std::make_unique<PreviewLinkSchemeHandler>();
    m_networkGuard = std::make_unique<PreviewNetworkGuard>();
    m_profile->installUrlSchemeHandler(kAssetScheme, m_schemeHandler.get());
    m_profile->installUrlSchemeHandler(kLinkScheme, m_linkHandler.get());
    m_profile->setUrlRequestInterceptor(m_networkGuard.get());

    m_window = new QQuickView;
    // The page fills its window.
    const auto fill = [this] {
        if (m_page)
            m_page->setSize(m_window->contentItem()->size());
    };
    connect(m_window->contentItem(), &QQuickItem::widthChanged, this, fill);
    connect(m_window->contentItem(), &QQuickItem::heightChanged, this, fill);
    // The offscreen platform makes every window it shows the focused one,
    // an embedded one too, and the container then takes the focus from the
    // text; a window system gives the page the keys only when it is clicked
    // or given them. Offscreen, the keys go back to where they were unless
    // the page was given them.
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
            if (now || !old || old == m_surface || old->window() != window()
                || QGuiApplication::focusWindow() != m_window || !window()->windowHandle())
                return;
            window()->windowHandle()->requestActivate();
            old->setFocus(Qt::ActiveWindowFocusReason);
        });
    }
    // The page's scripts report to this object; the engine never owns it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    // The container owns the page's window from here on.
    m_surface = QWidget::createWindowContainer(m_window, this);
    m_surface->setObjectName(QStringLiteral("markdown.preview.page"));
    m_surface->setAccessibleName(QStringLiteral("Rendered Markdown"));
    // The page takes the keys only when clicked or given them.
    m_surface->setFocusPolicy(Qt::ClickFocus);
    m_surface->setMinimumSize(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_surface);
    applyPalette();
    replacePage();
    m_coordinator->attach(this);
}

// The page takes the palette's appearance, and its background shows the
// palette's base colour until the page has drawn.
void NativeMarkdownPreview::applyPalette()
{
    m_coordinator->setDarkAppearance(isDarkPalette(palette()));
    const QColor base = palette().color(QPalette::Base);
    m_window->setColor(base);
    if (m_page)
        m_page->setProperty("backgroundColor", base);
}

bool NativeMarkdownPreview::isDarkPalette(const QPalette &palette)
{
    return palette.color(QPalette::Base).lightness() < palette.color(QPalette::Text).lightness();
}

void NativeMarkdownPreview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
}

NativeMarkdownPreview::~NativeMarkdownPreview()
{
    m_coordinator->stop();
    m_scripts.clear();
    // Pages go before the profile they use, and with their window.
    delete m_page.data();
    delete m_surface;
    m_profile->removeAllUrlSchemeHandlers();
    m_profile->setUrlRequestInterceptor(nullptr);
    delete m_profile;
}

void NativeMarkdownPreview::replacePage()
{
    QQuickItem *previous = m_page.data();
    QQmlEngine *engine = m_window->engine();
    QQmlComponent component(engine);
    component.setData(
        kPreviewPageItem, QUrl(QStringLiteral("qrc:/MarkdownPreview/PreviewPage.qml")));
    QObject *made = !component.isReady()
        ? nullptr
        : component.createWithInitialProperties(
            {{QStringLiteral("profile"), QVariant::fromValue(m_profile)},
                {QStringLiteral("backgroundColor"), palette().color(QPalette::Base)},
                {QStringLiteral("zoomFactor"), m_zoom}});
    auto *page = qobject_cast<QQuickItem *>(made);
    if (!page) {
        // Only a missing web engine module gets here: the preview stays
        // empty and says why.
        qWarning("Markdown preview: %s", qPrintable(component.errorString()));
        delete made;
        m_page = nullptr;
    } else {
        page->setParentItem(m_window->contentItem());
        page->setSize(m_window->contentItem()->size());
        m_page = page;
        connectPage(page);
    }
    m_pageUsed = false;
    m_expectingOwnLoad = false;
    // Scripts of the previous page never report back now.
    for (auto it = m_scripts.begin(); it != m_scripts.end();) {
        if (it->second.page == m_page.data()) {
            ++it;
            continue;
        }
        auto done = std::move(it->second.done);
        it = m_scripts.erase(it);
        done(QVariant());
    }
    // The previous page's render process goes with it, even one stuck in a
    // script.
    delete previous;
}

void NativeMarkdownPreview::connectPage(QQuickItem *page)
{
    connectPageSignal(page, "loadingChanged", this, "pageLoadingChanged");
    connectPageSignal(page, "navigationRequested", this, "pageNavigationRequested");
    connectPageSignal(page, "renderProcessTerminated", this, "pageProcessEnded");
    connectPageSignal(page, "contextMenuRequested", this, "pageContextMenuRequested");
    // Connected, the page's console messages go nowhere instead of the log.
    connectPageSignal(page, "javaScriptConsoleMessage", this, "pageConsoleMessage");
}

void NativeMarkdownPreview::pageLoadingChanged(const QWebEngineLoadingInfo &info)
{
    if (sender() == m_page.data() && info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
        m_coordinator->pageLoaded(m_loads);
}

void NativeMarkdownPreview::pageNavigationRequested(QWebEngineNavigationRequest *request)
{
    using Navigation = MarkdownPreviewCoordinator::Navigation;
    bool allowed = false;
    if (sender() == m_page.data()) {
        Navigation kind = Navigation::other;
        if (m_expectingOwnLoad && request->isMainFrame()
            && request->navigationType() == QWebEngineNavigationRequest::TypedNavigation
            && request->url().scheme() == u"data") {
            m_expectingOwnLoad = false;
            kind = Navigation::pageLoad;
        } else if (request->navigationType()
            == QWebEngineNavigationRequest::LinkClickedNavigation) {
            kind = Navigation::linkActivated;
        }
        allowed = m_coordinator->decidePolicy(request->url(), kind);
    }
    if (allowed)
        request->accept();
    else
        request->reject();
}

void NativeMarkdownPreview::pageProcessEnded()
{
    if (sender() == m_page.data())
        m_coordinator->processEnded();
}

void NativeMarkdownPreview::pageContextMenuRequested(QWebEngineContextMenuRequest *request)
{
    // The page has no context menu.
    request->setAccepted(true);
}

void NativeMarkdownPreview::pageConsoleMessage()
{ }

QWindow *NativeMarkdownPreview::pageWindow() const
{
    return m_window;
}

double NativeMarkdownPreview::zoomFactor() const
{
    return m_page ? m_page->property("zoomFactor").toDouble() : m_zoom;
}

qint64 NativeMarkdownPreview::renderProcessID() const
{
    return m_page ? m_page->property("renderProcessPid").toLongLong() : 0;
}

void NativeMarkdownPreview::update(RecoveryBuffer *buffer, double zoom)
{
    const double usable = PreviewSplitPane::usableZoom(zoom);
    m_zoom = usable;
    if (m_page && zoomFactor() != usable)
        m_page->setProperty("zoomFactor", usable);
    m_coordinator->update(buffer);
}

quint64 NativeMarkdownPreview::load(const QString &html)
{
    // Every reload gets a fresh page and render process: the old one may
    // have ended or be stuck in a render.
    if (m_pageUsed)
        replacePage();
    m_pageUsed = true;
    ++m_loads;
    if (m_page) {
        m_expectingOwnLoad = true;
        QMetaObject::invokeMethod(
            m_page.data(), "loadHtml", Q_ARG(QString, html), Q_ARG(QUrl, QUrl()));
    }
    return m_loads;
}

void NativeMarkdownPreview::evaluate(
    const QString &script, std::function<void(const QVariant &)> done)
{
    if (!m_page) {
        done(QVariant());
        return;
    }
    QQmlEngine *engine = m_window->engine();
    // One function per call, which hands the script's value back with the
    // call's number.
    static const QString kReply = QStringLiteral(
        "(function (host, id) { return function (value) { host.scriptFinished(id, value); }; })");
    QJSValue reply = engine->evaluate(kReply).call(
        {engine->newQObject(this), QJSValue(double(++m_nextScript))});
    m_scripts.emplace(m_nextScript, PendingScript {m_page.data(), std::move(done)});
    QMetaObject::invokeMethod(
        m_page.data(), "runJavaScript", Q_ARG(QString, script), Q_ARG(QJSValue, reply));
}

void NativeMarkdownPreview::scriptFinished(double id, const QVariant &value)
{
    const auto it = m_scripts.find(quint64(id));
    if (it == m_scripts.end())
        return;
    auto done = std::move(it->second.done);
    m_scripts.erase(it);
    done(value);
}

void NativeMarkdownPreview::run(const QString &script, std::function<void(bool)> done)
{
    evaluate(script, [done = std::move(done)](const QVariant &value) {
        done(value.typeId() == QMetaType::Bool && value.toBool());
    });
}

void NativeMarkdownPreview::run(const QString &script)
{
    if (m_page)
        QMetaObject::invokeMethod(m_page.data(), "runJavaScript", Q_ARG(QString, script));
}

void NativeMarkdownPreview::stopLoading()
{
    if (m_page)
        QMetaObject::invokeMethod(m_page.data(), "stop");
}

} // namespace vantrel
