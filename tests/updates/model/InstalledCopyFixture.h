#pragma once

#include "installer/model/InstallerTestSupport.h"
#include "installer/model/TrustTestSupport.h"

namespace vantrel::test {

// Payload 1 (version 1.0.1, signed with the release key) installed in the
// destination, its program at `program`; payload 2 (version 1.0.2, the
// fixture's source) ready beside it.
class InstalledCopyFixture : public SignedPayloadFixture
{
public:
    QString program;

    void SetUp() override
    {
        SignedPayloadFixture::SetUp();
        if (HasFatalFailure())
            return;
        const QString first = root + QStringLiteral("/first/vantrel");
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/first")));
        writeApplication(first, "1");
        signPayload(*key, QStringLiteral("1.0.1"), first);
        copyFolderTree(first, target);
        program = target + QStringLiteral("/bin/vantrel");
    }
};

} // namespace vantrel::test
