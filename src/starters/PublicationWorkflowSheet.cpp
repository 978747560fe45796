/*
 * Builds a fixed-size, window-modal dialog over a model and closes it with or without an action
 * for the window to run. Edits in the widgets go to the model's setters, and its changed signal
 * runs refresh, which writes the model's state back into the widgets. The action buttons end in
 * publish, which stores the action in the window model, hides the dialog and then clears the
 * window's show flag; reject does the same without an action. Both return at once while the model
 * is busy. An event filter on the parent's window lets the dialog take activation back while it is
 * visible.
 */
#include "starters/PublicationWorkflowSheet.h"

#include "ui/TextStyle.h"
#include "starters/model/PublicationWorkflowSheetModel.h"

#include "library/model/VantrelWorkspace.h"
#include "window/RecoveryWindowModel.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Margin on all four sides of m_content, in pixels: the fixed width of 620 leaves 620 - 2 * 22 =
// 576 for the column.
constexpr int kPublicationInset = 22;

QFrame *stepDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The new column is nested in the page's layout, which then owns it. Its spacing of 8 keeps the
// lines of one step closer together than the 18 the page puts between steps.
QVBoxLayout *stepColumn(QVBoxLayout *page)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    page->addLayout(column);
    return column;
}

// objectName is read as Latin-1 and may be null, which leaves the button unnamed. The fixed size
// policy keeps the button at its natural width instead of stretching it across the column.
QPushButton *stepButton(const QString &text, const char *objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    if (objectName)
        button->setObjectName(QString::fromLatin1(objectName));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return in one of the
    // line edits would then click one of them.
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// Shortcuts as Qt writes them on this platform.
QString shortcutText(QKeyCombination keys)
{
    return QKeySequence(keys).toString(QKeySequence::NativeText);
}

} // namespace

