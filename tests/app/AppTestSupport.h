#pragma once

#include "app/DocumentWindow.h"
#include "app/RecoveryApplicationDelegate.h"
#include "app/VantrelServices.h"

#include "registry/RegistryTestSupport.h"

#include <QApplication>
#include <QEvent>
#include <QFile>

#include <algorithm>
#include <functional>

namespace vantrel::test {

// A launched application shell on a data root of its own; quitting is
// counted instead of ending the test program.
struct Shell
{
    // What the program would share with it: made before it, gone after it.
    VantrelServices services;
    std::unique_ptr<RecoveryApplicationDelegate> delegate
        = std::make_unique<RecoveryApplicationDelegate>(services);
    int terminated = 0;

    explicit Shell(const QString &root)
    {
        delegate->configurationOverride = RecoveryConfiguration {root, std::nullopt};
        delegate->terminate = [this] { ++terminated; };
        delegate->applicationDidFinishLaunching();
        EXPECT_TRUE(waitUntil([&] { return delegate->launchFinished(); }));
        settle();
    }

    ~Shell()
    {
        delegate.reset();
        spinFor(std::chrono::milliseconds(20));
        services.waitForLibraryWork();
    }

    DocumentRegistry &registry() { return delegate->registry(); }

    // Lets queued refreshes and follow-up stores run.
    void settle() { spinFor(std::chrono::milliseconds(50)); }

    QList<DocumentWindow *> windows() const
    {
        QList<DocumentWindow *> all = delegate->controllers().values();
        std::sort(all.begin(), all.end(),
            [](const DocumentWindow *a, const DocumentWindow *b) { return a->id() < b->id(); });
        return all;
    }

    // The selected document's buffer of a window, loaded.
    std::shared_ptr<RecoveryBuffer> selectedBuffer(const QUuid &windowID)
    {
        for (const RecoveryWindow &record : registry().windows()) {
            if (record.id == windowID && record.selected)
                return runFallible(registry().buffer(*record.selected));
        }
        ADD_FAILURE() << "no selected document";
        return nullptr;
    }

    // Asks to quit and waits for the program to be told to end.
    void quit()
    {
        ASSERT_EQ(delegate->applicationShouldTerminate(),
            RecoveryApplicationDelegate::TerminateReply::later);
        ASSERT_TRUE(waitUntil([&] { return terminated > 0 || !delegate->quitPending(); }));
        ASSERT_EQ(terminated, 1) << registry().error().value_or(QString()).toStdString();
    }
};

// Shows the window and waits until it is the key window.
inline void makeKey(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString visibleTitle(const QWidget *window)
{
    return window->windowTitle().remove(QStringLiteral("[*]"));
}

// Looks at each top-level window named `name` as it is shown, before it is
// painted: what `look` finds in it then is what a person first sees.
class OnShow : public QObject
{
public:
    OnShow(QString name, std::function<void(QWidget *)> look)
        : m_name(std::move(name))
        , m_look(std::move(look))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show && widget && widget->isWindow()
            && widget->objectName() == m_name)
            m_look(widget);
        return false;
    }

private:
    QString m_name;
    std::function<void(QWidget *)> m_look;
};

} // namespace vantrel::test
