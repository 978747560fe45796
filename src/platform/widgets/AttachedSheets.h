#pragma once

class QWidget;

namespace vantrel {

// Whether `window` has a dialog attached to it as a sheet that is showing:
// a shown, window-modal dialog among its direct children. A window shows at
// most one sheet at a time.
bool hasAttachedSheet(const QWidget *window);

} // namespace vantrel
