#pragma once

#include "organizer/model/OrganizerSessions.h"

#include <QDialog>
#include <QList>

#include <functional>

class QComboBox;
class QLineEdit;

namespace vantrel {

class DocumentRegistry;
class OrganizerState;

// The organizer's sheet that renames a session ("Rename Session", the field
// "Optional name") or moves it into another ("Move into Session", the picker
// "Inside session": "None" and every session it may go under, recomputed as
// the library changes). It edits the organizer's fields; `save` runs the
// save, and Cancel, Escape or any other dismissal clears the session, which
// closes the sheet.
class SessionRenameSheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 420;

    SessionRenameSheet(DocumentRegistry &registry, OrganizerState &state,
        std::function<void()> save, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QComboBox *parentPicker() const { return m_parent; }
    void reject() override;

private:
    void fillChoices();

    DocumentRegistry &m_registry;
    OrganizerState &m_state;
    std::function<void()> m_save;
    QLineEdit *m_name = nullptr;
    QComboBox *m_parent = nullptr;
    QList<SessionParentChoice> m_choices;
};

} // namespace vantrel
