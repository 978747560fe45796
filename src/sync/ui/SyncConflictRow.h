#pragma once

#include "syncmodel/SyncObject.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QTextEdit;
class QPushButton;
class QToolButton;

namespace vantrel {

class VantrelSyncController;

// One conflict under "Versions to review": a closed disclosure titled with
// the entity's name and the field, holding a box per alternative with its
// date, whether it is an edited or a discarded document, its preview and
// the buttons that keep it or recover it as a new document. Previews load
// only while the row is open, one task per alternative; the texts loaded
// stay for the row's life.
class SyncConflictRow : public QWidget
{
    Q_OBJECT

public:
    SyncConflictRow(
        VantrelSyncController &controller, SyncConflict conflict, QWidget *parent = nullptr);
    ~SyncConflictRow() override;

    // The name of the conflicting entity, looked up afresh each time.
    QString objectTitle() const;
    // The disclosure's label: the name, " · ", then the field's label.
    QString title() const;
    const SyncConflict &conflict() const { return m_conflict; }
    // The conflict as it now stands (same identity).
    void setConflict(const SyncConflict &conflict);
    bool isOpen() const;
    void setOpen(bool open);
    // The texts loaded so far, by alternative id.
    const QHash<QUuid, QString> &previews() const { return m_previews; }

    // "<objectID>/<field>", which keys the panel's rows.
    static QString identity(const SyncConflict &conflict);

private:
    struct Box
    {
        QUuid id;
        QWidget *widget = nullptr;
        QTextEdit *preview = nullptr;
        QList<QPushButton *> buttons;
    };

    void refresh();
    void rebuildBoxes();
    void loadPreviews();
    static QCoro::Task<void> loadPreview(
        QPointer<SyncConflictRow> self, SyncAtom alternative, quint64 showing);

    VantrelSyncController &m_controller;
    SyncConflict m_conflict;
    QHash<QUuid, QString> m_previews;
    QToolButton *m_disclosure;
    QWidget *m_content;
    QList<Box> m_boxes;
    // Counts the times the boxes were shown; a preview for an earlier
    // showing that was hidden since is dropped.
    quint64 m_showing = 0;
};

} // namespace vantrel
