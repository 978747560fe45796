#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace vantrel {

class TextSearchController;

// The View notice area of a search window: the banner that says the window's
// settings no longer match its saved View (or that the stored View changed
// elsewhere) and offers "Revert to Saved View"; otherwise, after a Save Copy,
// a line naming the new View. Keeps no state: it shows the controller as it
// is at each update.
class SearchViewNotice : public QWidget
{
    Q_OBJECT

public:
    explicit SearchViewNotice(TextSearchController &model, QWidget *parent = nullptr);

    void update();

private:
    TextSearchController &m_model;
    QWidget *m_banner;
    QLabel *m_reason;
    QLabel *m_remote;
    QPushButton *m_revert;
    QLabel *m_newView;
};

} // namespace vantrel
