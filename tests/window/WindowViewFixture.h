#pragma once

#include "FakeWindowApplication.h"
#include "registry/WindowTestSupport.h"
#include "support/WidgetClicks.h"

#include "editor/NativeEditorPane.h"
#include "editor/VantrelTextView.h"
#include "window/RecoveryEditorView.h"
#include "window/RecoveryTabBar.h"
#include "window/RecoveryTabItem.h"
#include "window/RecoveryWindowModel.h"
#include "window/RecoveryWindowView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>

#include <memory>

namespace vantrel::test {

// A document window over an open registry, shown, with its presentation
// changes going to the registry the way the application hands them on.
struct WindowFixture
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    RecoveryWindow record;
    QList<WindowPresentation> reported;
    std::unique_ptr<RecoveryWindowModel> model;
    FakeWindowApplication application;
    std::unique_ptr<RecoveryWindowView> view;

    explicit WindowFixture(int documents = 3, WindowPresentation presentation = {})
    {
        record = windowWithDocuments(open, documents);
        makeView(record.id, presentation);
    }

    void makeView(const QUuid &id, const WindowPresentation &presentation)
    {
        view.reset();
        model = std::make_unique<RecoveryWindowModel>(
            id, presentation, [this, id](const WindowPresentation &p) {
                reported.append(p);
                registry.recordPresentation(p, id);
            });
        model->setEditorVisible(true);
        view = std::make_unique<RecoveryWindowView>(registry, *model, application);
        // The application hands every window its library sidebar; a plain
        // panel stands in for it here.
        view->setLibraryView(new QWidget);
        view->resize(1000, 600);
        view->show();
    }

    ~WindowFixture() { view.reset(); }

    const RecoveryWindow *live() const { return liveWindow(registry, record.id); }
    QList<RecoveryTabItem *> tabs() const { return view->tabBar()->tabs(); }
    template <typename T> T *find(const QString &name) const { return view->findChild<T *>(name); }
    bool idle() const { return !registry.transitioning(); }
    QString countShown() const { return find<QToolButton>("document.switcher")->text(); }
    // The return note of the window's session, set straight in the library.
    void linkReturnNote(const std::optional<QUuid> &documentID)
    {
        const QUuid sessionID = *live()->sessionID;
        registry.modifyLibrary([&](SessionLibrary &library) {
            for (VantrelSession &session : library.sessions) {
                if (session.id == sessionID)
                    session.returnNoteID = documentID;
            }
        });
    }
    std::optional<QUuid> returnNote() const
    {
        return registry.library().session(*live()->sessionID)->returnNoteID;
    }
    // The text in the window's editor, or a marker when no editor is shown.
    QString shownText() const
    {
        RecoveryEditorView *editor = view->editorView();
        return editor ? editor->editorPane()->editor()->text() : QStringLiteral("(no editor)");
    }
};

} // namespace vantrel::test
