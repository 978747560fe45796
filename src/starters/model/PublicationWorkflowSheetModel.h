#pragma once

#include "searchmodel/TextSearchRule.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vantrel {

class DocumentRegistry;
struct VantrelWorkspace;

// The state of the "Publication Workflow" sheet of one document window: the
// workspace chosen for the publication, the name of a new one, the term and
// replacement of the terminology review, and whether gathering runs or last
// failed. It reads the registry's library, windows and search context and
// tells `changed` whenever what it derives from them may differ. Made afresh
// for each showing of the sheet. Main thread only.
class PublicationWorkflowSheetModel : public QObject
{
    Q_OBJECT

public:
    // Shows the gathered workspace in the window's library sidebar: the
    // sidebar shown, its "Workspaces" section expanded, the workspace revealed.
    using Reveal = std::function<void(QUuid workspaceID)>;

    struct Choice
    {
        QUuid id;
        QString name;
    };

    PublicationWorkflowSheetModel(
        DocumentRegistry &registry, QUuid windowID, Reveal reveal, QObject *parent = nullptr);

    const QUuid &windowID() const { return m_windowID; }

    // Every workspace of the library, in library order, by name.
    QList<Choice> workspaces() const;
    const std::optional<QUuid> &workspaceID() const { return m_workspaceID; }
    // None is "New publication workspace".
    void setWorkspaceID(const std::optional<QUuid> &workspaceID);
    const QString &name() const { return m_name; }
    void setName(const QString &name);
    const QString &term() const { return m_term; }
    void setTerm(const QString &term);
    const QString &replacement() const { return m_replacement; }
    void setReplacement(const QString &replacement);
    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }

    // The chosen workspace while the library holds it.
    const VantrelWorkspace *selectedWorkspace() const;
    // Whether the chosen workspace links this whole window (a linked tab of
    // it does not count).
    bool linked() const;
    // The name field stands while no workspace is chosen.
    bool showsNameField() const { return !m_workspaceID; }
    // "Create Publication Workspace" or "Link This Window".
    QString gatherTitle() const;
    // "<name> · This window is linked"; empty unless linked.
    QString linkedNote() const;
    bool canOpenTodos() const { return linked(); }
    // Linked, and the term holds more than whitespace.
    bool canReviewTerminology() const;
    // The review's rule: the workspace's TODO rule searching the term exactly
    // as typed. Only while a workspace is chosen.
    std::optional<TextSearchRule> terminologyRule() const;

    // The workspace of the search context when it links this window, else
    // the first in library order that does, else none.
    void chooseInitialWorkspace();
    // Creates the publication workspace linking this window (under the name
    // typed, trimmed, or the default name) or links this window to the
    // chosen one, then reveals it. Nothing while gathering runs. A failure
    // is kept in `error`; the choice stays as it was.
    QCoro::Task<void> gatherPublication();

signals:
    void changed();

private:
    QCoro::Task<QUuid> gatherInLibrary();
    void setBusy(bool busy);

    DocumentRegistry &m_registry;
    const QUuid m_windowID;
    Reveal m_reveal;
    std::optional<QUuid> m_workspaceID;
    QString m_name;
    QString m_term;
    QString m_replacement;
    bool m_busy = false;
    std::optional<QString> m_error;
};

} // namespace vantrel
