/*
 * Lays out the six pages of the organization tour over one practice model and keeps the widgets in
 * step with it. Control runs in a circle: a user's action calls a setter of the model, the model's
 * change signal runs refresh(), and refresh() rewrites the title, the footer and, through the
 * m_refreshPages closure, the contents of the pages. Editors that show the same text know nothing
 * of each other and meet only in the model. Because refreshing a widget can fire that widget's own
 * signal, the controls rely on user-only signals, a guard flag or an unchanged value to end the
 * circle. Leaving the tour is up to the dismiss callback given by the owner.
 */
#include "organizer/OrganizationTourView.h"
#include "platform/widgets/ThemedIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

using Step = OrganizationTourModel::Step;

// The label is made without a parent; the layout it is added to gives it one, and with it an
// owner.
QLabel *wrappedLabel(const QString &text, bool secondary = false)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    if (secondary) {
        // QLabel paints its text in the WindowText role, so the muted placeholder colour is put
        // there. The palette read here is a copy and has no effect until it is set back on the
        // label.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    return label;
}

// Changes the weight and leaves the size alone; the tour's title enlarges its own font afterwards.
QLabel *headline(const QString &text)
{
    auto *label = wrappedLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Returns the note without a parent, so the caller must add it to a layout that belongs to a
// widget.
QWidget *guidanceNote(const QString &heading, const QString &body)
{
    auto *note = new QWidget;
    auto *layout = new QVBoxLayout(note);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(headline(heading));
    layout->addWidget(wrappedLabel(body, true));
    return note;
}

// A practice editor bound to one text of the model. A user's edit writes the
// model (which keeps the first 4096 characters); the editor is rewritten only
// when the model's text differs from what it shows, so the caret of the
// editor being typed in stays unless the cap cut its text.
class PracticeEditor : public QWidget
{
public:
    // Both callbacks are kept for the editor's lifetime, so whatever they capture must live as
    // long. The editor starts empty: its text first appears when showModelText() is called, which
    // the view does through the refresh at the end of its constructor.
    PracticeEditor(const QString &title, const QString &identifier, int height,
        std::function<QString()> read, std::function<void(const QString &)> write)
        : m_read(std::move(read))
        , m_write(std::move(write))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(headline(title));
        m_editor = new QPlainTextEdit;
        m_editor->setObjectName(identifier);
        m_editor->setAccessibleName(title);
        m_editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        m_editor->setFixedHeight(height);
        layout->addWidget(m_editor);
        connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
            // textChanged also fires for the setPlainText() in showModelText(). Without this check
            // the model's own text would be written back to it as if the user had typed it.
            if (m_updating)
                return;
            // The model may keep less than it was given. If 5000 characters are pasted and 4096
            // are kept, the call after this one cuts the editor to match. When the write has
            // already led to a refresh, that call finds equal text and returns.
            m_write(m_editor->toPlainText());
            showModelText();
        });
    }

    // Shows the model's text when the editor holds something else.
    void showModelText()
    {
        // The comparison comes first because setPlainText() resets the caret and the undo history.
        // Of two editors on the same text, the one being typed in matches the model and is left
        // alone, while the other is rewritten.
        const QString text = m_read();
        if (m_editor->toPlainText() == text)
            return;
        // setPlainText() emits textChanged before it returns, so raising the flag around this one
        // call is enough.
        m_updating = true;
        m_editor->setPlainText(text);
        m_updating = false;
    }

private:
    std::function<QString()> m_read;
    std::function<void(const QString &)> m_write;
    QPlainTextEdit *m_editor = nullptr;
    bool m_updating = false;
};

// A row of example window cards, rebuilt from the visible window names.
class WindowCards : public QWidget
{
public:
    // The row starts without cards and gets them from showWindows().
    explicit WindowCards(OrganizationTourModel &model)
        : m_model(model)
    {
        // The session page and the workspace page each hold such a row under this same name, so a
        // search by object name has to start from the page to find the right one.
        setObjectName(QStringLiteral("organization.windows"));
        m_layout = new QHBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(12);
    }

