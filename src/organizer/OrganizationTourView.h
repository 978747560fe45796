#pragma once

#include "organizer/model/OrganizationTourModel.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vantrel {

// The content of the tour window: header with the page counter, the page
// title, the six pages and the footer. It keeps no state of its own: every
// control reads and writes the model, and each change of the model redraws.
class OrganizationTourView : public QWidget
{
    Q_OBJECT

public:
    OrganizationTourView(
        OrganizationTourModel &model, std::function<void()> dismiss, QWidget *parent = nullptr);

    // Presses Next, or Done on the last page, when that button is enabled.
    void advance();

private:
    void refresh();

    OrganizationTourModel &m_model;
    std::function<void()> m_dismiss;
    QLabel *m_counter = nullptr;
    QLabel *m_title = nullptr;
    QStackedWidget *m_pages = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_done = nullptr;
    std::function<void()> m_refreshPages;
};

} // namespace vantrel
