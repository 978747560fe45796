#pragma once

// Stand-ins and probes for the folder scanner's and the file reader's tests:
// fake listers written as shell scripts, and checks that a scan or a read
// left no descriptor open and no child unreaped.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/wait.h>

namespace vantrel::test {

// Writes an executable /bin/sh script `name` into `folder` and returns its
// path.
inline QString writeFakeLister(const QString &folder, const QString &name, const QByteArray &body)
{
    const QString path = folder + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\n" + body + '\n');
    file.close();
    EXPECT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    return path;
}

// The number of descriptors this process has open.
inline qsizetype openDescriptorCount()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
        .size();
}

// True when a child of this process has exited without being reaped (or
// still runs). Reaps it, so one leak fails one test only.
inline bool hasUnreapedChild()
{
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    return pid != -1 || errno != ECHILD;
}

} // namespace vantrel::test
