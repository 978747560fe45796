/*
 * Lays out a form over a model it does not own and keeps the two in step. User changes go from the
 * widgets to the model's setters, and the model's signals bring back its values, each through a
 * small handler or one of the show methods. The constructor connects both directions first, then
 * copies the model's present state into the widgets, as no signal announces that state. Starting
 * and cancelling are left to the model, and the form disables itself while the model is busy.
 */
#include "starters/SessionStarterSheet.h"

#include "ui/TextStyle.h"
#include "starters/model/SessionStarterSheetModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

constexpr int kInset = 22;
constexpr int kSpacing = 16;
// With the inset on both sides this gives 540 + 2 * 22 = 584, the same as
// SessionStarterPanel::width. The two have to change together, or the form no longer fits its
// fixed-size window.
constexpr int kContentWidth = 540;

} // namespace

SessionStarterSheet::SessionStarterSheet(SessionStarterSheetModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_name(new QLineEdit(this))
    , m_kind(new QComboBox(this))
    , m_description(nullptr)
    , m_templates(nullptr)
    , m_note(new QCheckBox(QStringLiteral("Include a return note"), this))
    , m_todos(new QCheckBox(QStringLiteral("Save a TODO View for this session"), this))
    , m_error(nullptr)
    , m_progress(new QProgressBar(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_create(new QPushButton(QStringLiteral("Start Session"), this))
{
    setObjectName(QStringLiteral("starter.sheet"));
    const QFont base = font();
    const QFont caption = captionFont(base);
    const QFont callout = scaledFont(base, 0.95);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(kSpacing);

    QFont headingFont = scaledFont(base, 1.45);
    headingFont.setWeight(QFont::DemiBold);
    auto *heading = textLine(QStringLiteral("Start a Session"), headingFont, false, this);
    column->addWidget(heading);
    column->addWidget(textLine(
        QStringLiteral("A place to return to. Name it now, or let Vantrel name it for you."), base,
        true, this));

    m_name->setObjectName(QStringLiteral("starter.name"));
    m_name->setPlaceholderText(QStringLiteral("Session name (optional)"));
    m_name->setAccessibleName(QStringLiteral("Session name (optional)"));
    column->addWidget(m_name);

    auto *kindRow = new QHBoxLayout;
    auto *kindLabel = new QLabel(QStringLiteral("Start with"), this);
    kindLabel->setBuddy(m_kind);
    m_kind->setObjectName(QStringLiteral("starter.kind"));
    m_kind->setAccessibleName(QStringLiteral("Start with"));
    // Rows are added in the order of allCases, so a row number is also a position in that list.
    // The handler for currentIndexChanged and showStarter both rely on this.
    for (const SessionStarter starter : SessionStarter::allCases())
        m_kind->addItem(starter.rawValue(), int(starter.value()));
    kindRow->addWidget(kindLabel);
    kindRow->addWidget(m_kind);
    kindRow->addStretch(1);
    column->addLayout(kindRow);

    m_description = textLine(QString(), callout, false, this);
    m_description->setObjectName(QStringLiteral("starter.description"));
    column->addWidget(m_description);
    m_templates = textLine(QString(), caption, true, this);
    m_templates->setObjectName(QStringLiteral("starter.templates"));
    column->addWidget(m_templates);

    m_note->setObjectName(QStringLiteral("starter.note"));
    column->addWidget(m_note);
    column->addWidget(textLine(
        QStringLiteral("An ordinary draft with prompts for your next action, open question and "
                       "recent decision. Its link stays with this session even when its tab is "
                       "closed."),
        caption, true, this));
    m_todos->setObjectName(QStringLiteral("starter.todos"));
    column->addWidget(m_todos);
    column->addWidget(textLine(
        QStringLiteral("Finds the literal word TODO in this session, including unsaved and closed "
                       "work. Other wording is not inferred. The View stays with this session "
                       "when you switch."),
        caption, true, this));
    column->addWidget(textLine(QStringLiteral("Everything starts as editable text stored in "
                                              "Vantrel. No folder, workspace or external file is "
                                              "created."),
        callout, true, this));

    m_error = errorLine(base, this);
    m_error->setObjectName(QStringLiteral("starter.error"));
    column->addWidget(m_error);

    column->addStretch(1);
    auto *buttons = new QHBoxLayout;
    m_cancel->setObjectName(QStringLiteral("starter.cancel"));
    m_create->setObjectName(QStringLiteral("starter.create"));
    // Return and Escape are the panel's; a focused button does not take them.
    m_cancel->setAutoDefault(false);
    m_create->setAutoDefault(false);
    // Marks the button as the default one. Outside a QDialog that does not make Return press it,
    // so the key still depends on the panel's shortcuts.
    m_create->setDefault(true);
    m_progress->setObjectName(QStringLiteral("starter.progress"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(16, 16);
    buttons->addWidget(m_cancel, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    buttons->addWidget(m_progress, 0, Qt::AlignVCenter);
    buttons->addWidget(m_create, 0, Qt::AlignVCenter);
    column->addLayout(buttons);
    setFixedWidth(kContentWidth + 2 * kInset);

    // The widgets write what the user changes; the model's signals bring
    // back what it decides (the options a starter sets, busy, the error).
    connect(m_name, &QLineEdit::textChanged, &m_model, &SessionStarterSheetModel::setName);
    // The index is -1 when the box has no current row, and the range check keeps that from being
    // used to look up a starter.
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < SessionStarter::allCases().size())
            m_model.setStarter(SessionStarter::allCases().at(index));
    });
    connect(m_note, &QCheckBox::toggled, &m_model, &SessionStarterSheetModel::setNote);
    connect(m_todos, &QCheckBox::toggled, &m_model, &SessionStarterSheetModel::setTodos);
    connect(m_cancel, &QPushButton::clicked, &m_model, &SessionStarterSheetModel::cancel);
    connect(m_create, &QPushButton::clicked, &m_model, [this] { m_model.start(); });

    // textChanged also fires when the text is set from code, so the comparison ends the round trip
    // between field and model. It also spares the cursor, which setText would move to the end
    // while the user types.
    connect(&m_model, &SessionStarterSheetModel::nameChanged, this, [this] {
        if (m_name->text() != m_model.name())
            m_name->setText(m_model.name());
    });
    connect(&m_model, &SessionStarterSheetModel::starterChanged, this,
        &SessionStarterSheet::showStarter);
    // setChecked emits toggled only when the state really changes, so writing back a value the box
    // already shows does not call the model again.
    connect(&m_model, &SessionStarterSheetModel::noteChanged, this,
        [this] { m_note->setChecked(m_model.note()); });
    connect(&m_model, &SessionStarterSheetModel::todosChanged, this,
        [this] { m_todos->setChecked(m_model.todos()); });
    connect(&m_model, &SessionStarterSheetModel::busyChanged, this, &SessionStarterSheet::showBusy);
    connect(
        &m_model, &SessionStarterSheetModel::errorChanged, this, &SessionStarterSheet::showError);

    // The connections are live by now, so a name that is not empty goes straight back to setName,
    // with the value the model already holds.
    m_name->setText(m_model.name());
    m_note->setChecked(m_model.note());
    m_todos->setChecked(m_model.todos());
    showStarter();
    showBusy();
    showError();
}

void SessionStarterSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_name->setFocus(Qt::OtherFocusReason);
}

// When the user picks row 2, the model is set first and its signal leads here; setCurrentIndex(2)
// then changes nothing and emits nothing, which ends the round trip. When the model changes the
// starter itself, this moves the box to match. The description and the template list are read
// again in both cases.
void SessionStarterSheet::showStarter()
{
    m_kind->setCurrentIndex(SessionStarter::allCases().indexOf(m_model.starter()));
    m_description->setText(m_model.description());
    m_templates->setText(m_model.templateList());
}

void SessionStarterSheet::showBusy()
{
    const bool busy = m_model.busy();
    // Disables the whole form, its Cancel button included. The panel's shortcuts are not part of
    // the form and check busy for themselves.
    setEnabled(!busy);
    m_progress->setVisible(busy);
    // Disabling took the focus away; the name field gets it back.
    if (!busy && isVisible() && !window()->focusWidget())
        m_name->setFocus(Qt::OtherFocusReason);
}

// The label is hidden when there is no error, so it takes no room in the column; the empty text
// also clears the previous message.
void SessionStarterSheet::showError()
{
    m_error->setText(m_model.error().value_or(QString()));
    m_error->setVisible(m_model.error().has_value());
}

} // namespace vantrel
