#include "tools/views/EditorToolSettings.h"

#include "history/CaptionStyle.h"
#include "platform/widgets/AttachedSheets.h"
#include "tools/EditorToolEditing.h"
#include "tools/EditorToolStore.h"
#include "tools/views/EditorToolForm.h"
#include "tools/views/ToolViewText.h"

#include "platform/VantrelError.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

QPushButton *rowButton(const QString &text, const QString &toolName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAccessibleName(text + u' ' + toolName);
    button->setAutoDefault(false);
    return button;
}

} // namespace

EditorToolSettings::EditorToolSettings(QWidget *parent)
    : EditorToolSettings(EditorToolStore::shared(), parent)
{ }

EditorToolSettings::EditorToolSettings(EditorToolStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("editorTools"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    auto *intro = new QLabel(QStringLiteral("Keep tools on this computer, share them as JSON, or "
                                            "restore them from a Vantrel backup. Importing never "
                                            "runs a command."),
        this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    setTextColor(*intro, secondaryTextColor(intro->palette()));
    stack->addWidget(intro);

    auto *buttons = new QHBoxLayout;
    auto *newSnippet = new QPushButton(QStringLiteral("New Snippet"), this);
    newSnippet->setObjectName(QStringLiteral("editorTools.newSnippet"));
    auto *newCommand = new QPushButton(QStringLiteral("New Command"), this);
    newCommand->setObjectName(QStringLiteral("editorTools.newCommand"));
    m_import = new QPushButton(QStringLiteral("Import…"), this);
    m_import->setObjectName(QStringLiteral("editorTools.import"));
    m_export = new QPushButton(QStringLiteral("Export…"), this);
    m_export->setObjectName(QStringLiteral("editorTools.export"));
    // Importing and exporting come with the import review and the export
    // file; until then both stay disabled.
    m_import->setEnabled(false);
    m_export->setEnabled(false);
    for (QPushButton *button : {newSnippet, newCommand, m_import, m_export})
        button->setAutoDefault(false);
    buttons->addWidget(newSnippet);
    buttons->addWidget(newCommand);
    buttons->addStretch(1);
    buttons->addWidget(m_import);
    buttons->addWidget(m_export);
    stack->addLayout(buttons);
    connect(newSnippet, &QPushButton::clicked, this, [this] { newTool(EditorToolKind::snippet); });
    connect(newCommand, &QPushButton::clicked, this, [this] { newTool(EditorToolKind::command); });
    connect(m_import, &QPushButton::clicked, this, &EditorToolSettings::importTools);
    connect(m_export, &QPushButton::clicked, this, &EditorToolSettings::exportTools);

    m_noticeLabel = toolCaption(QString(), this);
    m_noticeLabel->setObjectName(QStringLiteral("editorTools.notice"));
    stack->addWidget(m_noticeLabel);

    m_errorLabel = toolErrorLine(QStringLiteral("editorTools.error"), this);
    stack->addWidget(m_errorLabel);

    auto *rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("editorTools.rows"));
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    stack->addWidget(rows);

    connect(&m_store, &EditorToolStore::toolsChanged, this, &EditorToolSettings::showRows);
    connect(&m_store, &EditorToolStore::errorChanged, this, &EditorToolSettings::showMessages);
    showMessages();
    showRows();
}

EditorToolSettings::~EditorToolSettings()
{
    delete m_form;
}

void EditorToolSettings::newTool(EditorToolKind kind)
{
    setEditing(newEditorTool(kind));
}

void EditorToolSettings::editTool(const EditorTool &tool)
{
    setEditing(tool);
}

void EditorToolSettings::duplicateTool(const EditorTool &tool)
{
    setEditing(duplicateEditorTool(tool));
}

void EditorToolSettings::deleteTool(const QUuid &id)
{
    try {
        m_store.remove(id);
    } catch (const VantrelError &failure) {
        setError(failure.userMessage());
        return;
    }
    setError(std::nullopt);
}

void EditorToolSettings::importTools()
{
    // Reading a tools file into the import review comes with the review;
    // "Import…" stays disabled until then.
}

void EditorToolSettings::exportTools()
{
    // Writing a tools file comes with the export chooser; "Export…" stays
    // disabled until then.
}

void EditorToolSettings::setEditing(std::optional<EditorTool> tool)
{
    if (tool && (m_editing || hasAttachedSheet(window())))
        return;
    m_editing = std::move(tool);
    if (m_form) {
        m_form->hide();
        m_form->deleteLater();
        m_form = nullptr;
    }
    if (!m_editing)
        return;
    m_form = new EditorToolForm(
        *m_editing, m_store, [this] { setEditing(std::nullopt); }, window());
    m_form->show();
}

void EditorToolSettings::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    showMessages();
}

void EditorToolSettings::showMessages()
{
    m_noticeLabel->setText(m_notice.value_or(QString()));
    m_noticeLabel->setVisible(m_notice.has_value());
    const std::optional<QString> &shown = m_error ? m_error : m_store.error();
    m_errorLabel->setText(shown.value_or(QString()));
    m_errorLabel->setVisible(shown.has_value());
}

void EditorToolSettings::showRows()
{
    // A row may go while its own Delete button is still sending its click.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *gone = item->widget()) {
            gone->hide();
            gone->setParent(nullptr);
            gone->deleteLater();
        }
        delete item;
    }
    QWidget *list = m_rows->parentWidget();
    for (const EditorTool &tool : m_store.tools()) {
        auto *row = new QWidget(list);
        row->setObjectName(QStringLiteral("editorTools.row"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 5, 0, 5);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new QLabel(tool.name, row);
        name->setObjectName(QStringLiteral("editorTools.name"));
        name->setTextFormat(Qt::PlainText);
        QFont headline = name->font();
        headline.setBold(true);
        name->setFont(headline);
        QLabel *detail = toolCaption(editorToolDetailLine(tool), row);
        detail->setObjectName(QStringLiteral("editorTools.detail"));
        detail->setWordWrap(false);
        texts->addWidget(name);
        texts->addWidget(detail);
        line->addLayout(texts);
        line->addStretch(1);
        QPushButton *edit = rowButton(QStringLiteral("Edit"), tool.name, row);
        QPushButton *duplicate = rowButton(QStringLiteral("Duplicate"), tool.name, row);
        QPushButton *remove = rowButton(QStringLiteral("Delete"), tool.name, row);
        line->addWidget(edit);
        line->addWidget(duplicate);
        line->addWidget(remove);
        connect(edit, &QPushButton::clicked, this, [this, tool] { editTool(tool); });
        connect(duplicate, &QPushButton::clicked, this, [this, tool] { duplicateTool(tool); });
        connect(remove, &QPushButton::clicked, this, [this, id = tool.id] { deleteTool(id); });
        m_rows->addWidget(row);

        auto *divider = new QFrame(list);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setObjectName(QStringLiteral("editorTools.divider"));
        m_rows->addWidget(divider);
    }
}

} // namespace vantrel
