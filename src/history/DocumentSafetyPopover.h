#pragma once

#include <QFrame>
#include <QList>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantrel {

class CloudSyncStatus;
class RecoveryBuffer;

// The details of a document's safety, shown under its status button: how
// storing, the original file and sync stand, in sentences, where a
// command's output came from, and the actions "Document History…" and, with
// sync on, "Sync Now". A popup: a click outside it closes it.
class DocumentSafetyPopover : public QFrame
{
    Q_OBJECT

public:
    static constexpr int popoverWidth = 380;
    static constexpr int popoverPadding = 20;
    static constexpr int popoverSpacing = 14;

    // `anchor` is the button it opens from; a click on it closes the popover
    // without being passed on, so that the button does not open it again.
    explicit DocumentSafetyPopover(QWidget *anchor);

    // Shows the current values of the buffer and the controller.
    void refresh(const RecoveryBuffer &buffer, const CloudSyncStatus &cloud);
    // Opens it under the anchor (above it when the screen has no room below).
    void popUp();

signals:
    void historyRequested();
    void syncNowRequested();
    void dismissed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void fitHeight();
    QLabel *addText(const char *name, const QString &text = {});
    QLabel *addRow(const char *name, const QString &title, QList<QWidget *> *parts = nullptr);

    QWidget *m_anchor;
    QVBoxLayout *m_column;
    QLabel *m_storage;
    QLabel *m_failedNote;
    QLabel *m_original;
    QLabel *m_noFileNote;
    QLabel *m_path;
    QLabel *m_cloud;
    QLabel *m_excludedNote;
    QLabel *m_syncError;
    QList<QWidget *> m_commandParts;
    QLabel *m_commandName;
    QLabel *m_commandSource;
    QLabel *m_commandStarted;
    QLabel *m_commandOutcome;
    QLabel *m_notice;
    QPushButton *m_history;
    QPushButton *m_syncNow;
};

} // namespace vantrel
