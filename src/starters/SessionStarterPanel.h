#pragma once

#include "starters/model/SessionStarterSheetModel.h"

#include <QWidget>

class QScreen;

namespace vantrel {

class SessionStarterSheet;

// The "Start a Session" window: a fixed-size top-level window with a title
// bar and no buttons in it, holding the form. Escape is Cancel and Return is
// "Start Session"; Cancel closes the window. A close from the window manager
// counts as Cancel while the form is idle and is refused while a start runs,
// as the disabled Cancel button is; only `dismiss` closes it then.
class SessionStarterPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int width = 584;
    static constexpr int height = 560;

    explicit SessionStarterPanel(SessionStarterSheetModel::Create create);

    SessionStarterSheetModel &model() { return *m_model; }
    SessionStarterSheet *sheet() const { return m_sheet; }
    // Centres the window on the screen (the primary one when none is given).
    void centerOn(QScreen *screen);
    // Closes the window whatever the form is doing: the start it runs has
    // done its work.
    void dismiss();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    SessionStarterSheetModel *m_model;
    SessionStarterSheet *m_sheet;
    bool m_dismissing = false;
};

} // namespace vantrel