    // Cards are thrown away and made again on each call, which is how their excerpts follow the
    // model's text. No pointer to a card may be kept from one call to the next.
    void showWindows(const QStringList &names)
    {
        // takeAt(0) moves the remaining items down, so the front is taken until it returns null. A
        // layout item does not own its widget, so the card and the item are deleted separately.
        while (QLayoutItem *item = m_layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // The equal stretch factor divides the row's width evenly, whether it holds one card or
        // several.
        for (const QString &name : names)
            m_layout->addWidget(card(name), 1);
    }

private:
    // The text on a card is a snapshot taken here; a later edit shows when showWindows() replaces
    // the card.
    QWidget *card(const QString &name)
    {
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("organization.window.") + name);
        card->setFrameShape(QFrame::StyledPanel);
        card->setMinimumHeight(110);
        auto *layout = new QVBoxLayout(card);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(8);
        auto *title = new QHBoxLayout;
        auto *icon = new QLabel;
        icon->setObjectName(QStringLiteral("organization.window.symbol"));
        icon->setPixmap(themedIcon(QStringLiteral("window-new"), QStyle::SP_TitleBarMaxButton, this)
                            .pixmap(16, 16));
        title->addWidget(icon);
        title->addWidget(headline(QStringLiteral("Window ") + name), 1);
        layout->addLayout(title);
        // The name alone decides which document a card shows. Copy reads the separate copy, and
        // any other name reads the shared text, so cards A and B show the same excerpt.
        const bool isCopy = name == QStringLiteral("Copy");
        layout->addWidget(
            wrappedLabel(isCopy ? QStringLiteral("Separate copy")
                                : QStringLiteral("Market notes \u00B7 shared document"),
                true));
        // While the model has no copy yet, the source is an empty string and the card has an empty
        // excerpt.
        const QString source = isCopy ? m_model.copy().value_or(QString()) : m_model.text();
        // The text is cut to 140 characters first and to four lines after that, so the tighter
        // limit wins. Five lines of 20 characters show the first four lines; a single line of 300
        // characters keeps its first 140.
        QStringList lines = source.left(140).split(QLatin1Char('\n'));
        auto *excerpt = new QLabel(lines.mid(0, 4).join(QLatin1Char('\n')));
        excerpt->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // Cards share the row's width; a long line is cut, not widening the page.
        excerpt->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(excerpt);
        layout->addStretch(1);
        return card;
    }

    // Read each time a card is built, so the model must outlive the row.
    OrganizationTourModel &m_model;
    QHBoxLayout *m_layout = nullptr;
};

// Gives back two things: the page as the result and its column through the reference, replacing
// the pointer held there. The view's constructor uses one variable for the columns of all its
// pages, so a page must be filled before the next call moves that variable on.
QWidget *pageColumn(QVBoxLayout *&layout, int spacing)
{
    auto *page = new QWidget;
    layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(spacing);
    return page;
}

// The column takes ownership of the new row, and widgets placed in the row become children of the
// page.
QHBoxLayout *row(QVBoxLayout *column, int spacing)
{
    auto *layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    column->addLayout(layout);
    return layout;
}

// Indexed by the integer value of Step without a range check, as are the stacked pages. The order
// of these titles, the order in which pages are added and the order of the steps must agree, and a
// new step needs both a title and a page.
const QString pageTitles[] = {
    QStringLiteral("One document, two windows"),
    QStringLiteral("A copy starts its own story"),
    QStringLiteral("A session remembers your place"),
    QStringLiteral("A workspace links what belongs together"),
    QStringLiteral("A View keeps a search alive"),
    QStringLiteral("Put an investigation aside"),
};

} // namespace

