#pragma once

#include "window/WindowApplication.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel::test {

// Records what the window asked of the application.
class FakeWindowApplication : public WindowApplication
{
public:
    int committedEditors = 0;
    QStringList actionErrors;
    QList<std::optional<QUuid>> newWindowRequests;
    int sessionStarterRequests = 0;
    int tourRequests = 0;
    std::optional<QUuid> currentRecord;

    void commitFocusedEditor() override { ++committedEditors; }
    void presentActionError(const QString &message, QWidget *) override
    {
        actionErrors.append(message);
    }
    QCoro::Task<void> runRegistryCommand(Operation operation) override
    {
        auto task = operation();
        co_await std::move(task);
    }
    void openNewWindow(std::optional<QUuid> windowID) override
    {
        newWindowRequests.append(windowID);
    }
    QCoro::Task<bool> openFilesInWindow(QList<QUrl>, std::optional<QUuid>) override
    {
        co_return false;
    }
    void moveTabToNewWindow(QUuid, QUuid, std::optional<QUuid>) override { }
    void renameDocument(QUuid, QUuid) override { }
    void requestKeepCurrentVersion(QUuid, QUuid) override { }
    void saveAs() override { }
    void showDocumentHistory(QUuid) override { }
    void showSessionStarter() override { ++sessionStarterRequests; }
    void showOrganizationTour() override { ++tourRequests; }
    std::optional<QUuid> currentWindowRecord() const override { return currentRecord; }
};

} // namespace vantrel::test
