/*
 * Edits a copy of one tool in a modal form and stores it on Save. The controls write each change
 * straight into m_tool, so saving has nothing to gather: it passes the copy to the store and
 * dismisses the form only if the store accepts it. A VantrelError from the store appears as a
 * message above the buttons, and the form stays open with the edits. Both kinds of tool share
 * name, language and body, while the controls in between depend on the kind.
 */
#include "tools/views/EditorToolForm.h"
#include "tools/views/ToolViewText.h"

#include "tools/EditorToolEditing.h"
#include "tools/EditorToolStore.h"

#include "platform/VantrelError.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// The doubled backslash is C++ escaping; the user reads \$.
const QString snippetHelp = QStringLiteral(
    "${1:default} creates a field; $1 repeats it. Tab / Shift-Tab move between fields, $0 ends "
    "the snippet. ${SELECTION} wraps selected text; ${FILENAME} inserts the filename. Escape "
    "finishes editing fields. Use \\$ for a literal dollar sign.");

// The limits are plain text and not built from constants, so they have to be kept in step with the
// code that runs commands by hand.
const QString commandHelp = QStringLiteral(
    "Runs with /bin/zsh -f when you choose Run Command. Input arrives on stdin; stdout must be "
    "UTF-8. Uses the file’s folder, or your home folder for drafts. Commands have your "
    "computer’s permissions. Limit: 30 seconds, 8 MiB input, 4 MiB per output stream.");

// A picker over the titles of an enumeration's values; choosing one sets it
// through `choose`.
template <typename Value, std::size_t count>
QComboBox *enumerationPicker(const std::array<Value, count> &values, Value current,
    const QString &label, std::function<void(Value)> choose, QWidget *parent)
{
    auto *picker = new QComboBox(parent);
    picker->setAccessibleName(label);
    for (const Value value : values) {
        picker->addItem(title(value));
        // The item just added is the last one: for the third value count() is 3 and the index 2.
        if (value == current)
            picker->setCurrentIndex(picker->count() - 1);
    }
    // activated reports the user's choices and not setCurrentIndex(), so filling the picker calls
    // nothing. The lambda holds its own copies of the values and of `choose`, as it outlives this
    // call. The index is tested for being negative before the cast, which would turn -1 into a
    // huge number.
    QObject::connect(
        picker, &QComboBox::activated, picker, [values, choose = std::move(choose)](int index) {
            if (index >= 0 && std::size_t(index) < values.size())
                choose(values[std::size_t(index)]);
        });
    return picker;
}

// The label and the control belong to widgets already, but the row has no parent: the caller must
// add it to a layout, which then owns it. The buddy ties the label to its control for keyboard
// shortcuts and accessibility.
QHBoxLayout *labelledFormRow(const QString &text, QWidget *control, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(text, parent);
    label->setBuddy(control);
    row->addWidget(label);
    row->addWidget(control, 1);
    return row;
}

} // namespace

