/*
 * Sets up Qt's own file dialog for opening and saving, and reaches into its child widgets by
 * object name to change how it looks and behaves. The open panel copies the list's selection into
 * the name field, and its accept turns the dialog's selected files into URLs. Both kinds of panel
 * get a larger size and an event filter that lays out the columns on show. Lookups by name are
 * checked for null, so a child that is not found skips its adjustment.
 */
#include "app/FilePanels.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeView>

#include <algorithm>

namespace vantrel {

namespace {

// Once the panel has made its list: the places keep a narrow column, the
// list gets the rest, and its size, kind and date columns are as wide as
// what they show, the name column taking what is left.
class FilePanelColumns : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The cast relies on this filter being installed on a QFileDialog, as giveFilePanelRoom
        // does.
        if (event->type() == QEvent::Show)
            fit(*static_cast<QFileDialog *>(watched));
        return false;
    }

    static void fit(QFileDialog &panel)
    {
        if (auto *split = panel.findChild<QSplitter *>(QStringLiteral("splitter"));
            split && split->count() == 2) {
            const int places = 170;
            // A panel 820 wide gives 170 to the places and 650 to the list. Below 340 the list
            // still asks for 170, and the splitter shares out what there is.
            split->setSizes({places, std::max(panel.width() - places, places)});
            split->setStretchFactor(0, 0);
            split->setStretchFactor(1, 1);
        }
        auto *tree = panel.findChild<QTreeView *>(QStringLiteral("treeView"));
        if (!tree)
            return;
        QHeaderView *header = tree->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
};

// Room for the places, the folder's files and their names side by side:
// the dialog's own size leaves its columns squashed.
void giveFilePanelRoom(QFileDialog &panel)
{
    // Width and height grow separately: a hint of 600 by 560 becomes 820 by 560.
    panel.resize(panel.sizeHint().expandedTo(QSize(820, 520)));
    panel.installEventFilter(new FilePanelColumns(&panel));
}

} // namespace

OpenPanel::OpenPanel(QWidget *parent)
    : QFileDialog(parent)
{
    // The child widgets looked up by name exist only in Qt's own dialog, not in a platform's
    // native one.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setWindowTitle(QStringLiteral("Open"));
    setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    giveFilePanelRoom(*this);
}

void OpenPanel::showEvent(QShowEvent *event)
{
    QFileDialog::showEvent(event);
    // The dialog makes its list when it is first shown. Connected after the
    // dialog's own handler, which leaves folders out of the name field.
    auto *list = findChild<QListView *>(QStringLiteral("listView"));
    // A panel can be shown more than once; the flag keeps the selection from being connected again
    // each time.
    if (!m_followsSelection && list && list->selectionModel()) {
        m_followsSelection = true;
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &OpenPanel::showSelectionInNameField);
    }
}

void OpenPanel::showSelectionInNameField()
{
    auto *list = findChild<QListView *>(QStringLiteral("listView"));
    auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!list || !name || !name->isVisible())
        return;
    QStringList names;
    for (const QModelIndex &index : list->selectionModel()->selectedRows())
        names.append(index.data().toString());
    // Clearing the selection leaves the name field as it was.
    if (names.isEmpty())
        return;
    // A selection made by typing names leaves the typed text alone.
    if (name->hasFocus() && std::all_of(names.cbegin(), names.cend(), [&](const QString &each) {
            return name->text().contains(each);
        }))
        return;
    // One name stands bare, as a.txt; two become "a.txt" "b.txt", the quoted form in which the
    // dialog reads several names.
    if (names.size() > 1) {
        for (QString &each : names)
            each = u'"' + each + u'"';
    }
    name->setText(names.join(u' '));
}

// Ends through QDialog::accept rather than the file dialog's own accept, which would enter a
// selected folder instead of returning it.
void OpenPanel::accept()
{
    auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    const QString typed = name ? name->text().trimmed() : QString();
    // A relative path is resolved against the folder on show: "sub/" typed in /data goes to
    // /data/sub and the panel stays open. If that is no folder, the text is treated as an ordinary
    // name below.
    if (typed.endsWith(u'/')) {
        const QFileInfo folder(QDir(directory()).absoluteFilePath(typed));
        if (folder.isDir()) {
            setDirectory(folder.absoluteFilePath());
            name->clear();
            return;
        }
    }
    const QStringList paths = selectedFiles();
    if (paths.isEmpty())
        return;
    QList<QUrl> chosen;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // One missing name stops the whole answer: the panel stays open and m_chosen is untouched,
        // since it is set only after the loop.
        if (!info.exists()) {
            QMessageBox::warning(this, windowTitle(),
                QStringLiteral("“%1” cannot be found. Check the name and try again.")
                    .arg(info.fileName()));
            return;
        }
        chosen.append(QUrl::fromLocalFile(info.absoluteFilePath()));
    }
    m_chosen = chosen;
    QDialog::accept();
}

QFileDialog *makeSavePanel(const QString &suggestedFileName, const QString &existingPath)
{
    // The panel has no parent, so the caller owns it.
    auto *panel = new QFileDialog();
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setWindowTitle(QStringLiteral("Save"));
    const QString folder = existingPath.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        : QFileInfo(existingPath).absolutePath();
    // When the file's folder no longer exists, the dialog keeps its own starting folder.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        panel->setDirectory(folder);
    panel->selectFile(suggestedFileName);
    giveFilePanelRoom(*panel);
    return panel;
}

bool isPanelWindow(const QWidget *window)
{
    const Qt::WindowType type = window->windowType();
    // The window type also catches plain widgets that were given a dialog, tool or sheet flag
    // without being a QDialog.
    return qobject_cast<const QDialog *>(window) || type == Qt::Dialog || type == Qt::Tool
        || type == Qt::Sheet;
}

void showPanelMessage(QFileDialog &panel, const QString &message)
{
    auto *label = new QLabel(message, &panel);
    label->setObjectName(QStringLiteral("panel.message"));
    // Plain text keeps a message that contains markup characters, such as a file name, from being
    // read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    auto *grid = qobject_cast<QGridLayout *>(panel.layout());
    if (!grid) {
        panel.layout()->addWidget(label);
        return;
    }
    // The panel's own rows move down one to make the first row the message's.
    struct Placed
    {
        QLayoutItem *item;
        int row, column, rows, columns;
    };
    QList<Placed> placed;
    for (int i = 0; i < grid->count(); ++i) {
        Placed each {grid->itemAt(i), 0, 0, 0, 0};
        grid->getItemPosition(i, &each.row, &each.column, &each.rows, &each.columns);
        placed.append(each);
    }
    // Positions were collected first because taking an item out shifts the indices and loses its
    // cell. takeAt hands the item over without deleting it, so the same items can go back in.
    while (grid->count() > 0)
        grid->takeAt(0);
    int columns = 1;
    for (const Placed &each : std::as_const(placed)) {
        grid->addItem(each.item, each.row + 1, each.column, each.rows, each.columns);
        // An item in column 2 that spans 1 column makes the count 3, so the message stretches
        // across the widest row.
        columns = std::max(columns, each.column + each.columns);
    }
    grid->addWidget(label, 0, 0, 1, columns);
}

} // namespace vantrel
