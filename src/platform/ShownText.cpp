#include "platform/ShownText.h"

namespace vantrel {

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped()
        + QStringLiteral("</p>");
}

namespace {

bool hidesItself(char16_t code)
{
    switch (code) {
    case 0x061C: // Arabic letter mark
    case 0x200E: // left-to-right and right-to-left marks
    case 0x200F:
    case 0x2028: // line and paragraph separators
    case 0x2029:
        return true;
    default:
        break;
    }
    // Embeddings and overrides, isolates; control characters (C0, DEL, C1).
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069)
        || QChar::category(code) == QChar::Other_Control;
}

} // namespace

QString withVisibleControls(const QString &text)
{
    // Every such character lies in the Basic Multilingual Plane: a surrogate
    // is never one.
    QString shown;
    shown.reserve(text.size());
    for (const QChar each : text) {
        if (hidesItself(each.unicode()))
            shown += QStringLiteral("U+")
                + QStringLiteral("%1").arg(each.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += each;
    }
    return shown;
}

} // namespace vantrel