// The widgets made in the initializer list start as children of m_content; those that belong on
// the scrolled page are moved there further down with setParent. The members set to nullptr here
// are made in the body, before the first refresh uses them. The window is kept by reference, so it
// must outlive the sheet's calls to reject and publish.
PublicationWorkflowSheet::PublicationWorkflowSheet(
    DocumentRegistry &registry, RecoveryWindowModel &window, QWidget *parent)
    : QDialog(parent)
    , m_window(window)
    , m_model(nullptr)
    , m_content(new QWidget(this))
    , m_picker(new QComboBox(m_content))
    , m_name(new QLineEdit(m_content))
    , m_linkedIcon(nullptr)
    , m_linkedNote(nullptr)
    , m_members(nullptr)
    , m_gather(nullptr)
    , m_todos(nullptr)
    , m_term(new QLineEdit(m_content))
    , m_replacement(new QLineEdit(m_content))
    , m_terminology(nullptr)
    , m_snippets(nullptr)
    , m_disclosure(new QToolButton(m_content))
    , m_disclosed(nullptr)
    , m_error(nullptr)
    , m_progress(new QProgressBar(m_content))
    , m_done(new QPushButton(QStringLiteral("Done"), m_content))
{
    // The callback below is handed to the model and may run later, so it holds a guarded pointer
    // by value: once the window model is destroyed, the pointer reads as null and the callback
    // does nothing.
    QPointer<RecoveryWindowModel> windowModel(&window);
    m_model = new PublicationWorkflowSheetModel(
        registry, window.id(),
        [windowModel](QUuid workspaceID) {
            if (!windowModel)
                return;
            windowModel->setLibraryVisible(true);
            windowModel->setLibrarySectionExpanded(QStringLiteral("Workspaces"), true);
            windowModel->setRevealedWorkspaceID(workspaceID);
        },
        this);
    setObjectName(QStringLiteral("publication.sheet"));
    // Filters the top-level window that holds the parent, not the parent itself, because
    // eventFilter compares the watched object with that same window.
    if (parent)
        parent->window()->installEventFilter(this);
    setWindowTitle(QStringLiteral("Publication Workflow"));
    setWindowModality(Qt::WindowModal);
    // The size never follows the content; a page that grows scrolls inside the area made below.
    setFixedSize(620, 640);

    const QFont base = font();
    const QFont callout = scaledFont(base, 0.95);
    const QFont caption = captionFont(base);
    QFont headline = base;
    headline.setWeight(QFont::DemiBold);
    QFont titleFont = scaledFont(base, 1.35);
    titleFont.setWeight(QFont::DemiBold);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(
        kPublicationInset, kPublicationInset, kPublicationInset, kPublicationInset);
    column->setSpacing(14);
    column->addWidget(
        textLine(QStringLiteral("Publication Workflow"), titleFont, false, m_content));
    column->addWidget(textLine(QStringLiteral("Gather your draft and sources, keep editorial work "
                                              "visible, then check the finished text."),
        base, true, m_content));

    // The page is resized with the viewport, so its text wraps to the width at hand and no
    // horizontal bar is needed. The vertical bar is always shown, so the viewport keeps its width,
    // and the text its line breaks, when the note at the bottom opens or closes.
    auto *scroll = new QScrollArea(m_content);
    scroll->setObjectName(QStringLiteral("publication.page"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *page = new QWidget(scroll);
    auto *pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(2, 2, 2, 2);
    pageColumn->setSpacing(18);
    // The page has its layout before it is handed to the scroll area, which sizes the page from
    // that layout. The steps can still be added to it afterwards.
    scroll->setWidget(page);
    // The stretch of 1 gives the scroll area the height that the heading, the error line and the
    // footer leave over.
    column->addWidget(scroll, 1);

    // 1. Gather this publication.
    QVBoxLayout *step1 = stepColumn(pageColumn);
    step1->addWidget(textLine(QStringLiteral("1. Gather this publication"), headline, false, page));
    step1->addWidget(textLine(QStringLiteral("A publication uses a workspace: linked windows and "
                                             "tabs, with files left in place. This window's "
                                             "current and future tabs belong together."),
        callout, false, page));
    auto *pickerRow = new QHBoxLayout;
    auto *pickerLabel = new QLabel(QStringLiteral("Workspace"), page);
    // Moves the picker from m_content to the page, so that it scrolls with the step it belongs to.
    // The name, the two term fields and the disclosure button are moved the same way.
    m_picker->setParent(page);
    m_picker->setObjectName(QStringLiteral("publication.workspace"));
    m_picker->setAccessibleName(QStringLiteral("Workspace"));
    pickerLabel->setBuddy(m_picker);
    pickerRow->addWidget(pickerLabel);
    pickerRow->addWidget(m_picker, 1);
    step1->addLayout(pickerRow);
    m_name->setParent(page);
    m_name->setObjectName(QStringLiteral("publication.name"));
    m_name->setPlaceholderText(QStringLiteral("Publication name (optional)"));
    step1->addWidget(m_name);
    // Starts empty, since refresh fills in the text and shows the row only for a linked window.
    // Wrapping is turned off to keep the note on one line beside its icon.
    m_linkedNote = textLine(QString(), base, true, page);
    m_linkedNote->setObjectName(QStringLiteral("publication.linked"));
    m_linkedNote->setWordWrap(false);
    auto *linkedRow = new QHBoxLayout;
    m_linkedIcon = new QLabel(page);
    m_linkedIcon->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(14, 14));
    linkedRow->addWidget(m_linkedIcon);
    linkedRow->addWidget(m_linkedNote, 1);
    step1->addLayout(linkedRow);
    m_members = stepButton(
        QStringLiteral("Link Other Windows or Tabs\u2026"), "publication.members", page);
    step1->addWidget(m_members);
    // Made without a title, because the title depends on the model's state; refresh sets it.
    m_gather = stepButton(QString(), "publication.gather", page);
    step1->addWidget(m_gather);
    pageColumn->addWidget(stepDivider(page));

    // 2. Keep editorial work in view.
    QVBoxLayout *step2 = stepColumn(pageColumn);
    step2->addWidget(
        textLine(QStringLiteral("2. Keep editorial work in view"), headline, false, page));
    step2->addWidget(textLine(QStringLiteral("Write TODO anywhere in these documents, including "
                                             "unsaved drafts. The View stays with this workspace "
                                             "when you work on another publication."),
        callout, false, page));
    m_todos = stepButton(QStringLiteral("Open Editorial TODOs View"), "publication.todos", page);
    step2->addWidget(m_todos);
    auto *termRow = new QHBoxLayout;
    m_term->setParent(page);
    m_term->setObjectName(QStringLiteral("publication.term"));
    m_term->setPlaceholderText(QStringLiteral("Term to find"));
    m_term->setAccessibleName(QStringLiteral("Term to find"));
    m_replacement->setParent(page);
    m_replacement->setObjectName(QStringLiteral("publication.replacement"));
    m_replacement->setPlaceholderText(QStringLiteral("Replace with (may be empty)"));
    m_replacement->setAccessibleName(QStringLiteral("Replace terminology with"));
    termRow->addWidget(m_term, 1);
    termRow->addWidget(m_replacement, 1);
    step2->addLayout(termRow);
    m_terminology = stepButton(
        QStringLiteral("Review Terminology Changes\u2026"), "publication.terminology", page);
    step2->addWidget(m_terminology);
    step2->addWidget(textLine(QStringLiteral("Literal, whole-word search: consumer matches; "
                                             "consumer_id stays intact. Review matches before "
                                             "applying. Original files change only when you save."),
        caption, true, page));
    pageColumn->addWidget(stepDivider(page));

    // 3. Reuse sections and check your draft.
    QVBoxLayout *step3 = stepColumn(pageColumn);
    step3->addWidget(
        textLine(QStringLiteral("3. Reuse sections and check your draft"), headline, false, page));
    m_snippets
        = stepButton(QStringLiteral("Review Article Snippets\u2026"), "publication.snippets", page);
    step3->addWidget(m_snippets);
    step3->addWidget(textLine(QStringLiteral("Optional Markdown starters: Article section, Source "
                                             "note and Editorial TODO. Review them before adding; "
                                             "your custom tools stay in place. Insert through Edit "
                                             "\u2192 Insert Snippet, then use Tab to fill the "
                                             "fields."),
        callout, false, page));
    // Both markers are filled by one call to arg, in a single pass: %1 becomes the keys for
    // Ctrl+Shift+O and %2 those for Ctrl+Shift+M, and a percent sign in the first text could not
    // be mistaken for the second marker.
    step3->addWidget(textLine(
        QStringLiteral("Use Document Actions \u2192 Keep Current Version before a revision. "
                       "Headings & Symbols (%1) navigates headings; Markdown Preview (%2) checks "
                       "tables, links and code before Save As.")
            .arg(shortcutText(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
                shortcutText(Qt::CTRL | Qt::SHIFT | Qt::Key_M)),
        callout, false, page));

    // The note on putting work aside, collapsed at first.
    m_disclosure->setParent(page);
    m_disclosure->setObjectName(QStringLiteral("publication.aside"));
    m_disclosure->setText(QStringLiteral("Put it aside, return later, or use a folder"));
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The arrow takes the place of an icon, which is why the button style above asks for text
    // beside an icon.
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setCheckable(true);
    m_disclosure->setAutoRaise(true);
    pageColumn->addWidget(m_disclosure);
    m_disclosed = textLine(QStringLiteral("Library \u2192 your workspace \u2192 Close Workspace "
                                          "puts its windows aside. Reopen it from Library; "
                                          "overlapping workspaces can keep shared windows "
                                          "visible. Sessions remember arrangements and drafts. "
                                          "Start a new session for a separate issue if useful. A "
                                          "project is an optional folder on disk; saving .md "
                                          "files there keeps them usable outside Vantrel. A "
                                          "workspace View searches linked documents; a project "
                                          "search includes unopened files in that folder."),
        callout, true, page);
    m_disclosed->setObjectName(QStringLiteral("publication.aside.text"));
    m_disclosed->setContentsMargins(0, 6, 0, 0);
    // The toggled signal comes only with a change, so the closed state has to be set by hand here,
    // to agree with the unchecked button and its right arrow.
    m_disclosed->setVisible(false);
    pageColumn->addWidget(m_disclosed);
    pageColumn->addStretch(1);
    connect(m_disclosure, &QToolButton::toggled, this, [this](bool open) {
        m_disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_disclosed->setVisible(open);
    });

    // Placed in the outer column rather than on the page, so a message stays in view however far
    // the page is scrolled.
    m_error = errorLine(callout, m_content);
    m_error->setObjectName(QStringLiteral("publication.error"));
    column->addWidget(m_error);

    auto *footer = new QHBoxLayout;
    m_progress->setObjectName(QStringLiteral("publication.progress"));
    // A range from 0 to 0 makes Qt draw a moving busy indicator instead of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(80);
    m_done->setObjectName(QStringLiteral("publication.done"));
    m_done->setAutoDefault(false);
    footer->addWidget(m_progress);
    footer->addStretch(1);
    footer->addWidget(m_done);
    column->addLayout(footer);

    // Connected to activated, which comes only from a choice by the user, so the index set in
    // rebuildPicker never reaches the model as a choice. Row 0, "New publication workspace",
    // carries no data and becomes nullopt; the other rows carry a workspace id.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QVariant data = m_picker->itemData(index);
        m_model->setWorkspaceID(
            data.isValid() ? std::optional<QUuid>(data.toUuid()) : std::nullopt);
    });
    // textEdited, unlike textChanged, stays silent when the text is set from code, so the setText
    // in refresh does not send the name back to the model.
    connect(m_name, &QLineEdit::textEdited, m_model, &PublicationWorkflowSheetModel::setName);
    connect(m_term, &QLineEdit::textEdited, m_model, &PublicationWorkflowSheetModel::setTerm);
    connect(m_replacement, &QLineEdit::textEdited, m_model,
        &PublicationWorkflowSheetModel::setReplacement);
    connect(m_gather, &QPushButton::clicked, this, [this] { m_model->gatherPublication(); });
    // The workspace is looked up at the click. When the model finds none, the pointer is null,
    // nothing is published and the sheet stays open.
    connect(m_members, &QPushButton::clicked, this, [this] {
        if (const VantrelWorkspace *workspace = m_model->selectedWorkspace())
            publish(PublicationWorkflowAction::members(workspace->id));
    });
    connect(m_todos, &QPushButton::clicked, this, [this] {
        if (m_model->workspaceID())
            publish(PublicationWorkflowAction::todos(*m_model->workspaceID()));
    });
    // The rule is asked for at the click, from the term as it then stands. Without a rule the
    // click does nothing; with one, the replacement goes along with it and may be empty.
    connect(m_terminology, &QPushButton::clicked, this, [this] {
        if (const std::optional<TextSearchRule> rule = m_model->terminologyRule())
            publish(PublicationWorkflowAction::terminology(*rule, m_model->replacement()));
    });
    connect(m_snippets, &QPushButton::clicked, this,
        [this] { publish(PublicationWorkflowAction::snippets()); });
    // Done goes through reject like Escape and a close of the dialog, so the busy check there
    // covers all of these.
    connect(m_done, &QPushButton::clicked, this, &PublicationWorkflowSheet::reject);
    // Closed with the key that closes a window, as Escape and Done do.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this), &QShortcut::activated, this,
        &PublicationWorkflowSheet::reject);
    connect(
        m_model, &PublicationWorkflowSheetModel::changed, this, &PublicationWorkflowSheet::refresh);

    // Runs after the connection above, so a change signalled by this choice already reaches
    // refresh. The explicit refresh that follows fills the widgets even when the choice signals
    // nothing.
    m_model->chooseInitialWorkspace();
    refresh();
}

