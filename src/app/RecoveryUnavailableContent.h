#pragma once

#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace vantrel {

// The three views of the window shown when the library cannot be opened: the
// heading, the storage error as it stands (selectable, so it can be copied)
// and the reassurance that nothing was reset. Built once; the caller owns
// the views.
QList<QWidget *> recoveryUnavailableContent(const std::optional<QString> &error);

} // namespace vantrel
