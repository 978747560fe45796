#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace vantrel {

class DocumentRegistry;
class OrganizerApplication;
class OrganizerState;

// The settings' "Storage" section: how long and how much automatic history
// the library keeps ("Apply"), a clean-up now, the storage figures the
// registry publishes, and library backups. The two fields show and edit the
// organizer's storage values in the locale's integer format; text that does
// not parse leaves the value as it was, and nothing but typing and the
// view's appearance changes them.
class HistoryStorageSection : public QWidget
{
    Q_OBJECT

public:
    HistoryStorageSection(DocumentRegistry &registry, OrganizerApplication &application,
        OrganizerState &state, QWidget *parent = nullptr);

    QLineEdit *daysField() const { return m_days; }
    QLineEdit *budgetField() const { return m_budget; }
    // The usage lines shown now, in order.
    QStringList usageLines() const;

private:
    void showFields();
    void showUsage();

    DocumentRegistry &m_registry;
    OrganizerApplication &m_application;
    OrganizerState &m_state;
    QLineEdit *m_days;
    QLineEdit *m_budget;
    QVBoxLayout *m_usage;
    QList<QLabel *> m_usageLabels;
};

} // namespace vantrel
