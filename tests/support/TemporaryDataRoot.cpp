/*
 * Places each data root under the test home, or the system temporary folder before
 * prepareTestProcess has run; `library` itself stays uncreated.
 */
#include "support/TemporaryDataRoot.h"

#include "support/TestEnvironment.h"

#include <QDir>

namespace vantrel::test {

TemporaryDataRoot::TemporaryDataRoot()
    : m_container(QDir(testHomeRoot().isEmpty() ? QDir::tempPath() : testHomeRoot())
                      .filePath(QStringLiteral("data-root-XXXXXX")))
{
    m_root = QDir(m_container.path()).filePath(QStringLiteral("library"));
}

} // namespace vantrel::test
