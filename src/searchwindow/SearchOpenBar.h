#pragma once

#include "searchwindow/model/OpenDestinations.h"

#include <QList>
#include <QUuid>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace vantrel {

// The row under the results that offers the ways to open the selected hit:
// resume the one session that holds it, choose among several, or open it
// here; for a retained revision, read it or restore it as a new document.
// Rebuilt by the window from the registry's state on every change.
class SearchOpenBar : public QWidget
{
    Q_OBJECT

public:
    explicit SearchOpenBar(QWidget *parent = nullptr);

    // "Select a match to choose where it opens."
    void showHint();
    void showHistorical();
    void showDestinations(
        const QList<SearchSessionDestination> &sessions, const SearchHereProposal &here);

signals:
    void readRevision();
    void restoreCopy();
    void resumeSession(const QUuid &session);
    void chooseSession();
    void openHere();

private:
    QLabel *m_hint;
    QWidget *m_buttons;
    QPushButton *m_read;
    QPushButton *m_restore;
    QPushButton *m_resume;
    QPushButton *m_choose;
    QPushButton *m_here;
    QLabel *m_hereDetail;
    QUuid m_resumeSession;
};

} // namespace vantrel