// Builds all pages at once; moving through the tour only switches between them. The model is held
// by reference in many of the lambdas and must outlive the view. The dismiss callback is called
// without a check, so it must not be empty.
OrganizationTourView::OrganizationTourView(
    OrganizationTourModel &model, std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_dismiss(std::move(dismiss))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);

    auto *header = new QHBoxLayout;
    auto *heading = wrappedLabel(QStringLiteral("HOW ORGANIZATION WORKS"), true);
    // Without wrapping the label asks for the width of its whole text, which keeps the heading on
    // one line beside the stretch.
    heading->setWordWrap(false);
    header->addWidget(heading);
    header->addStretch(1);
    m_counter = wrappedLabel(QString(), true);
    m_counter->setWordWrap(false);
    m_counter->setObjectName(QStringLiteral("organization.counter"));
    header->addWidget(m_counter);
    layout->addLayout(header);
    m_title = headline(QString());
    m_title->setObjectName(QStringLiteral("organization.title"));
    QFont titleFont = m_title->font();
    // Enlarges the bold font from headline(): 10 points become 14.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);
    layout->addWidget(wrappedLabel(
        QStringLiteral("Practice example \u00B7 Changes here stay out of your Library."), true));

    // Gathers every practice editor for the refresh closure further down. That closure copies the
    // list, so an editor created after the closure would not be refreshed.
    QList<PracticeEditor *> editors;
    // Creates an editor and enters it in the list in one step, so none is forgotten. It captures
    // the local list by reference and can therefore be used only inside this constructor.
    const auto editor = [&](const QString &title, const QString &identifier, int height,
                            std::function<QString()> read,
                            std::function<void(const QString &)> write) {
        auto *created
            = new PracticeEditor(title, identifier, height, std::move(read), std::move(write));
        editors.append(created);
        return created;
    };
    // Four editors on three pages are bound to this one text, so an edit on one page is there on
    // the others as well.
    const auto readText = [this] { return m_model.text(); };
    const auto writeText = [this](const QString &text) { m_model.setText(text); };
    // The copy is optional in the model; while there is none, its editor shows empty text.
    const auto readCopy = [this] { return m_model.copy().value_or(QString()); };
    const auto writeCopy = [this](const QString &text) { m_model.setCopy(text); };

    m_pages = new QStackedWidget;
    QVBoxLayout *column = nullptr;

    // One document, two windows.
    QWidget *shared = pageColumn(column, 16);
    column->addWidget(wrappedLabel(QStringLiteral(
        "Start writing without choosing a filename. Vantrel keeps the draft. A second window can "
        "show that same document, with its own caret, folds and position.")));
    QHBoxLayout *sharedRow = row(column, 16);
    // The two editors are not connected to each other. Typing in the first writes the model, the
    // model's signal runs refresh(), and the second is rewritten there; the other direction works
    // the same way.
    sharedRow->addWidget(editor(QStringLiteral("Window A \u00B7 Market notes"),
        QStringLiteral("organization.sharedA"), 150, readText, writeText));
    sharedRow->addWidget(editor(QStringLiteral("Window B \u00B7 Same document"),
        QStringLiteral("organization.sharedB"), 150, readText, writeText));
    column->addWidget(
        wrappedLabel(QStringLiteral("Try editing either side. Both views change together."), true));
    column->addWidget(guidanceNote(QStringLiteral("In your Library"),
        QStringLiteral("Right-click a document \u2192 Open in New Window. Or use File \u2192 New "
                       "Window, then Ctrl+P \u2192 In: Open Documents and choose the original.")));
    // The stack gives its pages one common size, so a page with less content has height to spare.
    // This stretch takes it up at the bottom and keeps it from spreading between the rows.
    column->addStretch(1);
    m_pages->addWidget(shared);

    // A copy.
    QWidget *copy = pageColumn(column, 16);
    column->addWidget(wrappedLabel(QStringLiteral(
        "This copy starts with the same text, then becomes an independent document. Change it "
        "without affecting the original or either shared window.")));
    QHBoxLayout *copyRow = row(column, 16);
    copyRow->addWidget(editor(QStringLiteral("Original \u00B7 Windows A and B"),
        QStringLiteral("organization.original"), 150, readText, writeText));
    // Bound to the copy's callbacks, unlike its neighbour, so typing here leaves the shared text
    // alone.
    copyRow->addWidget(editor(QStringLiteral("Separate copy"), QStringLiteral("organization.copy"),
        150, readCopy, writeCopy));
    column->addWidget(guidanceNote(QStringLiteral("Make a separate copy"),
        QStringLiteral("Copy the text, choose File \u2192 New Window, then paste. Document History "
                       "\u2192 Restore Copy also makes an independent document from an earlier "
                       "version.")));
    column->addStretch(1);
    m_pages->addWidget(copy);

    // A session.
    QWidget *session = pageColumn(column, 16);
    column->addWidget(wrappedLabel(QStringLiteral(
        "A session keeps an arrangement of windows and tabs, including drafts without filenames. "
        "Close a session to put it aside; reopen it to continue. Names are optional.")));
    QHBoxLayout *summary = row(column, 8);
    summary->addWidget(headline(QStringLiteral("Friday planning")));
    summary->addStretch(1);
    // Created blank, like the other labels whose text depends on the model; the refresh closure
    // fills them in.
    auto *sessionStatus = wrappedLabel(QString(), true);
    sessionStatus->setWordWrap(false);
    summary->addWidget(sessionStatus);
    auto *sessionCards = new WindowCards(m_model);
    column->addWidget(sessionCards);
    // Takes the place of the cards while the example session is closed. Its minimum height is
    // close to that of a card, so the controls below move little when the two are exchanged.
    auto *putAway = wrappedLabel(
        QStringLiteral("The windows are put away. Your text and arrangement are still here."));
    putAway->setAlignment(Qt::AlignCenter);
    putAway->setMinimumHeight(100);
    column->addWidget(putAway);
    auto *sessionToggle = new QPushButton;
    sessionToggle->setObjectName(QStringLiteral("organization.sessionToggle"));
    // Asks the model for the state at the time of the click and passes on the opposite. The
    // button's own text changes later, when the model's signal leads to a refresh.
    connect(sessionToggle, &QPushButton::clicked, this,
        [this] { m_model.setSessionClosed(!m_model.sessionClosed()); });
    column->addWidget(sessionToggle, 0, Qt::AlignLeft);
    auto *continueHint = wrappedLabel(QStringLiteral("Reopen the example to continue."), true);
    column->addWidget(continueHint);
    column->addWidget(guidanceNote(QStringLiteral("Return later"),
        QStringLiteral("File \u2192 Sessions & History lets you close, reopen, name or nest "
                       "sessions. History also keeps automatic daily checkpoints within each app "
                       "visit. Quitting keeps open work ready for next launch.")));
    column->addStretch(1);
    m_pages->addWidget(session);

    // A workspace.
    QWidget *workspace = pageColumn(column, 16);
    column->addWidget(wrappedLabel(QStringLiteral(
        "A workspace links windows or individual tabs without moving them. Groups can overlap and "
        "can link work from different sessions. Focus temporarily hides other Vantrel windows; "
        "Show all brings them back.")));
    auto *linking = wrappedLabel(QString(), true);
    column->addWidget(linking);
    auto *includesB = new QCheckBox(QStringLiteral("Also link Window B to Writing"));
    // toggled also fires when a refresh sets the box. It then hands the model the value the model
    // already has, and since setChecked() emits nothing for an unchanged state, the exchange stops
    // there. The other checkbox and the instructions button work the same way.
    connect(
        includesB, &QCheckBox::toggled, this, [this](bool on) { m_model.setWritingIncludesB(on); });
    column->addWidget(includesB);
    QHBoxLayout *focusRow = row(column, 8);
    focusRow->addWidget(new QLabel(QStringLiteral("Focus")));
    auto *focus = new QComboBox;
    // The entries are the model's own names. A chosen text can go to setFocus() as it is, and
    // refresh can find the current entry by the name the model returns.
    focus->addItems({OrganizationTourModel::allWindows(), OrganizationTourModel::writing(),
        OrganizationTourModel::research()});
    focus->setMaximumWidth(300);
    // textActivated reports choices made by the user and not setCurrentText(), so the refresh does
    // not come back through here.
    connect(focus, &QComboBox::textActivated, this,
        [this](const QString &choice) { m_model.setFocus(choice); });
    focusRow->addWidget(focus);
    auto *showAll = new QPushButton(QStringLiteral("Show all"));
    // Uses the same setter as the combo box, which then follows through the refresh and shows the
    // entry for all windows.
    connect(showAll, &QPushButton::clicked, this,
        [this] { m_model.setFocus(OrganizationTourModel::allWindows()); });
    focusRow->addWidget(showAll);
    focusRow->addStretch(1);
    auto *workspaceCards = new WindowCards(m_model);
    column->addWidget(workspaceCards);
    column->addWidget(guidanceNote(QStringLiteral("Link your windows"),
        QStringLiteral("Library actions \u2192 New Workspace with This Window. Right-click a "
                       "workspace \u2192 Manage Members to link more windows or tabs. A "
                       "whole-window link includes its future tabs; a tab link follows that "
                       "particular tab.")));
    column->addStretch(1);
    m_pages->addWidget(workspace);

    // A View.
    QWidget *search = pageColumn(column, 16);
    column->addWidget(wrappedLabel(QStringLiteral(
        "A View saves a search rule. Its results update as you write, including unsaved text. It "
        "references documents; it does not create copies or move them into a group.")));
    QHBoxLayout *searchRow = row(column, 16);
    searchRow->addWidget(editor(QStringLiteral("Edit the original"),
                             QStringLiteral("organization.liveText"), 150, readText, writeText),
        1);
    auto *panel = new QWidget;
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(10);
    panelLayout->addWidget(headline(QStringLiteral("Live example View")));
    auto *query = new QLineEdit;
    query->setObjectName(QStringLiteral("organization.query"));
    query->setPlaceholderText(QStringLiteral("Find text"));
    // Fires for typing only, so the setText() calls here and in the refresh closure do not lead
    // back into the lambda. The field is captured as a pointer by value because the local variable
    // is gone once the constructor returns.
    connect(query, &QLineEdit::textEdited, this, [this, query](const QString &text) {
        // The model may store something other than what was typed. Comparing straight afterwards
        // puts the stored query into the field without relying on a change signal from the model.
        m_model.setQuery(text);
        if (query->text() != m_model.query())
            query->setText(m_model.query());
    });
    panelLayout->addWidget(query);
    auto *matchCount = wrappedLabel(QString(), true);
    matchCount->setObjectName(QStringLiteral("organization.matchCount"));
    panelLayout->addWidget(matchCount);
    auto *matches = new QLabel;
    matches->setObjectName(QStringLiteral("organization.matches"));
    panelLayout->addWidget(matches);
    panelLayout->addWidget(
        wrappedLabel(QStringLiteral("Windows A and B count as one document."), true));
    panelLayout->addStretch(1);
    // The same stretch factor as the editor's gives both halves of the row equal width.
    searchRow->addWidget(panel, 1);
    column->addWidget(guidanceNote(QStringLiteral("Save a real View"),
        QStringLiteral("Find \u2192 Search & Views (Ctrl+Shift+F): choose a scope, enter a query, "
                       "then Save View. Reopen it from Library \u2192 Views.")));
    column->addWidget(guidanceNote(QStringLiteral("Where projects fit"),
        QStringLiteral("A project is simply a folder on your computer. Library actions \u2192 Open "
                       "Project Folder leaves its files in place. Search can target that folder "
                       "as well as a document, session or workspace.")));
    column->addStretch(1);
    m_pages->addWidget(search);

    // Putting an investigation aside.
    QWidget *investigation = pageColumn(column, 12);
    column->addWidget(wrappedLabel(QStringLiteral(
        "Close the example workspace. Notice what stays visible, then reopen it. Your practice "
        "text is kept.")));
    QHBoxLayout *controls = row(column, 8);
    controls->addWidget(new QLabel(QStringLiteral("Put aside")));
    auto *container = new QComboBox;
    container->addItems(
        {OrganizationTourModel::workspaceContainer(), OrganizationTourModel::sessionContainer()});
    container->setMaximumWidth(240);
    connect(container, &QComboBox::textActivated, this, [this](const QString &choice) {
        // textActivated also fires when the user picks the entry that is already current. This
        // check keeps such a choice from reaching the setter as if the container had changed.
        if (choice != m_model.investigationContainer())
            m_model.setInvestigationContainer(choice);
    });
    controls->addWidget(container);
    controls->addStretch(1);
    auto *investigationToggle = new QPushButton;
    investigationToggle->setObjectName(QStringLiteral("investigation.toggle"));
    connect(investigationToggle, &QPushButton::clicked, this,
        [this] { m_model.setInvestigationClosed(!m_model.investigationClosed()); });
    controls->addWidget(investigationToggle);
    auto *overlaps
        = new QCheckBox(QStringLiteral("The log also belongs to another open workspace"));
    connect(overlaps, &QCheckBox::toggled, this,
        [this](bool on) { m_model.setInvestigationOverlaps(on); });
    column->addWidget(overlaps);
    auto *visible = wrappedLabel(QString());
    visible->setObjectName(QStringLiteral("investigation.visible"));
    column->addWidget(visible);
    auto *explanation = wrappedLabel(QString(), true);
    column->addWidget(explanation);
    // Made with the same helper, so that it joins the list of refreshed editors. The pointer is
    // kept as well because the refresh hides this editor while its window is put aside.
    auto *notes = editor(
        QStringLiteral("Investigation notes \u00B7 change the next step, then close and reopen"),
        QStringLiteral("investigation.notes"), 100, [this] { return m_model.investigationNotes(); },
        [this](const QString &text) { m_model.setInvestigationNotes(text); });
    column->addWidget(notes);
    column->addWidget(wrappedLabel(
        QStringLiteral("Try Session next: it puts both windows aside, even when a workspace "
                       "overlaps. Close keeps current work; History recovers an earlier version."),
        true));
    // Whether the instructions are open is stored in the model, not in the button. The click only
    // reports the wish; the arrow and the panel follow in the refresh closure.
    auto *disclosure = new QToolButton;
    disclosure->setObjectName(QStringLiteral("investigation.instructions"));
    disclosure->setText(QStringLiteral("Use this with your own investigation"));
    disclosure->setCheckable(true);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setAutoRaise(true);
    connect(disclosure, &QToolButton::toggled, this,
        [this](bool open) { m_model.setInvestigationInstructionsExpanded(open); });
    column->addWidget(disclosure, 0, Qt::AlignLeft);
    auto *instructions = new QWidget;
    auto *instructionsLayout = new QVBoxLayout(instructions);
    instructionsLayout->setContentsMargins(0, 10, 0, 0);
    instructionsLayout->setSpacing(14);
    // These are narrow string literals with arrows in them, which is why the loop below decodes
    // them with fromUtf8(). That works as long as the compiler encodes narrow literals as UTF-8.
    const std::pair<const char *, const char *> steps[] = {
        {"Capture and leave a next step",
            "Use Ctrl+T or Ctrl+N and paste. No filename is required. Leave a short next-step "
            "note. Document Actions \u2192 Keep Current Version keeps a named checkpoint before "
            "you change a hypothesis."},
        {"Gather scattered windows",
            "Library actions \u2192 New Workspace with This Window. Optionally name it Checkout "
            "incident; the new workspace appears immediately. Manage Members links other windows "
            "or tabs without moving or copying text."},
        {"Starting a separate investigation?",
            "File \u2192 New Session gives new work its own context. Rename it in Sessions & "
            "History. A session owns its windows; a workspace can link windows from several "
            "sessions."},
        {"Keep a search for the evidence",
            "Search & Views (Ctrl+Shift+F): search trace=8f31 in the named Checkout incident "
            "workspace, then Save View as Incident evidence. A View follows current matching "
            "text, including unsaved changes. A project is a folder on disk and is optional "
            "here."},
        {"Put it aside",
            "Library \u2192 right-click Checkout incident \u2192 Close Workspace. For a whole "
            "session, Sessions & History \u2192 Sessions \u2192 Close Session. Focus temporarily "
            "hides other open windows; it does not close them. Shared documents can still change "
            "in another open context."},
        {"Return next week",
            "Click the workspace in Library, or find the session by name or date in Sessions & "
            "History \u2192 Sessions and choose Reopen. Current and Recently Used provide quick "
            "routes back. Library \u2192 Views reopens Incident evidence. For a closed note use "
            "Ctrl+P \u2192 Search Library; for an earlier hypothesis use Document History \u2192 "
            "Restore as New Copy."},
    };
    for (const auto &[heading, body] : steps) {
        instructionsLayout->addWidget(
            guidanceNote(QString::fromUtf8(heading), QString::fromUtf8(body)));
    }
    column->addWidget(instructions);
    column->addStretch(1);
    m_pages->addWidget(investigation);

    // One scroll area serves all pages, and setWidget() makes it the owner of the stack.
    auto *scroll = new QScrollArea;
    // Lets the stack follow the width of the viewport, so the labels wrap to it. With the
    // horizontal bar switched off, content wider than the viewport could not be scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the viewport's width constant, so text does not wrap anew
    // when the height of the content changes.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_pages);
    layout->addWidget(scroll, 1);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    auto *footer = new QHBoxLayout;
    auto *startOver = new QPushButton(QStringLiteral("Start Over"));
    startOver->setObjectName(QStringLiteral("organization.startOver"));
    startOver->setFlat(true);
    // The view has no practice state of its own, so starting over is a matter for the model alone;
    // the widgets follow its signals.
    connect(startOver, &QPushButton::clicked, this, [this] { m_model.startOver(); });
    footer->addWidget(startOver);
    footer->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("organization.close"));
    // Close is offered on every step, while Done stands in for Next on the last one. Both run the
    // same callback.
    connect(close, &QPushButton::clicked, this, [this] { m_dismiss(); });
    footer->addWidget(close);
    m_back = new QPushButton(QStringLiteral("Back"));
    m_back->setObjectName(QStringLiteral("organization.back"));
    connect(m_back, &QPushButton::clicked, this, [this] { m_model.back(); });
    footer->addWidget(m_back);
    m_next = new QPushButton(QStringLiteral("Next"));
    m_next->setObjectName(QStringLiteral("organization.next"));
    // Needs no test of canAdvance(), because refresh() disables the button while the model cannot
    // advance and hides it on the last step.
    connect(m_next, &QPushButton::clicked, this, [this] { m_model.next(); });
    footer->addWidget(m_next);
    m_done = new QPushButton(QStringLiteral("Done"));
    m_done->setObjectName(QStringLiteral("organization.done"));
    connect(m_done, &QPushButton::clicked, this, [this] { m_dismiss(); });
    footer->addWidget(m_done);
    layout->addLayout(footer);

    // Copies the local widget pointers and the editor list, which spares the class a member for
    // each of them. The pointers stay valid because the widgets live in the view's own child tree.
    // The closure must be assigned before the first refresh(), which calls it.
    m_refreshPages = [=, this] {
        // Covers the editors on hidden pages too, so a page is already up to date when it comes to
        // the front.
        for (PracticeEditor *each : editors)
            each->showModelText();
        const bool closed = m_model.sessionClosed();
        sessionStatus->setText(closed ? QStringLiteral("Closed \u00B7 work kept")
                                      : QStringLiteral("Open \u00B7 3 windows, 2 documents"));
        sessionCards->setVisible(!closed);
        // The cards are rebuilt even while they are hidden, so reopening the session shows the
        // current text at once.
        sessionCards->showWindows(m_model.exampleWindows());
        putAway->setVisible(closed);
        sessionToggle->setText(closed ? QStringLiteral("Reopen Example Session")
                                      : QStringLiteral("Close Example Session"));
        continueHint->setVisible(closed);
        // Describes the same links the checkbox controls: A and Copy belong to Writing in either
        // case, B only when the box is ticked.
        linking->setText(m_model.writingIncludesB()
                ? QStringLiteral("Writing links A + B + Copy. Research links A + B. Windows A and "
                                 "B belong to both.")
                : QStringLiteral(
                    "Writing links A + Copy. Research links A + B. Window A belongs to both."));
        includesB->setChecked(m_model.writingIncludesB());
        focus->setCurrentText(m_model.focus());
        workspaceCards->showWindows(m_model.exampleWindows());
        // setText() moves the cursor to the end, so the field is left alone while it agrees with
        // the model. That is the usual case when the refresh was caused by typing in it.
        if (query->text() != m_model.query())
            query->setText(m_model.query());
        const QStringList found = m_model.liveMatches();
        // One match reads "1 matching document"; none and two read "0 matching documents" and "2
        // matching documents".
        matchCount->setText(QString::number(found.size()) + QStringLiteral(" matching document")
            + (found.size() == 1 ? QString() : QStringLiteral("s")));
        matches->setText(found.join(QLatin1Char('\n')));
        matches->setVisible(!found.isEmpty());
        // This name is at once the text of the combo box entry and the last word on the button, so
        // the button says which kind of container it will close or reopen.
        const QString containerName = m_model.investigationContainer();
        container->setCurrentText(containerName);
        investigationToggle->setText(
            (m_model.investigationClosed() ? QStringLiteral("Reopen Example ")
                                           : QStringLiteral("Close Example "))
            + containerName);
        overlaps->setChecked(m_model.investigationOverlaps());
        // For a session the overlap makes no difference, as the page's hint says, so the box is
        // disabled. Its tick still shows the model's value and is there again when the user
        // returns to the workspace.
        overlaps->setEnabled(containerName != OrganizationTourModel::sessionContainer());
        // What is visible is taken from this list and not from the closed flag, because a closed
        // workspace can leave the log showing through another one.
        const QStringList windows = m_model.investigationWindows();
        visible->setText(windows.isEmpty()
                ? QStringLiteral("No investigation windows visible. Text and layout are kept.")
                : QStringLiteral("Visible: ") + windows.join(QStringLiteral(", ")));
        // Shown only while the investigation is closed. An empty list then means that both windows
        // went away; otherwise the log is still there. While the investigation is open the second
        // text is set as well, but stays hidden.
        explanation->setVisible(m_model.investigationClosed());
        explanation->setText(windows.isEmpty()
                ? QStringLiteral(
                    "Both windows are put aside. Reopen to continue with the same notes.")
                : QStringLiteral("The log stays visible through its other workspace. The notes "
                                 "are put aside, with their text kept."));
        // The name must match the model's window name letter for letter, or the editor would stay
        // hidden. Hiding it loses nothing, since the notes are kept in the model.
        notes->setVisible(windows.contains(QStringLiteral("Investigation notes")));
        disclosure->setChecked(m_model.investigationInstructionsExpanded());
        disclosure->setArrowType(
            m_model.investigationInstructionsExpanded() ? Qt::DownArrow : Qt::RightArrow);
        instructions->setVisible(m_model.investigationInstructionsExpanded());
    };

    // The braced list has a single element type, so these signals must all have the same
    // signature; one with other parameters needs a connect() of its own. A model value shown in
    // the view whose signal is left out here would go stale until some other signal arrives.
    for (auto signal :
        {&OrganizationTourModel::stepChanged, &OrganizationTourModel::textChanged,
            &OrganizationTourModel::copyChanged, &OrganizationTourModel::sessionClosedChanged,
            &OrganizationTourModel::focusChanged, &OrganizationTourModel::writingIncludesBChanged,
            &OrganizationTourModel::queryChanged, &OrganizationTourModel::investigationNotesChanged,
            &OrganizationTourModel::investigationClosedChanged,
            &OrganizationTourModel::investigationContainerChanged,
            &OrganizationTourModel::investigationOverlapsChanged,
            &OrganizationTourModel::investigationInstructionsExpandedChanged}) {
        // One slot is enough for all of them: refresh() reads everything anew, so it does not
        // matter which signal came, and several in a row merely repeat the work.
        connect(&m_model, signal, this, &OrganizationTourView::refresh);
    }
    // Up to here the widgets show nothing from the model. This call fills the blank labels and
    // editors, picks the page and sets up the footer.
    refresh();
}

