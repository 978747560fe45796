/*
 * Shows a note's reminder line as at most two lines of label text. The model's lineChanged signal
 * leads to refresh(), which rebuilds the full text and announces it; layOut() then fits that text
 * to the current width, and runs again when the width changes. The full text is kept apart from
 * the label's text, which holds just the fitted lines.
 */
#include "window/SessionReturnNoteReminder.h"

#include "platform/ShownText.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextLayout>

namespace vantrel {

SessionReturnNoteReminder::SessionReturnNoteReminder(DocumentRegistry &registry, QUuid sessionID,
    ReturnNoteReminderModel::LineLoader loadLine, QWidget *parent)
    : QLabel(parent)
    , m_model(new ReturnNoteReminderModel(registry, sessionID, std::move(loadLine), this))
{
    setObjectName(QStringLiteral("session.returnNote.reminder"));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // As wide as it is given; as high as its lines.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(QFontMetrics(font()).horizontalAdvance(prefix));
    connect(m_model, &ReturnNoteReminderModel::lineChanged, this, [this] { refresh(); });
    refresh();
}

QString SessionReturnNoteReminder::fullText() const
{
    return m_fullText;
}

// Lets the text layout break the first line and elides the remainder as the second. If "Return
// note: call the archive" has room for "Return note: call ", rest is 18 and the second line is
// "the archive". Without a positive width the text comes back whole, as one line.
QStringList SessionReturnNoteReminder::shownLines(const QString &text, const QFont &font, int width)
{
    if (width <= 0)
        return {text};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    const qsizetype rest = first.isValid() ? first.textStart() + first.textLength() : text.size();
    layout.endLayout();
    QStringList lines {text.left(rest).trimmed()};
    if (rest < text.size()) {
        lines.append(QFontMetrics(font).elidedText(
            text.mid(rest).trimmed(), Qt::ElideRight, width, Qt::TextSingleLine));
    }
    return lines;
}

void SessionReturnNoteReminder::refresh()
{
    const QString line = m_model->line();
    const QString full = prefix + line;
    // Set before the signal below, because the bar copies both values from the reminder when it
    // arrives.
    setToolTip(plainToolTip(line + QLatin1Char('\n') + help));
    setAccessibleName(full);
    if (full == m_fullText)
        return;
    m_fullText = full;
    layOut();
    emit fullTextChanged(full);
}

void SessionReturnNoteReminder::layOut()
{
    const QString shown = shownLines(m_fullText, font(), contentsRect().width()).join(u'\n');
    if (shown == text())
        return;
    setText(shown);
    // Going from one line to two changes the height, so the parent layout has to ask again.
    updateGeometry();
}

void SessionReturnNoteReminder::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    m_model->start();
}

void SessionReturnNoteReminder::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // The height follows from the lines, so a change of height alone needs no new fitting.
    if (event->size().width() != event->oldSize().width())
        layOut();
}

} // namespace vantrel
