#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace vantrel {

// Text styles shared by the starters' sheets.

// `base` at `factor` times its point size.
QFont scaledFont(const QFont &base, qreal factor);
// A wrapped line of text; `secondary` keeps it in the background (disabled,
// it greys like every other text of the sheet).
QLabel *textLine(const QString &text, const QFont &font, bool secondary, QWidget *parent);
// A selectable line for a failure's description, in red.
QLabel *errorLine(const QFont &font, QWidget *parent);

} // namespace vantrel
