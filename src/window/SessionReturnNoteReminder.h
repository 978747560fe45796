#pragma once

#include "window/model/ReturnNoteReminderModel.h"

#include <QLabel>
#include <QStringList>
#include <QUuid>

namespace vantrel {

class DocumentRegistry;

// "Return note: " and the reminder line of a session's return note, on at
// most two lines with the rest cut off behind an ellipsis. Kept in step with
// the note (typing in it included) by its model, which starts the first time
// the reminder shows. The document window's return-note bar holds one, and
// so can a list of sessions.
class SessionReturnNoteReminder : public QLabel
{
    Q_OBJECT

public:
    static inline const QString prefix = QStringLiteral("Return note: ");
    static inline const QString help
        = QStringLiteral("Open the complete note. Closing its tab keeps this link.");

    SessionReturnNoteReminder(DocumentRegistry &registry, QUuid sessionID,
        ReturnNoteReminderModel::LineLoader loadLine = &DocumentRegistry::loadReturnNoteLine,
        QWidget *parent = nullptr);

    ReturnNoteReminderModel &model() { return *m_model; }
    // "Return note: " and the whole line (what the reminder is read as).
    QString fullText() const;
    // The lines the text takes at `width`: at most two, the second cut at the
    // tail with "…" when the text goes on.
    static QStringList shownLines(const QString &text, const QFont &font, int width);

signals:
    // The full text changed.
    void fullTextChanged(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void layOut();

    ReturnNoteReminderModel *m_model;
    QString m_fullText;
};

} // namespace vantrel
