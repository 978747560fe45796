/*
 * Builds a window-modal dialog in one of two forms, picked once at construction by the state's
 * movingSession: a line edit for the name or a combo box for the parent session. Edits go straight
 * into the shared OrganizerState, so saving passes no values and just calls the supplied function.
 * Neither button hides the dialog here; Cancel only clears the rename ID in that state, and the
 * sheet goes away when its owner reacts.
 */
#include "organizer/SessionRenameSheet.h"

#include "organizer/model/OrganizerState.h"

#include "registry/DocumentRegistry.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

SessionRenameSheet::SessionRenameSheet(
    DocumentRegistry &registry, OrganizerState &state, std::function<void()> save, QWidget *parent)
    : QDialog(parent)
    , m_registry(registry)
    , m_state(state)
    , m_save(std::move(save))
{
    setObjectName(QStringLiteral("session.rename"));
    setWindowTitle(state.sessionSheetTitle());
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    auto *heading = new QLabel(state.sessionSheetTitle(), this);
    QFont title = heading->font();
    title.setPointSizeF(title.pointSizeF() * 1.5);
    title.setBold(true);
    heading->setFont(title);
    stack->addWidget(heading);

    const auto runSave = [this] {
        if (m_save)
            m_save();
    };
    if (!state.movingSession) {
        m_name = new QLineEdit(state.name, this);
        m_name->setObjectName(QStringLiteral("session.rename.name"));
        m_name->setPlaceholderText(tr("Optional name"));
        stack->addWidget(m_name);
        // Connected after the field received its initial text, so only later edits reach the
        // state.
        connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_state.name = text; });
        connect(m_name, &QLineEdit::returnPressed, this, runSave);
    } else {
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(tr("Inside session"), this);
        row->addWidget(label);
        m_parent = new QComboBox(this);
        m_parent->setObjectName(QStringLiteral("session.move.parent"));
        m_parent->setAccessibleName(tr("Inside session"));
        label->setBuddy(m_parent);
        row->addWidget(m_parent, 1);
        stack->addLayout(row);
        fillChoices();
        // activated fires for a user's pick, not for setCurrentIndex, so a refill cannot overwrite
        // the stored parent.
        connect(m_parent, &QComboBox::activated, this, [this](int index) {
            if (index >= 0 && index < m_choices.size())
                m_state.parent = m_choices[index].id;
        });
        connect(
            &registry, &DocumentRegistry::libraryChanged, this, &SessionRenameSheet::fillChoices);
    }

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setAutoDefault(false);
    auto *saveButton = new QPushButton(tr("Save"), this);
    saveButton->setDefault(true);
    saveButton->setAutoDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(saveButton);
    stack->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &SessionRenameSheet::reject);
    connect(saveButton, &QPushButton::clicked, this, runSave);
}

// The picker's choices follow the library; the chosen parent stays chosen.
void SessionRenameSheet::fillChoices()
{
    // The order of m_choices must match the picker's items, because the activated handler uses the
    // item index to look up the ID.
    m_choices = sessionParentChoices(m_registry.library(), m_state.renameID());
    const QSignalBlocker blocker(m_parent);
    m_parent->clear();
    // Stays -1, showing no selection, when the stored parent is not among the choices; the state
    // keeps its value. With choices X, A, B and B stored it becomes 2, and after A disappears the
    // refill gives 1.
    int selected = -1;
    for (qsizetype index = 0; index < m_choices.size(); ++index) {
        m_parent->addItem(m_choices[index].title);
        if (m_choices[index].id == m_state.parent)
            selected = int(index);
    }
    m_parent->setCurrentIndex(selected);
}

void SessionRenameSheet::reject()
{
    // QDialog::reject is deliberately not called: the dialog stays visible until the state change
    // is acted on.
    m_state.setRenameID(std::nullopt);
}

} // namespace vantrel
