#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace vantrel {

class SplitDivider;

// The editor and Markdown preview split: the preview beside the editor when
// there is room for it at its zoom, below it otherwise, or over the whole
// area when expanded. Like the library split it lays out both sides itself,
// clamps the preview's share and reports a new share only when the user
// moved the divider, once per drag.
//
// The pane owns the views it hosts; a view it no longer hosts is deleted.
class PreviewSplitPane : public QWidget
{
    Q_OBJECT

public:
    static constexpr double minimumFraction = 0.1;
    static constexpr double maximumFraction = 0.9;
    static constexpr double defaultFraction = 0.5;
    static constexpr double minimumZoom = 0.75;
    static constexpr double maximumZoom = 2.0;

    explicit PreviewSplitPane(QWidget *parent = nullptr);
    ~PreviewSplitPane() override;

    // A stored fraction as the pane uses it: finite values clamped to the
    // bounds, anything else the default.
    static double usableFraction(std::optional<double> stored);
    static double usableZoom(double zoom);

    // Hands the pane its views and stored values. `preview` none removes the
    // preview side; `expanded` counts only with a preview.
    void update(QWidget *editor, QWidget *preview, std::optional<double> storedFraction,
        bool expanded, double zoom, std::function<void(double)> changed);
    // Moves the divider as a program would (the editor side's length);
    // records the new fraction at once.
    void setPosition(double editorLength);

    double preferredFraction() const { return m_preferredFraction; }
    double previewZoom() const { return m_previewZoom; }
    bool isExpanded() const { return m_expanded; }
    bool isSideBySide() const { return m_vertical; }
    int dividerThickness() const;
    double availableLength() const;
    double minimumPaneLength() const;
    QWidget *editorHost() const { return m_editorHost; }
    QWidget *previewHost() const { return m_previewHost; }
    SplitDivider *divider() const { return m_divider; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyLayout();
    void placeSides(double previewLength);
    void recordDividerPosition();
    void dragTo(QPoint position);
    void handOverFocus();

    QWidget *m_editorHost;
    QPointer<QWidget> m_previewHost;
    SplitDivider *m_divider;
    bool m_applyingLayout = false;
    bool m_trackingDivider = false;
    double m_previewZoom = 1.0;
    std::function<void(double)> m_changed;
    double m_preferredFraction = defaultFraction;
    bool m_expanded = false;
    // While the keys are handed back from the page to the text.
    QMetaObject::Connection m_handingBack;
    QMetaObject::Connection m_handingBackEnd;
    void endHandingBack();
    bool m_vertical = true;
};

} // namespace vantrel
