#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vantrel {

class DocumentRegistry;

// The thin bar that says a workspace is focused (its other windows are
// hidden) and offers "Show all". It shows nothing and takes no space while no
// open workspace is focused; it follows the registry's focus and library
// itself. Document windows, search windows and the organizer each place one
// and hand it their way to end the focus.
class WorkspaceFocusBar : public QWidget
{
    Q_OBJECT

public:
    WorkspaceFocusBar(
        DocumentRegistry &registry, std::function<void()> showAll, QWidget *parent = nullptr);

    // "Focused: " and the workspace's name, as it would read unshortened;
    // empty while the bar shows nothing.
    const QString &text() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void elide();

    DocumentRegistry &m_registry;
    std::function<void()> m_showAll;
    QString m_text;
    QLabel *m_name;
    QPushButton *m_exit;
};

} // namespace vantrel
