#pragma once

#include <QString>
#include <QTextDocument>

namespace vantrel {

// What a tool tip reads on screen: Qt's tip shows text that looks like markup
// as rich text, anything else as it is.
inline QString shownToolTip(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument shown;
    shown.setHtml(tip);
    return shown.toPlainText();
}

} // namespace vantrel
