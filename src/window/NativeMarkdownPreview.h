#pragma once

#include "window/MarkdownPreviewCoordinator.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QPalette;
class QWebEngineProfile;
class QWebEngineView;

namespace vantrel {

class PreviewWebPage;
class PreviewSchemeHandler;
class PreviewLinkSchemeHandler;
class PreviewNetworkGuard;
class RecoveryBuffer;

// The rendered page of the Markdown preview: a web view with a private,
// non-persistent profile of its own, whose asset scheme the coordinator's
// assets answer, which opens no connection and no window, and which the
// coordinator drives. Main thread only.
class NativeMarkdownPreview : public QWidget, private MarkdownPreviewSurface
{
    Q_OBJECT

public:
    NativeMarkdownPreview(RecoveryBuffer *buffer, MarkdownPreviewState *state,
        std::function<void(const QString &path)> openDocument, QWidget *parent = nullptr);
    ~NativeMarkdownPreview() override;

    // Registers the preview's URL schemes with the web engine and, when the
    // program runs as root (where the engine's sandbox cannot start), turns
    // the sandbox off. Runs once, before the first web engine object.
    static void prepareWebEngine();

    // Applies the page zoom (clamped to 0.75…2.0, 1.0 when not finite) and
    // shows `buffer`.
    void update(RecoveryBuffer *buffer, double zoom);

    MarkdownPreviewCoordinator &coordinator() { return *m_coordinator; }
    // The page's view: a window of its own, embedded in this widget (a child
    // widget on the offscreen platform).
    QWebEngineView *webView() const { return m_view; }
    // Whether a palette shows light text on a dark ground.
    static bool isDarkPalette(const QPalette &palette);
    // The render process of the current page (0 while none runs).
    qint64 renderProcessID() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyPalette();
    quint64 load(const QString &html) override;
    void run(const QString &script, std::function<void(bool)> done) override;
    void run(const QString &script) override;
    void stopLoading() override;
    void replacePage();

    QWebEngineProfile *m_profile;
    std::unique_ptr<PreviewSchemeHandler> m_schemeHandler;
    std::unique_ptr<PreviewLinkSchemeHandler> m_linkHandler;
    std::unique_ptr<PreviewNetworkGuard> m_networkGuard;
    // A window of its own (not a child widget), shown through a window
    // container, where the platform can embed windows.
    QWebEngineView *m_view;
    QPointer<PreviewWebPage> m_page;
    MarkdownPreviewCoordinator *m_coordinator;
    quint64 m_loads = 0;
    bool m_pageUsed = false;
};

} // namespace vantrel
