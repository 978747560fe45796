#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace vantrel {

class SplitDivider;

// The window's library split: the library on the left, the rest of the
// window on the right. The pane lays out both sides itself, keeps the library
// width within its bounds and reports a new width only when the user moved
// the divider: once per drag, when the mouse button is released.
//
// The pane owns the views it hosts; a view it no longer hosts is deleted.
class LibrarySplitPane : public QWidget
{
    Q_OBJECT

public:
    static constexpr double minimumWidth = 180;
    static constexpr double maximumWidth = 440;
    static constexpr double defaultWidth = 240;
    // The content side keeps at least this much.
    static constexpr double minimumContentWidth = 320;

    explicit LibrarySplitPane(QWidget *parent = nullptr);
    ~LibrarySplitPane() override;

    // A stored width as the pane uses it: finite values clamped to the
    // bounds, anything else the default.
    static double usableWidth(std::optional<double> stored);

    // Hands the pane its views and the stored width. `library` none hides the
    // library side; `changed` receives each width the user settles on.
    void update(QWidget *content, QWidget *library, std::optional<double> storedWidth,
        std::function<void(double)> changed);
    // Moves the divider as a program would; records the new width at once.
    void setPosition(double libraryWidth);

    double preferredWidth() const { return m_preferredWidth; }
    double maximumLibraryWidth() const;
    bool showsLibrary() const { return m_libraryHost != nullptr; }
    QWidget *libraryHost() const { return m_libraryHost; }
    QWidget *contentHost() const { return m_contentHost; }
    SplitDivider *divider() const { return m_divider; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyLayout();
    void placeSides(double libraryWidth);
    void recordLibraryWidth();
    void dragTo(QPoint position);

    QWidget *m_contentHost;
    QPointer<QWidget> m_libraryHost;
    SplitDivider *m_divider;
    bool m_applying = false;
    bool m_tracking = false;
    std::function<void(double)> m_changed;
    double m_preferredWidth = defaultWidth;
};

} // namespace vantrel
