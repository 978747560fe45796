#pragma once

#include "window/MarkdownPreviewCoordinator.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QPalette;
class QQuickItem;
class QQuickView;
class QQuickWebEngineProfile;
class QThreadPool;
class QWebEngineContextMenuRequest;
class QWebEngineLoadingInfo;
class QWebEngineNavigationRequest;
class QWindow;

namespace vantrel {

class PreviewSchemeHandler;
class PreviewLinkSchemeHandler;
class PreviewNetworkGuard;
class RecoveryBuffer;

// The rendered page of the Markdown preview: a web view with a private,
// non-persistent profile of its own, whose asset scheme the coordinator's
// assets answer, which opens no connection and no window, and which the
// coordinator drives. Main thread only.
//
// The page draws through OpenGL. As a widget inside the document window it
// would make that whole window compose through OpenGL: the window would be
// made anew when the page first shows (taking the keyboard focus with it)
// and every keystroke would be drawn through it. So the page is a Qt Quick
// web view in a native window of its own, held by a window container: the
// document window keeps its native window and draws as before.
class NativeMarkdownPreview : public QWidget, private MarkdownPreviewSurface
{
    Q_OBJECT

public:
    // The page's images are read on `pool`.
    NativeMarkdownPreview(RecoveryBuffer *buffer, MarkdownPreviewState *state,
        std::function<void(const QString &path)> openDocument, QThreadPool *pool,
        QWidget *parent = nullptr);
    ~NativeMarkdownPreview() override;

    // Registers the preview's URL schemes with the web engine and, when the
    // program runs as root (where the engine's sandbox cannot start), turns
    // the sandbox off. Runs once, before the first web engine object.
    static void prepareWebEngine();

    // Applies the page zoom (clamped to 0.75…2.0, 1.0 when not finite) and
    // shows `buffer`.
    void update(RecoveryBuffer *buffer, double zoom);

    MarkdownPreviewCoordinator &coordinator() { return *m_coordinator; }
    // The widget that holds the page's window ("markdown.preview.page"); it
    // takes the keyboard focus for the page.
    QWidget *surface() const { return m_surface; }
    // The page's own window, inside `surface()`.
    QWindow *pageWindow() const;
    double zoomFactor() const;
    // Runs a script in the current page; `done` gets its value, or an
    // invalid value when the page goes away first.
    void evaluate(const QString &script, std::function<void(const QVariant &)> done);
    // Where the page's scripts report back; for the page only.
    Q_INVOKABLE void scriptFinished(double id, const QVariant &value);
    // Whether a palette shows light text on a dark ground.
    static bool isDarkPalette(const QPalette &palette);
    // The render process of the current page (0 while none runs).
    qint64 renderProcessID() const;

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void pageLoadingChanged(const QWebEngineLoadingInfo &info);
    void pageNavigationRequested(QWebEngineNavigationRequest *request);
    void pageProcessEnded();
    void pageContextMenuRequested(QWebEngineContextMenuRequest *request);
    void pageConsoleMessage();

private:
    void applyPalette();
    quint64 load(const QString &html) override;
    void run(const QString &script, std::function<void(bool)> done) override;
    void run(const QString &script) override;
    void stopLoading() override;
    void replacePage();
    void connectPage(QQuickItem *page);

    QQuickWebEngineProfile *m_profile;
    std::unique_ptr<PreviewSchemeHandler> m_schemeHandler;
    std::unique_ptr<PreviewLinkSchemeHandler> m_linkHandler;
    std::unique_ptr<PreviewNetworkGuard> m_networkGuard;
    QQuickView *m_window;
    QWidget *m_surface;
    // The current page: a web view item made anew for every load.
    QPointer<QQuickItem> m_page;
    MarkdownPreviewCoordinator *m_coordinator;
    struct PendingScript
    {
        QQuickItem *page;
        std::function<void(const QVariant &)> done;
    };
    std::map<quint64, PendingScript> m_scripts;
    quint64 m_nextScript = 0;
    quint64 m_loads = 0;
    double m_zoom = 1.0;
    bool m_pageUsed = false;
    bool m_expectingOwnLoad = false;
};

} // namespace vantrel