PublicationWorkflowSheet::~PublicationWorkflowSheet() = default;

// Spontaneous show events come from the window system, for instance when a minimized window is
// restored, and must not move the focus away from where the user left it. isVisibleTo asks whether
// the name field is shown within the sheet, as refresh decided. The cast gives both branches of
// the conditional a common pointer type.
void PublicationWorkflowSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The sheet opens with the keys in the publication's name when it asks
    // for one, else in the workspace picker.
    if (!event->spontaneous())
        (m_name->isVisibleTo(this) && m_name->isEnabled() ? static_cast<QWidget *>(m_name)
                                                          : m_picker)
            ->setFocus(Qt::OtherFocusReason);
    takeKeys();
}

// Like a sheet it keeps the keys of its window: when the window under it is
// activated (by a click, or a menu handing the activation back after its
// command showed the sheet), the sheet takes them again.
bool PublicationWorkflowSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && parentWidget()
        && watched == parentWidget()->window() && isVisible())
        takeKeys();
    // The event is only observed and passed on, so the window still handles its own activation.
    return QDialog::eventFilter(watched, event);
}

// The zero timer waits until the event being handled is done, so the activation in progress does
// not override this one. The sheet may be hidden by then, hence the check inside; if it is
// destroyed first, the timer drops the call because the sheet is its context object.
void PublicationWorkflowSheet::takeKeys()
{
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            activateWindow();
    });
}

