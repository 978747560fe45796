/*
 * Builds the sheet that saves a search as a View and keeps its widgets in step with the window it
 * belongs to. The constructor lays out each row once and ends in refresh(), which reads the
 * window's draft, name, error and progress and decides what is shown, enabled and worded. Edits
 * and clicks go the other way, straight to the window's methods, and the rest of the sheet catches
 * up at the next refresh().
 */
#include "searchwindow/SearchSaveViewSheet.h"

#include "searchwindow/SearchWindowStyle.h"
#include "searchwindow/SearchWindowTexts.h"
#include "searchwindow/TextSearchWindow.h"

#include "search/controller/TextSearchController.h"
#include "searchmodel/TextScopeKind.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

const QColor kSaveErrorColor {255, 59, 48};

QLabel *headlineLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    // The text set later can be a target's title; plain format shows one like "<b>x</b>" as typed
    // instead of rendering it.
    label->setTextFormat(Qt::PlainText);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// "document", "session" or "workspace": what activating another changes.
QString followedItem(TextScopeKind kind)
{
    switch (kind) {
    case TextScopeKind::currentSession:
        return QStringLiteral("session");
    case TextScopeKind::currentWorkspace:
        return QStringLiteral("workspace");
    default:
        return QStringLiteral("document");
    }
}

} // namespace

SearchSaveViewSheet::SearchSaveViewSheet(TextSearchWindow &window)
    : QDialog(&window)
    , m_window(window)
{
    setObjectName(QStringLiteral("search.saveView"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(480);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The layout holds the dialog at its size hint, so the height follows the rows that refresh()
    // shows or hides, while m_content's fixed width keeps it 480 wide.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    // Everything sits in one container, so that a running save disables it
    // all at once, Cancel included.
    m_content = new QWidget(this);
    m_content->setFixedWidth(480);
    outer->addWidget(m_content);
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);

    m_title = headlineLabel(QStringLiteral("search.saveTitle"), m_content);
    stack->addWidget(m_title);
    QLabel *about = searchLabel({}, 1.0, SearchTextTone::secondary, m_content);
    about->setText(QStringLiteral("A View remembers this search and updates while visible."));
    about->setWordWrap(true);
    stack->addWidget(about);
    m_name = new QLineEdit(m_content);
    m_name->setObjectName(QStringLiteral("search.viewName"));
    m_name->setPlaceholderText(QStringLiteral("View name (optional)"));
    stack->addWidget(m_name);

    m_target = headlineLabel(QStringLiteral("search.saveTarget"), m_content);
    m_target->setWordWrap(true);
    stack->addWidget(m_target);
    m_behavior = new QGroupBox(QStringLiteral("When I return"), m_content);
    m_behavior->setObjectName(QStringLiteral("search.saveScopeBehavior"));
    auto *choices = new QVBoxLayout(m_behavior);
    m_keep = new QRadioButton(QStringLiteral("Keep this target"), m_behavior);
    m_keep->setObjectName(QStringLiteral("search.keepThisTarget"));
    m_follow = new QRadioButton(m_behavior);
    m_follow->setObjectName(QStringLiteral("search.followContext"));
    m_choices = new QButtonGroup(this);
    m_choices->addButton(m_keep);
    m_choices->addButton(m_follow);
    choices->addWidget(m_keep);
    choices->addWidget(m_follow);
    m_explanation = searchLabel(QStringLiteral("search.saveScopeExplanation"), kSearchCalloutScale,
        SearchTextTone::secondary, m_behavior);
    m_explanation->setWordWrap(true);
    choices->addWidget(m_explanation);
    stack->addWidget(m_behavior);
    m_fixedLabel = searchLabel(QStringLiteral("search.saveScopeLabel"), kSearchCalloutScale,
        SearchTextTone::secondary, m_content);
    stack->addWidget(m_fixedLabel);
    m_problem = searchLabel(QStringLiteral("search.saveTargetProblem"), kSearchCaptionScale,
        SearchTextTone::warning, m_content);
    m_problem->setWordWrap(true);
    stack->addWidget(m_problem);

    m_error = searchLabel(QStringLiteral("search.saveError"), kSearchCalloutScale,
        SearchTextTone::primary, m_content);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, kSaveErrorColor);
    m_error->setPalette(red);
    m_error->setWordWrap(true);
    stack->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_content);
    m_cancel->setObjectName(QStringLiteral("search.saveCancel"));
    // Buttons in a dialog are auto-default unless told otherwise, and a focused one would then
    // take Return from the primary button.
    m_cancel->setAutoDefault(false);
    m_saveCopy = new QPushButton(QStringLiteral("Save Copy"), m_content);
    m_saveCopy->setObjectName(QStringLiteral("search.saveCopy"));
    m_saveCopy->setAutoDefault(false);
    m_save = new QPushButton(m_content);
    m_save->setObjectName(QStringLiteral("search.saveView.save"));
    m_save->setAutoDefault(false);
    // Return presses the primary button (when it is enabled).
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_saveCopy);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);

    // textEdited fires for typing but not for setText(), so the name that refresh() writes is not
    // sent back to the window.
    connect(m_name, &QLineEdit::textEdited, this,
        [this](const QString &text) { m_window.setDraftName(text); });
    // One choice toggles both buttons, one off and one on; testing the flag makes it a single call
    // to the window.
    connect(m_keep, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_window.setDraftFollowsContext(false);
    });
    connect(m_follow, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_window.setDraftFollowsContext(true);
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_window.cancelSavingView(); });
    connect(m_saveCopy, &QPushButton::clicked, this, [this] { m_window.submitSaveView(true); });
    connect(m_save, &QPushButton::clicked, this, [this] { m_window.submitSaveView(false); });
    // Must come last: it writes to widgets created throughout the constructor, whose pointers are
    // unset until then.
    refresh();
}

