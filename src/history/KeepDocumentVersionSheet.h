#pragma once

#include <QDialog>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrel {

class DocumentRegistry;

// The sheet in which the user keeps a document's current version as a
// pinned checkpoint under an optional name. It never closes itself: `kept`
// (after a keep succeeded) and `cancel` are its presenter's means to close
// it. A failed keep shows its sentence and leaves the name as typed.
class KeepDocumentVersionSheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 460;

    KeepDocumentVersionSheet(DocumentRegistry &registry, QUuid documentID,
        std::function<void()> kept, std::function<void()> cancel, QWidget *parent = nullptr);

    bool saving() const { return m_saving; }
    const std::optional<QString> &error() const { return m_error; }
    QLineEdit *nameField() const { return m_name; }

    // The default button and Return in the name field: does nothing while a
    // keep runs.
    void keep();

    // Escape and the window's close button ask the presenter, as Cancel does.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setSaving(bool saving);
    void setError(const std::optional<QString> &error);

    DocumentRegistry &m_registry;
    QUuid m_documentID;
    std::function<void()> m_kept;
    std::function<void()> m_cancel;
    bool m_saving = false;
    std::optional<QString> m_error;
    QLineEdit *m_name;
    QLabel *m_errorLabel;
    QPushButton *m_cancelButton;
    QPushButton *m_keepButton;
};

// A sheet that asks for one name: a heading, a field, Cancel and Save. It
// checks nothing; its presenter reads the name and decides.
class DocumentNameSheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 420;

    DocumentNameSheet(const QString &title, const QString &prompt, QString &name,
        std::function<void()> save, std::function<void()> cancel, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_field; }
    void reject() override;

private:
    QString &m_name;
    std::function<void()> m_save;
    std::function<void()> m_cancel;
    QLineEdit *m_field;
};

} // namespace vantrel
