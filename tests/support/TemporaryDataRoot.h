#pragma once

#include <QString>
#include <QTemporaryDir>

namespace vantrel::test {

// A fresh data root for one test: `path()` names a folder that does not exist
// yet, inside a temporary folder that is removed with this object.
class TemporaryDataRoot
{
public:
    TemporaryDataRoot();

    QString path() const { return m_root; }
    // A file inside the data root.
    QString filePath(const QString &name) const { return m_root + u'/' + name; }
    // The folder around the data root, for files that belong beside it.
    QString containerPath() const { return m_container.path(); }

private:
    QTemporaryDir m_container;
    QString m_root;
};

} // namespace vantrel::test
