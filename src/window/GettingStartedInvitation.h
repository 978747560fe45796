#pragma once

#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace vantrel {

class DocumentRegistry;
class WindowApplication;

// The one-line bar that offers new users a session starter and the tour until
// it is dismissed for good. On one row when it fits the width, otherwise the
// message above the buttons.
class GettingStartedInvitation : public QWidget
{
    Q_OBJECT

public:
    GettingStartedInvitation(
        DocumentRegistry &registry, WindowApplication &application, QWidget *parent = nullptr);

    bool isOneLine() const { return m_oneLine; }
    QToolButton *dismissButton() const { return m_dismiss; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int oneLineWidth() const;
    void arrange(bool oneLine);

    QBoxLayout *m_layout;
    QLabel *m_message;
    QWidget *m_buttons;
    QToolButton *m_dismiss;
    bool m_oneLine = true;
};

} // namespace vantrel
