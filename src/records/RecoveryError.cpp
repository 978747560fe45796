/*
 * Turns an error's kind into the sentence that userMessage also returns. The storage kind appends
 * its own message and the newer-schema kind its number; the other sentences are fixed.
 */
#include "records/RecoveryError.h"

namespace vantrel {

QString RecoveryError::errorDescription() const
{
    // There is no default label, so that compilers which check enum switches can point out a kind
    // added without a sentence.
    switch (m_kind) {
    case Kind::storage:
        return QStringLiteral("Vantrel could not complete the operation: ") + m_message;
    case Kind::newerSchema:
        return QStringLiteral("This library was created by a newer Vantrel (schema ")
            + QString::number(m_schema) + QStringLiteral("). It has not been changed.");
    case Kind::revisionConflict:
        return QStringLiteral("This document changed in another writer. Both versions have been "
                              "preserved in memory; retry after reopening the library.");
    case Kind::externalChange:
        return QStringLiteral("The original file changed or moved. Your text is still open in "
                              "Vantrel. Save a copy or reload the original.");
    case Kind::unsupportedText:
        return QStringLiteral(
            "This file is not valid UTF-8 or BOM-marked UTF-16 text. No bytes have been changed.");
    case Kind::missingContent:
        return QStringLiteral(
            "The recovery content is missing or damaged. The library has not been reset.");
    case Kind::locked:
        return QStringLiteral("This recovery library is already open in another Vantrel process.");
    }
    // Every kind has returned by now; getting here would be undefined behaviour, not an empty
    // text.
    Q_UNREACHABLE();
    return QString();
}

} // namespace vantrel
