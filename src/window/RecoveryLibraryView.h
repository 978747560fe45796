#pragma once

#include "records/RecoveryDocument.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>
#include <QUuid>

class QCheckBox;
class QListView;
class QPushButton;

namespace vantrel {

class DocumentRegistry;
class RecoveryWindowModel;
class WindowApplication;

// The rows of the document library sheet: one document each, in the order
// given. Built for lists of many thousands: only shown rows are drawn.
class RecoveryLibraryListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { detailRole = Qt::UserRole + 1, documentIDRole };

    using QAbstractListModel::QAbstractListModel;

    void setDocuments(QList<RecoveryDocument> documents);
    const QList<RecoveryDocument> &documents() const { return m_documents; }

    // The line under a row's title: a missing original first, then the file,
    // else that it was never saved to one.
    static QString detailLine(const RecoveryDocument &document);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<RecoveryDocument> m_documents;
};

// Draws a row (title over detail line, buttons at the trailing edge) and
// turns a click on a button into its command.
class RecoveryLibraryRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    enum class Button { openOrRestore, discard };

    explicit RecoveryLibraryRowDelegate(QObject *parent = nullptr);

    // Whether rows show the discarded documents ("Restore", no "Discard").
    bool showingTrash = false;

    QRect buttonRect(const QRect &row, Button button) const;
    QString buttonTitle(Button button) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

signals:
    void buttonClicked(QUuid documentID, Button button);

private:
    QList<Button> buttons() const;
    QSize buttonSize(Button button) const;
    // The button under the pointer while it is pressed, for the sunken look.
    std::optional<std::pair<QPersistentModelIndex, Button>> m_pressed;
};

// The document library sheet of a document window: the library's documents
// (or, with "Show discarded documents", the discarded ones) with Open,
// Discard and Restore, and a button that shows the library's folder. Shown
// while the window model's showDocumentLibrary is true; it clears that flag
// to close. Disabled while a library change runs.
class RecoveryLibraryView : public QDialog
{
    Q_OBJECT

public:
    static inline const QString discardHelp
        = QStringLiteral("Remove from the library. You can restore it using Show discarded "
                         "documents.");

    RecoveryLibraryView(DocumentRegistry &registry, RecoveryWindowModel &model,
        WindowApplication &application, QWidget *parent);

    bool showingTrash() const { return m_showingTrash; }
    void setShowingTrash(bool showing);
    const QList<RecoveryDocument> &trashed() const { return m_trashed; }
    RecoveryLibraryListModel *listModel() const { return m_list; }
    QListView *listView() const { return m_view; }
    RecoveryLibraryRowDelegate *rowDelegate() const { return m_delegate; }
    // Where a row's button is drawn, in the list's viewport.
    QRect buttonRect(int row, RecoveryLibraryRowDelegate::Button button) const;

    // Guarded library commands; each returns at once.
    void openOrRestore(const QUuid &documentID);
    void discard(const QUuid &documentID);
    void showStorageInFileManager();
    // Reads the discarded documents from the store again (when they are shown).
    void loadDiscarded();

    // Escape and the window's close button close the sheet as "Done" does.
    void reject() override;

private:
    void refresh();
    void refreshList();

    DocumentRegistry &m_registry;
    QPointer<RecoveryWindowModel> m_model;
    WindowApplication &m_application;
    QList<RecoveryDocument> m_trashed;
    bool m_showingTrash = false;
    quint64 m_loadSerial = 0;

    QWidget *m_content;
    QCheckBox *m_trashToggle;
    QListView *m_view;
    RecoveryLibraryListModel *m_list;
    RecoveryLibraryRowDelegate *m_delegate;
};

} // namespace vantrel
