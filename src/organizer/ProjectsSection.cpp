/*
 * Turns the library's projects into a column of widgets and keeps the two in step. A
 * libraryChanged signal queues one refresh(), which derives the block values, compares them with
 * those last drawn and rebuilds the widgets through makeBlock() only when they differ. m_blocks
 * and m_blockViews run in parallel, the same index meaning the same project, and recheckFolders()
 * relies on that to update the open buttons in place. Click handlers hold a project's id, never a
 * block or a project pointer, so a rebuild or a library change cannot leave them with a stale
 * reference.
 */
#include "organizer/ProjectsSection.h"

#include "organizer/OrganizerApplication.h"
#include "organizer/RowColumn.h"

#include "ui/TextStyle.h"
#include "platform/Uuid.h"
#include "registry/DocumentRegistry.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// makeBlock() sets this name and recheckFolders() finds the button by it, so both must go through
// this function.
QString openFolderButtonName(const QUuid &projectID)
{
    return QStringLiteral("project.open.") + uuidString(projectID);
}

// Gives null when the id is no longer registered. The pointer leads into the library's own list:
// use it at once and don't keep it across a library change.
const VantrelProject *registeredProject(const DocumentRegistry &registry, const QUuid &projectID)
{
    for (const VantrelProject &project : registry.library().projects) {
        if (project.id == projectID)
            return &project;
    }
    return nullptr;
}

} // namespace

ProjectsSection::ProjectsSection(DocumentRegistry &registry, OrganizerApplication &application,
    std::function<void(Operation)> run, QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_application(application)
    , m_run(std::move(run))
{
    setObjectName(QStringLiteral("organizer.projects"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    auto *intro = new QLabel(projectsExplanation(), this);
    intro->setObjectName(QStringLiteral("projects.intro"));
    intro->setWordWrap(true);
    setTextColor(*intro, secondaryTextColor(intro->palette()));
    stack->addWidget(intro);

    auto *add = new QPushButton(QStringLiteral("Add Folder…"), this);
    add->setObjectName(QStringLiteral("projects.add"));
    // No id means a new folder; "Locate…" calls the same method with the project's id.
    connect(add, &QPushButton::clicked, this,
        [this] { m_application.chooseProjectFolder(std::nullopt); });
    stack->addWidget(add, 0, Qt::AlignLeft);

    // The blocks get a layout of their own, so that replacing them leaves the explanation and the
    // add button alone.
    m_column = new QVBoxLayout;
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    stack->addLayout(m_column);

    connect(&registry, &DocumentRegistry::libraryChanged, this, &ProjectsSection::scheduleRefresh);
    refresh();
}

void ProjectsSection::scheduleRefresh()
{
    scheduleOnce(this, m_refreshPending, [this] { refresh(); });
}

void ProjectsSection::refresh()
{
    // Cleared before the early return below, or later library changes would never queue a refresh
    // again. It also turns a run that is still queued into a no-op after a direct call.
    m_refreshPending = false;
    QList<ProjectBlock> blocks = projectBlocks(m_registry.library());
    // On the first run with no projects both lists are empty, and nothing is built.
    if (blocks == m_blocks && m_blockViews.size() == blocks.size())
        return;
    replaceRowViews(*this, *m_column, m_blockViews, blocks,
        [this](const ProjectBlock &block) { return makeBlock(block); });
    m_blocks = std::move(blocks);
}

QWidget *ProjectsSection::makeBlock(const ProjectBlock &block)
{
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("project.block.") + uuidString(block.projectID));
    auto *stack = new QVBoxLayout(view);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    auto *name = new QLabel(block.name, view);
    name->setObjectName(QStringLiteral("project.name"));
    // A name such as "<b>x</b>" must show as typed; by default a QLabel would detect it as rich
    // text.
    name->setTextFormat(Qt::PlainText);
    QFont medium = name->font();
    medium.setWeight(QFont::Medium);
    name->setFont(medium);
    stack->addWidget(name);

    auto *path = new QLabel(block.pathText, view);
    path->setObjectName(QStringLiteral("project.path"));
    path->setTextFormat(Qt::PlainText);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setWordWrap(true);
    path->setFont(captionFont(path->font()));
    setTextColor(*path, secondaryTextColor(path->palette()));
    stack->addWidget(path);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    // The handlers below outlive the block reference, so they capture a copy of the id.
    const QUuid projectID = block.projectID;
    auto *open = new QPushButton(QStringLiteral("Open in File Manager"), view);
    open->setObjectName(openFolderButtonName(projectID));
    open->setEnabled(block.canOpenFolder);
    connect(open, &QPushButton::clicked, this, [this, projectID] { openFolder(projectID); });
    buttons->addWidget(open);
    auto *locate = new QPushButton(QStringLiteral("Locate…"), view);
    locate->setObjectName(QStringLiteral("project.locate"));
    connect(locate, &QPushButton::clicked, this,
        [this, projectID] { m_application.chooseProjectFolder(projectID); });
    buttons->addWidget(locate);
    auto *remove = new QPushButton(QStringLiteral("Remove"), view);
    remove->setObjectName(QStringLiteral("project.remove"));
    // No widget is removed here: the block goes with the refresh that follows the library's
    // change.
    connect(remove, &QPushButton::clicked, this,
        [this, projectID] { m_run(removeProjectOperation(&m_registry, projectID)); });
    buttons->addWidget(remove);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    return view;
}

void ProjectsSection::recheckFolders()
{
    for (qsizetype i = 0; i < m_blocks.size() && i < m_blockViews.size(); ++i) {
        // A reference, so that the result is also stored in m_blocks and blocks() agrees with the
        // button.
        ProjectBlock &block = m_blocks[i];
        const VantrelProject *project = registeredProject(m_registry, block.projectID);
        // False as well for a project that has left the library while its block still waits for
        // the queued refresh.
        block.canOpenFolder = project && projectFolderURL(project->path).has_value();
        if (auto *open
            = m_blockViews.at(i)->findChild<QPushButton *>(openFolderButtonName(block.projectID)))
            open->setEnabled(block.canOpenFolder);
    }
}

// The folder is looked up once more as the button is pressed: it may have
// been deleted or replaced by a file since the block was drawn.
void ProjectsSection::openFolder(const QUuid &projectID)
{
    if (const VantrelProject *project = registeredProject(m_registry, projectID)) {
        if (const std::optional<QUrl> folder = projectFolderURL(project->path))
            m_application.openURL(*folder);
    }
    // Runs whether or not a folder was opened, so a button whose folder has gone is disabled by
    // the click that found out.
    recheckFolders();
}

void ProjectsSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    recheckFolders();
}

void ProjectsSection::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // ActivationChange comes on gaining and on losing activation; only the gain matters, as
    // folders may have changed while another window was in use.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        recheckFolders();
}

} // namespace vantrel