// Does not call QDialog::reject(), so ending the save and closing the sheet are left to the
// window. The progress check is needed although m_content is disabled by then, since Escape and
// the close button reach the dialog itself.
void SearchSaveViewSheet::reject()
{
    // A save cannot be cancelled half-way.
    if (m_window.saveInProgress())
        return;
    m_window.cancelSavingView();
}

void SearchSaveViewSheet::refresh()
{
    const bool viewLoaded = m_window.model().viewID().has_value();
    const QString title
        = viewLoaded ? QStringLiteral("Update View") : QStringLiteral("Save as View");
    m_title->setText(title);
    setWindowTitle(title);
    // Writing the same text again would move the cursor to the end, so a refresh in the middle of
    // typing leaves an equal name alone.
    if (m_name->text() != m_window.draftName())
        m_name->setText(m_window.draftName());

    const std::optional<ViewScopeSaveDraft> &draft = m_window.scopeDraft();
    m_target->setVisible(draft.has_value());
    // followsContext(kind) tells whether this kind of scope can follow at all, while
    // draft->followsContext is the choice made. The first picks between the group of choices and
    // the single fixed label, so at most one of them is visible, and neither without a draft.
    m_behavior->setVisible(draft && followsContext(draft->rule.scope.kind));
    m_fixedLabel->setVisible(draft && !followsContext(draft->rule.scope.kind));
    m_problem->setVisible(draft && !draft->fixedRule);
    if (draft) {
        const TextScopeKind kind = draft->rule.scope.kind;
        // The target's title as it reads, never looked up as a key.
        m_target->setText(draft->target.title);
        const QString label = searchScopeBehaviorLabel(kind);
        // A button reads a single & as a mnemonic marker, so "A & B" must go in as "A && B". The
        // fixed label has no buddy and takes the text unchanged.
        m_follow->setText(QString(label).replace(u'&', QStringLiteral("&&")));
        m_fixedLabel->setText(label);
        m_keep->setEnabled(draft->fixedRule.has_value());
        {
            // Setting the choice from the draft must not come back as the user's own. Both buttons
            // are blocked because checking one also toggles the other.
            const QSignalBlocker keepQuiet(m_keep);
            const QSignalBlocker followQuiet(m_follow);
            (draft->followsContext ? m_follow : m_keep)->setChecked(true);
        }
        m_explanation->setText(draft->followsContext
                ? QStringLiteral("The target and results change when you activate another ")
                    + followedItem(kind)
                    + QStringLiteral(". The View will always show which one it is searching.")
                : QStringLiteral("This View stays with the target shown above, even when you "
                                 "work elsewhere. Its matching text still updates live."));
        m_problem->setText(
            draft->target.problem.value_or(QStringLiteral("Choose an available target.")));
    }

    const std::optional<QString> &error = m_window.saveError();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));

    // Without a draft, or when it yields no rule to save, both saving buttons are off, which also
    // keeps Return from saving.
    const bool canSave = draft && draft->ruleToSave().has_value();
    m_saveCopy->setVisible(viewLoaded);
    m_saveCopy->setEnabled(canSave);
    m_save->setText(viewLoaded ? QStringLiteral("Update View") : QStringLiteral("Save"));
    m_save->setEnabled(canSave);
    // Qt keeps a child's own disabled state apart from its parent's, so once the save ends the
    // buttons return to what canSave gave them.
    m_content->setEnabled(!m_window.saveInProgress());
}

} // namespace vantrel
