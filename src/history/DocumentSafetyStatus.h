#pragma once

#include "registry/CloudStateEvidence.h"
#include "registry/DocumentRetention.h"

#include <QString>

#include <optional>

namespace vantrel {

class RecoveryBuffer;

// What the safety button says about a document: the first of its warnings
// (storing failed, the original file changed or vanished, sync needs the
// user), else how far storing, the file and sync got.
struct DocumentSafetyStatus
{
    QString label;
    std::optional<QString> detail;
    bool warning = false;

    static DocumentSafetyStatus of(const RecoveryBuffer &buffer, DocumentCloudState cloud);

    // "label · detail", or the label alone.
    QString longText() const;
    const QString &shortText() const { return label; }

    // The sentence for each state, as the accessibility label and the
    // details read them.
    static QString retentionText(DocumentRetention retention);
    static QString cloudText(DocumentCloudState cloud);
    // "Document safety: " with the three sentences.
    static QString accessibleName(const RecoveryBuffer &buffer, DocumentCloudState cloud);

    friend bool operator==(const DocumentSafetyStatus &, const DocumentSafetyStatus &) = default;
};

} // namespace vantrel
