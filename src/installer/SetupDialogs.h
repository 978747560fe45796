#pragma once

#include "installer/model/SetupController.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QMessageBox;
class QWidget;

namespace vantrel {

// The installer's two questions, asked modally: the destination folder and
// whether to update the copy that is there.
class SetupDialogs
{
public:
    // Folders only, new folders allowed, opening at `start`, confirmed with
    // "Choose folder"; Qt's own dialog, the same on every desktop.
    static std::unique_ptr<QFileDialog> folderDialog(QWidget *parent, const QString &start);
    // "Update this copy of Vantrel?" with "Update Vantrel" (the default) and
    // "Cancel", which Escape and closing the alert also choose.
    static std::unique_ptr<QMessageBox> updateAlert(QWidget *parent);

    // Runs the dialogs; nothing or false when the user cancels.
    static std::optional<QString> chooseFolder(QWidget *parent, const QString &start);
    static bool confirmUpdate(QWidget *parent);

    // Gives the controller's seams these dialogs, over the window that
    // `parent` returns when they are shown.
    static void fill(SetupController::Seams &seams, std::function<QWidget *()> parent);
};

} // namespace vantrel