void PublicationWorkflowSheet::reject()
{
    // Escape and the Ctrl+W shortcut belong to the sheet and not to the disabled m_content, so
    // they still arrive here while the model is busy. Returning without hiding is what keeps the
    // sheet open.
    if (m_model->busy())
        return;
    // Hidden first: the window then finds the sheet gone.
    QDialog::reject();
    m_window.setShowPublicationWorkflow(false);
}

// The action is stored before the dialog is hidden and the flag is cleared last, so code that
// reacts to either step already finds the action in place. A call while the model is busy stores
// nothing and leaves an earlier pending action as it was.
void PublicationWorkflowSheet::publish(const PublicationWorkflowAction &action)
{
    if (m_model->busy())
        return;
    m_window.pendingPublicationAction = action;
    QDialog::accept();
    m_window.setShowPublicationWorkflow(false);
}

// Rebuilds the list from the model and finds the selection again by id, since a row number may
// mean another workspace after the change. With workspaces A and B the rows are 0 for new, 1 for A
// and 2 for B, so choosing B gives 2. If B is gone from the list, a blank row with its id is added
// after A and selected, again row 2.
void PublicationWorkflowSheet::rebuildPicker()
{
    // Clearing and refilling changes the current index several times; the blocker keeps those
    // passing states from being signalled.
    const QSignalBlocker blocking(m_picker);
    m_picker->clear();
    m_picker->addItem(QStringLiteral("New publication workspace"));
    for (const PublicationWorkflowSheetModel::Choice &choice : m_model->workspaces())
        m_picker->addItem(choice.name, choice.id);
    int current = 0;
    if (const std::optional<QUuid> &chosen = m_model->workspaceID()) {
        // findData gives -1 when no row has the id. Row 0 has no data and so cannot match.
        const int found = m_picker->findData(*chosen);
        // A chosen workspace the library no longer holds stays chosen, under
        // no name.
        if (found < 0) {
            m_picker->addItem(QString(), *chosen);
            current = m_picker->count() - 1;
        } else {
            current = found;
        }
    }
    m_picker->setCurrentIndex(current);
}