// The store is kept by reference and must outlive the form. `tool` has been moved from once the
// body starts, so everything below reads m_tool.
EditorToolForm::EditorToolForm(
    EditorTool tool, EditorToolStore &store, std::function<void()> dismiss, QWidget *parent)
    : QDialog(parent)
    , m_tool(std::move(tool))
    , m_store(store)
    , m_dismiss(std::move(dismiss))
{
    const bool snippet = m_tool.kind == EditorToolKind::snippet;
    setObjectName(QStringLiteral("editorTool.form"));
    setWindowTitle(title(m_tool.kind));
    setWindowModality(Qt::WindowModal);
    setFixedSize(formWidth, formHeight);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(12);

    auto *heading = new QLabel(title(m_tool.kind), this);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    stack->addWidget(heading);

    auto *name = new QLineEdit(m_tool.name, this);
    name->setObjectName(QStringLiteral("editorTool.name"));
    name->setPlaceholderText(QStringLiteral("Name"));
    name->setAccessibleName(QStringLiteral("Name"));
    // textEdited fires for the user's edits and not for setText(), so text set by code would not
    // reach m_tool.
    connect(
        name, &QLineEdit::textEdited, this, [this](const QString &text) { m_tool.name = text; });
    stack->addWidget(name);

    auto *language = new QComboBox(this);
    language->setObjectName(QStringLiteral("editorTool.language"));
    language->setAccessibleName(QStringLiteral("Language"));
    const QStringList languages = editorToolLanguageChoices();
    // Adding items to an empty box selects the first one, so the index has to be set after this.
    language->addItems(languages);
    // A stored language outside the list (never saved so) shows as none.
    language->setCurrentIndex(int(languages.indexOf(m_tool.language)));
    // Only a pick by the user writes the language; until then m_tool keeps the stored one, even if
    // the box shows none.
    connect(language, &QComboBox::activated, this,
        [this, language](int index) { m_tool.language = language->itemText(index); });
    stack->addLayout(labelledFormRow(QStringLiteral("Language"), language, this));

    // The fields of the other kind get no control and stay in m_tool as they came, so saving a
    // command passes its trigger on unchanged.
    if (snippet) {
        auto *trigger = new QLineEdit(m_tool.trigger, this);
        trigger->setObjectName(QStringLiteral("editorTool.trigger"));
        trigger->setPlaceholderText(QStringLiteral("Optional trigger, followed by Tab"));
        trigger->setAccessibleName(QStringLiteral("Trigger"));
        connect(trigger, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_tool.trigger = text; });
        stack->addWidget(trigger);
        stack->addWidget(toolCaption(snippetHelp, this));
    } else {
        auto *row = new QHBoxLayout;
        // The value type is spelled out because it can't be deduced from a lambda passed as a
        // std::function; the array's size still is.
        QComboBox *input = enumerationPicker<EditorCommandInput>(
            allEditorCommandInputs, m_tool.input, QStringLiteral("Input"),
            [this](EditorCommandInput value) { m_tool.input = value; }, this);
        input->setObjectName(QStringLiteral("editorTool.input"));
        QComboBox *output = enumerationPicker<EditorCommandOutput>(
            allEditorCommandOutputs, m_tool.output, QStringLiteral("Output"),
            [this](EditorCommandOutput value) { m_tool.output = value; }, this);
        output->setObjectName(QStringLiteral("editorTool.output"));
        row->addLayout(labelledFormRow(QStringLiteral("Input"), input, this), 1);
        row->addLayout(labelledFormRow(QStringLiteral("Output"), output, this), 1);
        stack->addLayout(row);
        stack->addWidget(toolCaption(commandHelp, this));
    }

    auto *bodyHeading
        = new QLabel(snippet ? QStringLiteral("Template") : QStringLiteral("Script"), this);
    QFont headline = bodyHeading->font();
    headline.setBold(true);
    bodyHeading->setFont(headline);
    stack->addWidget(bodyHeading);

    auto *body = new QPlainTextEdit(this);
    body->setObjectName(QStringLiteral("editorTool.body"));
    body->setAccessibleName(bodyHeading->text());
    body->setPlainText(m_tool.body);
    body->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    body->setMinimumHeight(minimumBodyHeight);
    // Tab moves on to the next control instead of inserting a tab character, so the keyboard can
    // leave the editor.
    body->setTabChangesFocus(true);
    QColor border = secondaryTextColor(body->palette());
    border.setAlphaF(0.3f);
    // HexArgb puts the alpha first, as style sheets expect: opaque black is #ff000000. The plain
    // name() would lose the transparency.
    body->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; }")
                            .arg(border.name(QColor::HexArgb)));
    // Unlike textEdited, textChanged also fires for setPlainText(), so it is connected only after
    // the body has been loaded.
    connect(body, &QPlainTextEdit::textChanged, this,
        [this, body] { m_tool.body = body->toPlainText(); });
    stack->addWidget(body, 1);

    m_errorLabel = toolErrorLine(QStringLiteral("editorTool.error"), this);
    stack->addWidget(m_errorLabel);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("editorTool.cancel"));
    // As an auto-default button, Cancel would take over Return from Save while it has the focus.
    cancel->setAutoDefault(false);
    auto *saveButton = new QPushButton(QStringLiteral("Save"), this);
    saveButton->setObjectName(QStringLiteral("editorTool.save"));
    saveButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(saveButton);
    stack->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &EditorToolForm::reject);
    connect(saveButton, &QPushButton::clicked, this, &EditorToolForm::save);
    // m_error starts empty, so this hides the line until a save fails.
    showError();
    name->setFocus();
}

// The try block covers the store call alone. On a refusal m_tool keeps the edits, so the user can
// correct them and press Save again.
void EditorToolForm::save()
{
    try {
        m_store.upsert(m_tool);
    } catch (const VantrelError &failure) {
        m_error = failure.userMessage();
        showError();
        return;
    }
    // Reset before the callback, which may release the form; no member is written after it.
    m_error.reset();
    if (m_dismiss)
        m_dismiss();
}

// Cancel, Escape and the window's close end here, and the edits are never passed to the store. As
// the base reject() isn't called, hiding the form is up to the callback.
void EditorToolForm::reject()
{
    if (m_dismiss)
        m_dismiss();
}

// A hidden label takes no room in the layout, so the body has that space until there is a message.
void EditorToolForm::showError()
{
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

} // namespace vantrel