// Takes everything from the model and nothing from earlier calls, so it can run at any time and as
// often as needed once the constructor has set the closure.
void OrganizationTourView::refresh()
{
    const Step step = m_model.step();
    const bool last = step == Step::investigation;
    // Steps count from 0, so the third page, with value 2, reads "3 of 5". The investigation is a
    // sixth page outside that count and gets a caption of its own.
    m_counter->setText(last ? QStringLiteral("Investigation workflow")
                            : QString::number(int(step) + 1)
                + QStringLiteral(" of 5 \u00B7 then try an investigation"));
    m_title->setText(pageTitles[int(step)]);
    m_pages->setCurrentIndex(int(step));
    // On the first step Back is disabled but keeps its place in the footer, whereas Next and Done
    // are exchanged by hiding one of them.
    m_back->setEnabled(step != Step::shared);
    m_next->setVisible(!last);
    m_next->setEnabled(m_model.canAdvance());
    m_done->setVisible(last);
    m_refreshPages();
}

// Does what the visible footer button would do, for the window's Return key. Since the call
// bypasses the button and its disabled state, it asks canAdvance() itself, and nothing happens
// while the answer is no.
void OrganizationTourView::advance()
{
    if (m_model.step() == Step::investigation)
        m_dismiss();
    else if (m_model.canAdvance())
        m_model.next();
}

} // namespace vantrel
