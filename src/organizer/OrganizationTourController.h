#pragma once

#include "organizer/model/OrganizationTourModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace vantrel {

// The "How Organization Works" window: a top-level widget over the tour's
// practice model, deleted when it closes.
class OrganizationTourWindow : public QWidget
{
    Q_OBJECT

public:
    OrganizationTourWindow(OrganizationTourModel &model, std::function<void()> onClose);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    OrganizationTourModel &m_model;
    std::function<void()> m_onClose;
};

// Owns the tour's model and its window. Whatever closes the window (its
// title-bar button, "Close", "Done", Escape) runs the close callback once;
// the owner then releases the controller, so the next tour starts afresh.
class OrganizationTourController : public QObject
{
    Q_OBJECT

public:
    explicit OrganizationTourController(std::function<void()> onClose, QObject *parent = nullptr);
    ~OrganizationTourController() override;

    OrganizationTourModel &model() { return m_model; }
    // The tour window; null once it has closed.
    OrganizationTourWindow *window() const { return m_window; }

private:
    OrganizationTourModel m_model;
    QPointer<OrganizationTourWindow> m_window;
    std::function<void()> m_onClose;
    bool m_closed = false;
};

} // namespace vantrel
