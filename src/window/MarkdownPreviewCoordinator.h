#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

class QThreadPool;

namespace vantrel {

class MarkdownPreviewAssets;
class RecoveryBuffer;

// What the preview shows about itself: one status line, and whether it is a
// failure. Owned by the preview pane; the coordinator sets `refresh` while it
// lives. Main thread only.
class MarkdownPreviewState : public QObject
{
    Q_OBJECT

public:
    explicit MarkdownPreviewState(QObject *parent = nullptr);

    const QString &status() const { return m_status; }
    bool failed() const { return m_failed; }
    void setStatus(const QString &status);
    void setFailed(bool failed);

    std::function<void()> refresh;

signals:
    void changed();

private:
    QString m_status;
    bool m_failed = false;
};

// The preview page as one HTML string: a Content-Security-Policy that runs
// only the page's own nonce-marked scripts and style and loads images only
// through the asset scheme, then the stylesheet, an empty article,
// markdown-it and the page script, read from `folder`. `dark` picks the
// stylesheet's dark colours, as the program's palette does. Throws when the
// folder or a file cannot be read.
QString buildPreviewPage(
    const QString &folder = QStringLiteral(":/MarkdownPreview"), bool dark = false);

// The web page the coordinator drives: the web engine in the program, a fake
// in tests. Each `load` may use a new page (and render process); the surface
// reports through the coordinator's `pageLoaded`, `processEnded` and
// `decidePolicy`.
class MarkdownPreviewSurface
{
public:
    virtual ~MarkdownPreviewSurface() = default;
    // Loads the page HTML; returns an id that `pageLoaded` reports back.
    virtual quint64 load(const QString &html) = 0;
    // Runs a script in the page; `done` gets whether it returned true. A
    // script that throws, or a page that goes away, counts as false.
    virtual void run(const QString &script, std::function<void(bool)> done) = 0;
    // Runs a script whose result nobody needs.
    virtual void run(const QString &script) = 0;
    virtual void stopLoading() = 0;
};

// Everything between a document buffer and its preview page: loads the page,
// watches the text, renders once per pause in typing (never two calls at
// once, edits during a call coalesced into one follow-up), guards each call
// with a watchdog, filters the page's navigations and reports every outcome
// through the state. Rendering never changes the document.
class MarkdownPreviewCoordinator : public QObject
{
    Q_OBJECT

public:
    struct Timing
    {
        std::chrono::milliseconds debounce {250};
        std::chrono::milliseconds watchdog {5000};
    };
    // Texts longer than this many UTF-16 units are never sent to the page.
    static constexpr qsizetype renderLimit = 1048576;

    enum class Navigation { pageLoad, linkActivated, other };

    // The page's images are read on `pool`.
    MarkdownPreviewCoordinator(RecoveryBuffer *buffer, MarkdownPreviewState *state,
        std::function<void(const QString &path)> openDocument, QThreadPool *pool,
        QObject *parent = nullptr);
    ~MarkdownPreviewCoordinator() override;

    void setTiming(Timing timing) { m_timing = timing; }
    void setResourceFolder(const QString &folder) { m_resourceFolder = folder; }
    // The page's colours follow the program's palette: dark or light.
    void setDarkAppearance(bool dark);
    bool darkAppearance() const { return m_dark; }
    // Opens web and mail links with the user's default application.
    std::function<void(const QUrl &)> openExternal;

    // The web view is made: the coordinator drives `surface` from now on.
    void attach(MarkdownPreviewSurface *surface);
    // The view shows `buffer` (perhaps another one, or the same one saved
    // under another path).
    void update(RecoveryBuffer *buffer);
    // The view is dismantled; terminal.
    void stop();
    void refreshPreview();

    // From the surface.
    void pageLoaded(quint64 navigation);
    void processEnded();
    bool decidePolicy(const QUrl &url, Navigation kind);

    MarkdownPreviewAssets &assets() { return *m_assets; }
    bool isReady() const { return m_ready; }
    bool isRendering() const { return m_rendering; }
    bool isPending() const { return m_pending; }
    // The pause after the last edit is still running.
    bool isRenderScheduled() const { return m_debounce.isActive(); }
    bool isOversized() const { return m_oversized; }
    bool isStopped() const { return m_stopped; }

    // The script of one render call: the page's renderMarkdown with the four
    // arguments as JSON, never spliced into code as text.
    static QString renderScript(
        const QString &source, bool hasFolder, const QString &token, bool resetScroll);

private:
    QString appearanceScript() const;
    void observe(RecoveryBuffer *buffer);
    void loadShell();
    void textEdited();
    void scheduleRender(bool immediate);
    void render();
    void finishRender(bool succeeded, const QUuid &epoch, quint64 serial, const QUuid &documentID);
    void fail(const QString &message);

    QPointer<RecoveryBuffer> m_buffer;
    QPointer<MarkdownPreviewState> m_state;
    MarkdownPreviewSurface *m_surface = nullptr;
    MarkdownPreviewAssets *m_assets;
    QMetaObject::Connection m_observer;
    QTimer m_debounce;
    // Since the last edit of the text; the pause ends a whole debounce after it.
    QElapsedTimer m_sinceEdit;
    QTimer m_watchdog;
    bool m_ready = false;
    bool m_stopped = false;
    bool m_rendering = false;
    bool m_pending = false;
    // A render call has run past the watchdog without completing.
    bool m_overdue = false;
    quint64 m_serial = 0;
    std::optional<QString> m_path;
    std::optional<QUuid> m_renderedDocument;
    bool m_oversized = false;
    QUuid m_epoch;
    std::optional<quint64> m_shellNavigation;
    std::function<void(const QString &)> m_openDocument;
    Timing m_timing;
    bool m_dark = false;
    // The colours of the page as loaded or last switched.
    bool m_pageDark = false;
    QString m_resourceFolder = QStringLiteral(":/MarkdownPreview");
};

} // namespace vantrel
