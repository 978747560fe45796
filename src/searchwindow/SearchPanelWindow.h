#pragma once

#include <QWidget>

class QMenuBar;

namespace vantrel {

// The top-level window that hosts a search window's content: the standalone
// "Search & Views" panel. It tells its owner when it closes and when it is
// shown, hidden or minimized, so that the owner can pause and resume the
// search it shows.
class SearchPanelWindow : public QWidget
{
    Q_OBJECT

public:
    explicit SearchPanelWindow(QWidget *parent = nullptr);

    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    // The menu bar the window shows at its top (the application's menu).
    void setMenuBar(QMenuBar *menuBar);

signals:
    void closed();
    void visibilityChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *m_content = nullptr;
};

} // namespace vantrel