void PublicationWorkflowSheet::refresh()
{
    rebuildPicker();
    const bool linked = m_model->linked();
    const bool busy = m_model->busy();
    // Disabling m_content disables the controls inside it, the scrolled page included. The
    // setEnabled calls further down are remembered by their buttons but take effect only once
    // m_content is enabled again.
    m_content->setEnabled(!busy);
    m_progress->setVisible(busy);
    // setText moves the cursor to the end, so it is skipped when the text already agrees.
    // Otherwise a letter typed into the middle of the name could throw the cursor out of place
    // when the model signals the change.
    if (m_name->text() != m_model->name())
        m_name->setText(m_model->name());
    m_name->setVisible(m_model->showsNameField());
    m_linkedNote->setText(m_model->linkedNote());
    m_linkedIcon->setVisible(linked);
    m_linkedNote->setVisible(linked);
    m_members->setVisible(linked);
    m_gather->setText(m_model->gatherTitle());
    // The gather button and the linked row with its members button exclude each other: a linked
    // window shows the row, any other shows the button.
    m_gather->setVisible(!linked);
    m_todos->setEnabled(m_model->canOpenTodos());
    m_terminology->setEnabled(m_model->canReviewTerminology());
    m_error->setText(m_model->error().value_or(QString()));
    m_error->setVisible(m_model->error().has_value());
}

} // namespace vantrel
