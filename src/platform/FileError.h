#pragma once

#include "platform/VantrelError.h"

#include <QString>

namespace vantrel {

// A failure of a file-system call on one path, carrying the errno value the
// call left. Callers decide by the errno names (ENOENT, EEXIST …), never by
// their numbers, which differ between systems.
class FileError : public VantrelError
{
public:
    enum class Operation {
        read,
        write,
        create,
        remove,
        move,
        link,
        copy,
        list,
        createFolder,
        inspect,
    };

    FileError(Operation operation, QString path, int code);
    // The error of the call that has just failed (reads errno).
    static FileError fromErrno(Operation operation, const QString &path);

    Operation operation() const { return m_operation; }
    const QString &path() const { return m_path; }
    // The errno value.
    int code() const { return m_code; }
    // ENOENT or ENOTDIR: nothing is at the path.
    bool isNotFound() const;

    // "Cannot read “/path/to/file”: No such file or directory."
    QString userMessage() const override;

private:
    Operation m_operation;
    QString m_path;
    int m_code;
};

} // namespace vantrel
