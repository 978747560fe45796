#pragma once

#include "ui/TextStyle.h"

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace vantrel {

// The search window's text styles: caption size, the secondary colour and
// the orange of warnings.
inline constexpr double kSearchCaptionScale = kCaptionScale;
// Callout text: a little smaller than body text, larger than a caption.
inline constexpr double kSearchCalloutScale = 0.93;
inline const QColor kSearchWarningColor = warningTextColor();

enum class SearchTextTone { primary, secondary, warning };

// A plain-text label at `scale` times the normal size, in the given tone.
QLabel *searchLabel(const QString &objectName, double scale, SearchTextTone tone, QWidget *parent);

} // namespace vantrel
