#pragma once

#include <QColor>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QThreadPool;
class QToolButton;

namespace vantrel {

class MarkdownPreviewState;
class NativeMarkdownPreview;
class RecoveryBuffer;

// The preview side of a document window's editor area: a header with the
// zoom menu and the expand, refresh and close buttons, the document's title,
// the rendered page with a failure banner over it, and a one-line status.
// It changes nothing in the document; its controls change only how the
// preview is shown. Main thread only.
class MarkdownPreviewView : public QWidget
{
    Q_OBJECT

public:
    // The page sizes the zoom menu offers, in percent.
    static constexpr int zoomSizes[] = {75, 100, 115, 125, 150, 175, 200};

    struct Actions
    {
        std::function<void(bool expanded)> setExpanded;
        std::function<void(double zoom)> setZoom;
        std::function<void()> close;
        std::function<void(const QString &path)> openDocument;
    };

    // The page's images are read on `pool`.
    MarkdownPreviewView(RecoveryBuffer *buffer, std::optional<bool> expanded,
        std::optional<double> zoom, Actions actions, QThreadPool *pool, QWidget *parent = nullptr);
    ~MarkdownPreviewView() override;

    // The zoom menu's label for a stored zoom: the nearest whole percentage
    // and "%", 100% when none is stored or it is not a finite number.
    static QString zoomLabel(std::optional<double> zoom);

    // New stored values or another buffer (the pane's owner makes a new pane
    // for another document).
    void update(RecoveryBuffer *buffer, std::optional<bool> expanded, std::optional<double> zoom);

    // The document the pane was made for.
    const QUuid &documentID() const { return m_documentID; }
    MarkdownPreviewState &state() { return *m_state; }
    NativeMarkdownPreview *page() const { return m_page; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshTitle();

    QPointer<RecoveryBuffer> m_buffer;
    QUuid m_documentID;
    std::optional<bool> m_expanded;
    std::optional<double> m_zoom;
    Actions m_actions;
    MarkdownPreviewState *m_state;
    QToolButton *m_zoomMenu;
    QToolButton *m_expand;
    QToolButton *m_refresh;
    QToolButton *m_close;
    QLabel *m_title;
    QLabel *m_banner;
    QLabel *m_status;
    NativeMarkdownPreview *m_page;
    // What the header icons were last drawn for.
    QColor m_iconInk;
    std::optional<bool> m_iconExpanded;
};

} // namespace vantrel
