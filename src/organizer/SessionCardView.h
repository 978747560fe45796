#pragma once

#include "organizer/model/SessionCardContent.h"

#include <QFrame>
#include <QString>
#include <QUuid>

#include <functional>

class QLabel;
class QPushButton;

namespace vantrel {

class DocumentRegistry;
class StatusText;

// What a session card's buttons do; the card itself changes nothing.
struct SessionCardActions
{
    // "Show" or "Reopen".
    std::function<void(QUuid)> show;
    // "Rename…" (false) and "Move into Session…" (true).
    std::function<void(const VantrelSession &, bool moving)> rename;
    // "Close Session".
    std::function<void(QUuid)> close;
};

// One session of the organizer's Sessions section: its title and whether it
// is open, where it is nested, its date with its window and tab counts, and
// Show or Reopen, Rename…, Move into Session… and, while open, Close Session
// with its note. The list reuses a card for another session as it scrolls;
// every showing reads the session afresh from the registry's library, and a
// session that is gone shows nothing.
class SessionCardView : public QFrame
{
    Q_OBJECT

public:
    SessionCardView(DocumentRegistry &registry, const SessionCardFormatters &formatters,
        SessionCardActions actions, QWidget *parent = nullptr);

    // Shows the session with its ancestry, read from the library now.
    void showSession(const QUuid &sessionID, const QString &ancestry);
    // Shows the card's content without a session behind it, for measuring.
    void showContent(const SessionCardContent &content);
    const QUuid &sessionID() const { return m_sessionID; }
    bool showsSession() const { return m_shown; }

private:
    DocumentRegistry &m_registry;
    const SessionCardFormatters &m_formatters;
    SessionCardActions m_actions;
    QUuid m_sessionID;
    bool m_shown = false;
    StatusText *m_title;
    QLabel *m_status;
    StatusText *m_inside;
    QLabel *m_summary;
    QPushButton *m_show;
    QPushButton *m_rename;
    QPushButton *m_move;
    QPushButton *m_close;
    QLabel *m_note;
};

} // namespace vantrel
