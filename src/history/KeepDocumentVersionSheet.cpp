/*
 * Builds two window-modal dialogs that report to callbacks of their presenter: one keeps a
 * checkpoint of a document, the other edits a name. In the first, the button and the Return key
 * meet in `keep`, which locks the controls, starts the store work as a coroutine and unlocks them
 * on success or failure. `m_saving` is the state that this path shares with `reject`, so the
 * dialog can't be dismissed midway. In the second, typing writes straight into the presenter's
 * string, where the save callback can read it.
 */
#include "history/KeepDocumentVersionSheet.h"

#include "ui/TextStyle.h"
#include "history/service/DocumentHistory.h"

#include "registry/DocumentRegistry.h"
#include "registry/LibraryNotOpen.h"
#include "store/RecoveryStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Scales the label's own font instead of setting a fixed size: a 12 point base gives an 18 point
// heading.
QFont sheetTitleFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 1.5);
    font.setBold(true);
    return font;
}

// Returns `confirm` so that the caller can create that button inside the call. Qt makes push
// buttons in a dialog auto-default, so this is switched off for `cancel`; otherwise Return would
// trigger it while it has the focus.
QPushButton *buttonRow(QVBoxLayout *stack, QPushButton *cancel, QPushButton *confirm)
{
    auto *row = new QHBoxLayout;
    row->addWidget(cancel);
    row->addStretch(1);
    row->addWidget(confirm);
    stack->addLayout(row);
    confirm->setDefault(true);
    confirm->setAutoDefault(true);
    cancel->setAutoDefault(false);
    return confirm;
}

} // namespace

KeepDocumentVersionSheet::KeepDocumentVersionSheet(DocumentRegistry &registry, QUuid documentID,
    std::function<void()> kept, std::function<void()> cancel, QWidget *parent)
    : QDialog(parent)
    , m_registry(registry)
    , m_documentID(documentID)
    , m_kept(std::move(kept))
    , m_cancel(std::move(cancel))
{
    setObjectName(QStringLiteral("keepVersionSheet"));
    setWindowTitle(tr("Keep Current Version"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(14);

    auto *title = new QLabel(tr("Keep Current Version"), this);
    title->setFont(sheetTitleFont(title->font()));
    stack->addWidget(title);
    const std::optional<RecoveryDocument> header = registry.header(documentID);
    auto *documentTitle = new QLabel(header ? header->title : tr("Document"), this);
    documentTitle->setObjectName(QStringLiteral("keepVersion.documentTitle"));
    documentTitle->setWordWrap(true);
    // Room for two wrapped lines plus two pixels, so a line spacing of 17 allows 36; a longer
    // title is clipped instead of stretching the sheet.
    documentTitle->setMaximumHeight(documentTitle->fontMetrics().lineSpacing() * 2 + 2);
    documentTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setTextColor(*documentTitle, secondaryTextColor(documentTitle->palette()));
    stack->addWidget(documentTitle);
    auto *explanation = new QLabel(
        tr("Keep a checkpoint before you revise this document. It stays in Document History "
           "until you remove it, even after automatic history cleanup. Restoring it creates a "
           "new copy and keeps your current text."),
        this);
    explanation->setWordWrap(true);
    stack->addWidget(explanation);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("document.checkpointName"));
    m_name->setPlaceholderText(tr("Optional checkpoint name"));
    stack->addWidget(m_name);
    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("keepVersion.error"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorLabel->setFont(captionFont(m_errorLabel->font()));
    setTextColor(*m_errorLabel, Qt::red);
    m_errorLabel->hide();
    stack->addWidget(m_errorLabel);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("keepVersion.cancel"));
    m_keepButton = buttonRow(stack, m_cancelButton, new QPushButton(tr("Keep Version"), this));
    m_keepButton->setObjectName(QStringLiteral("keepVersion.keep"));

    connect(m_name, &QLineEdit::returnPressed, this, &KeepDocumentVersionSheet::keep);
    connect(m_keepButton, &QPushButton::clicked, this, &KeepDocumentVersionSheet::keep);
    // Needs no check of `m_saving`, unlike `reject`, because the button is disabled while a keep
    // runs.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_cancel)
            m_cancel();
    });
}

void KeepDocumentVersionSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_name->setFocus(Qt::OtherFocusReason);
}

// The base class is not called, so the sheet stays open until the presenter closes it. While a
// keep runs the request is dropped, which leaves the sheet in place to show a failure.
void KeepDocumentVersionSheet::reject()
{
    if (!m_saving && m_cancel)
        m_cancel();
}

void KeepDocumentVersionSheet::setSaving(bool saving)
{
    m_saving = saving;
    m_keepButton->setText(saving ? tr("Keeping…") : tr("Keep Version"));
    m_keepButton->setEnabled(!saving);
    m_cancelButton->setEnabled(!saving);
}

// Passing no error clears and hides the label. The size is adjusted each time because a wrapped
// message changes the height that the fixed-width sheet needs.
void KeepDocumentVersionSheet::setError(const std::optional<QString> &error)
{
    m_error = error;
    m_errorLabel->setText(error.value_or(QString()));
    m_errorLabel->setVisible(error.has_value());
    adjustSize();
}

void KeepDocumentVersionSheet::keep()
{
    if (m_saving)
        return;
    setSaving(true);
    setError(std::nullopt);
    // The lambda captures nothing: its closure is gone once this statement ends, while parameters
    // live in the coroutine's frame until it finishes. Sheet and registry come as `QPointer`,
    // since either can be destroyed while the keep is awaited.
    [](QPointer<KeepDocumentVersionSheet> self, QPointer<DocumentRegistry> registry,
        QUuid documentID, QString typed) -> QCoro::Task<void> {
        // Trimmed of white space and line breaks, at most 200 characters.
        const QString name = RecoveryStore::checkpointName(typed).value_or(QString());
        std::exception_ptr failure;
        try {
            // Thrown inside the `try` so that a closed library is shown in the sheet like a failed
            // keep.
            if (!registry)
                throw libraryNotOpen();
            co_await keepDocumentVersion(*registry, documentID, name);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            self->setError(DocumentRegistry::describe(failure));
            self->setSaving(false);
            co_return;
        }
        // Unlocked before the callback, which may destroy the sheet; nothing touches `self` after
        // it.
        self->setSaving(false);
        if (self->m_kept)
            self->m_kept();
    }(this, &m_registry, m_documentID, m_name->text());
}

// ---- DocumentNameSheet.

DocumentNameSheet::DocumentNameSheet(const QString &title, const QString &prompt, QString &name,
    std::function<void()> save, std::function<void()> cancel, QWidget *parent)
    : QDialog(parent)
    , m_name(name)
    , m_save(std::move(save))
    , m_cancel(std::move(cancel))
{
    setObjectName(QStringLiteral("documentNameSheet"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    auto *heading = new QLabel(title, this);
    heading->setFont(sheetTitleFont(heading->font()));
    stack->addWidget(heading);
    m_field = new QLineEdit(name, this);
    m_field->setObjectName(QStringLiteral("documentName.field"));
    m_field->setPlaceholderText(prompt);
    stack->addWidget(m_field);
    auto *cancelButton = new QPushButton(tr("Cancel"), this);
    auto *saveButton = buttonRow(stack, cancelButton, new QPushButton(tr("Save"), this));
    // `m_name` refers to the presenter's string, which must outlive the sheet. It follows each
    // change of the field, so `m_save` finds the current text there, and Cancel does not put the
    // old name back.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) { m_name = text; });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_save)
            m_save();
    });
    connect(saveButton, &QPushButton::clicked, this, [this] {
        if (m_save)
            m_save();
    });
    connect(cancelButton, &QPushButton::clicked, this, &DocumentNameSheet::reject);
}

void DocumentNameSheet::reject()
{
    if (m_cancel)
        m_cancel();
}

} // namespace vantrel
