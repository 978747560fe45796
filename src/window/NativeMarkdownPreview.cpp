#include "window/NativeMarkdownPreview.h"

#include "window/MarkdownPreviewAssets.h"
#include "window/PreviewSplitPane.h"

#include <QBuffer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <cmath>

#include <unistd.h>

// The web engine deletes some of its objects with a size other than the one
// they were made with, and it and the font configuration it loads keep a few
// allocations to the end of the process; none of that is ours. Sanitized
// programs that show a preview would stop on both.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}
#endif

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

class PreviewWebPage : public QWebEnginePage
{
public:
    PreviewWebPage(QWebEngineProfile *profile, MarkdownPreviewCoordinator &coordinator)
        : QWebEnginePage(profile)
        , m_coordinator(&coordinator)
    { }

    // The page's own load comes next.
    void expectOwnLoad() { m_expectingOwnLoad = true; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (!m_coordinator)
            return false;
        using Navigation = MarkdownPreviewCoordinator::Navigation;
        Navigation kind = Navigation::other;
        if (m_expectingOwnLoad && isMainFrame && type == NavigationTypeTyped
            && url.scheme() == u"data") {
            m_expectingOwnLoad = false;
            kind = Navigation::pageLoad;
        } else if (type == NavigationTypeLinkClicked) {
            kind = Navigation::linkActivated;
        }
        return m_coordinator->decidePolicy(url, kind);
    }

    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override
    { }

private:
    QPointer<MarkdownPreviewCoordinator> m_coordinator;
    bool m_expectingOwnLoad = false;
};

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
        return true;
    }();
    Q_UNUSED(prepared);
}

NativeMarkdownPreview::NativeMarkdownPreview(RecoveryBuffer *buffer, MarkdownPreviewState *state,
    std::function<void(const QString &)> openDocument, QWidget *parent)
    : QWidget(parent)
    , m_coordinator(new MarkdownPreviewCoordinator(buffer, state, std::move(openDocument), this))
{
    prepareWebEngine();
    // No storage name: the profile keeps nothing on disk.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    m_schemeHandler = std::make_unique<PreviewSchemeHandler>(m_coordinator->assets());
    m_linkHandler = std::make_unique<PreviewLinkSchemeHandler>();
    m_networkGuard = std::make_unique<PreviewNetworkGuard>();
    m_profile->installUrlSchemeHandler(kAssetScheme, m_schemeHandler.get());
    m_profile->installUrlSchemeHandler(kLinkScheme, m_linkHandler.get());
    m_profile->setUrlRequestInterceptor(m_networkGuard.get());
    QWebEngineSettings *settings = m_profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);

    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("markdown.preview.page"));
    m_view->setAccessibleName(QStringLiteral("Rendered Markdown"));
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    applyPalette();
    replacePage();
    m_coordinator->attach(this);
}

// The page takes the palette's appearance, and its background shows the
// palette's base colour until the page has drawn.
void NativeMarkdownPreview::applyPalette()
{
    m_coordinator->setDarkAppearance(isDarkPalette(palette()));
    if (m_page)
        m_page->setBackgroundColor(palette().color(QPalette::Base));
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
    // Pages go before the profile they use.
    delete m_page.data();
    delete m_view;
    m_profile->removeAllUrlSchemeHandlers();
    m_profile->setUrlRequestInterceptor(nullptr);
    delete m_profile;
}

void NativeMarkdownPreview::replacePage()
{
    PreviewWebPage *previous = m_page.data();
    auto *page = new PreviewWebPage(m_profile, *m_coordinator);
    page->setParent(m_view);
    m_page = page;
    m_pageUsed = false;
    connect(page, &QWebEnginePage::loadFinished, this, [this, page](bool ok) {
        if (ok && page == m_page)
            m_coordinator->pageLoaded(m_loads);
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this, page] {
        if (page == m_page)
            m_coordinator->processEnded();
    });
    page->setBackgroundColor(palette().color(QPalette::Base));
    m_view->setPage(page);
    // The previous page's render process goes with it, even one stuck in a
    // script.
    delete previous;
}

qint64 NativeMarkdownPreview::renderProcessID() const
{
    return m_page ? m_page->renderProcessPid() : 0;
}

void NativeMarkdownPreview::update(RecoveryBuffer *buffer, double zoom)
{
    const double usable = PreviewSplitPane::usableZoom(zoom);
    if (m_view->zoomFactor() != usable)
        m_view->setZoomFactor(usable);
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
    m_page->expectOwnLoad();
    m_page->setHtml(html);
    return m_loads;
}

void NativeMarkdownPreview::run(const QString &script, std::function<void(bool)> done)
{
    if (!m_page) {
        done(false);
        return;
    }
    m_page->runJavaScript(
        script, QWebEngineScript::MainWorld, [done = std::move(done)](const QVariant &result) {
            done(result.typeId() == QMetaType::Bool && result.toBool());
        });
}

void NativeMarkdownPreview::run(const QString &script)
{
    if (m_page)
        m_page->runJavaScript(script, QWebEngineScript::MainWorld);
}

void NativeMarkdownPreview::stopLoading()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
}

} // namespace vantrel
