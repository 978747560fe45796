/*
 * Applies a new text font, dropping cached measurements only when the font changes.
 */
#include "editor/VantrelTextView.h"

namespace vantrel {

void VantrelTextView::setTextFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    updateFontMetrics();
    m_widestLine = 0;
    relayout();
}

} // namespace vantrel
