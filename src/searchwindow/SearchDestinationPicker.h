#pragma once

#include "searchwindow/model/OpenDestinations.h"

#include <QDialog>
#include <QList>
#include <QUuid>

#include <functional>
#include <optional>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace vantrel {

// The "Choose Where to Open" sheet: the user picks the session whose
// arrangement to resume, or opens the document here. The picker only
// chooses; the window that shows it performs the opening and closes it.
class SearchDestinationPicker : public QDialog
{
    Q_OBJECT

public:
    SearchDestinationPicker(QList<SearchSessionDestination> sessions, const QString &title,
        const QString &hereTitle, const QString &hereDetail, QWidget *parent = nullptr);

    // Called with `resume` of a session, or with none for opening here.
    std::function<void(std::optional<SearchOpenDestination>)> choose;
    std::function<void()> cancel;

    // The sessions whose names contain the query, in their given order.
    QList<SearchSessionDestination> filteredSessions() const;
    std::optional<QUuid> selectedSession() const { return m_selected; }
    // The arrow keys in the search field: clamped, never wrapping.
    void moveSelection(int offset);
    // Resumes the selected session when the list shows it.
    void activateSelection();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    void queryChanged();
    void rebuildList();
    void select(const std::optional<QUuid> &id);

    QList<SearchSessionDestination> m_sessions;
    std::optional<QUuid> m_selected;
    QLineEdit *m_query;
    QListWidget *m_list;
    QPushButton *m_resume;
    bool m_rebuilding = false;
};

} // namespace vantrel
