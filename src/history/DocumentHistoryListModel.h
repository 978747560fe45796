#pragma once

#include "history/service/DocumentHistory.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QListView>
#include <QStyledItemDelegate>
#include <QUuid>

#include <optional>

namespace vantrel {

// The version list of a Document History window. Rows that stay are never
// rebuilt: a page of older versions is inserted after them, so a long
// history grows without stalling the program, and the list keeps its scroll
// position and selection. The captions of a row are separate lines of its
// accessible text.
class DocumentHistoryListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        revisionRole = Qt::UserRole + 1, // the version's id
        captionsRole, // "Current stored version" for the head, then the checkpoint names
    };

    explicit DocumentHistoryListModel(QObject *parent = nullptr);

    // Shows `entries`, the version `head` marked current. Unchanged rows stay
    // as they are; rows appended after them are inserted; anything else
    // rebuilds the list.
    void update(const QList<DocumentHistoryEntry> &entries, const std::optional<QUuid> &head);
    // The row of a version, or -1.
    int rowOf(const QUuid &revision) const { return m_rows.value(revision, -1); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QStringList captions(int row) const;

    QList<DocumentHistoryEntry> m_entries;
    QHash<QUuid, int> m_rows;
    std::optional<QUuid> m_head;
};

// The version list over `model`, as the history window shows it.
QListView *makeVersionList(DocumentHistoryListModel *model, QWidget *parent);

// Draws a version row: its time, then its captions in the small secondary
// text on one line below (every row is as high as the others).
class DocumentHistoryRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace vantrel
