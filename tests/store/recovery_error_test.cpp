/*
 * Pins the kind and the exact sentence of the RecoveryError factories, since users read these
 * words and other tests compare against them. Each table row is built once and then read through
 * kind, errorDescription, userMessage and what, which must agree. A final throw checks that the
 * sentence survives being caught as the base class.
 */
#include "records/RecoveryError.h"

#include <gtest/gtest.h>

using namespace vantrel;

TEST(RecoveryError, EveryCaseHasItsSentence)
{
    const struct
    {
        RecoveryError error;
        RecoveryError::Kind kind;
        // Arguments go in unchanged: an empty storage message leaves the prefix with its trailing
        // space, and a schema of -3 is printed with its sign.
        QString sentence;
    } cases[] = {
        {RecoveryError::storage("disk I/O error"), RecoveryError::Kind::storage,
            "Vantrel could not complete the operation: disk I/O error"},
        {RecoveryError::storage(""), RecoveryError::Kind::storage,
            "Vantrel could not complete the operation: "},
        {RecoveryError::newerSchema(12), RecoveryError::Kind::newerSchema,
            "This library was created by a newer Vantrel (schema 12). It has not been changed."},
        {RecoveryError::newerSchema(-3), RecoveryError::Kind::newerSchema,
            "This library was created by a newer Vantrel (schema -3). It has not been changed."},
        {RecoveryError::revisionConflict(), RecoveryError::Kind::revisionConflict,
            "This document changed in another writer. Both versions have been preserved in memory; "
            "retry after reopening the library."},
        {RecoveryError::externalChange(), RecoveryError::Kind::externalChange,
            "The original file changed or moved. Your text is still open in Vantrel. Save a copy "
            "or "
            "reload the original."},
        {RecoveryError::unsupportedText(), RecoveryError::Kind::unsupportedText,
            "This file is not valid UTF-8 or BOM-marked UTF-16 text. No bytes have been changed."},
        {RecoveryError::missingContent(), RecoveryError::Kind::missingContent,
            "The recovery content is missing or damaged. The library has not been reset."},
        {RecoveryError::locked(), RecoveryError::Kind::locked,
            "This recovery library is already open in another Vantrel process."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.errorDescription(), c.sentence);
        EXPECT_EQ(c.error.userMessage(), c.sentence);
        // Compares characters, not pointers. The temporary UTF-8 array lives until the comparison
        // has finished, so the pointer into it stays valid.
        EXPECT_STREQ(c.error.what(), c.sentence.toUtf8().constData());
    }
    // Caught through the common base, the sentence is the same.
    try {
        // Catching by reference keeps the derived object whole, so the virtual sentence is still
        // the one for schema 5. An error outside the VantrelError family would escape and fail the
        // test.
        throw RecoveryError::newerSchema(5);
    } catch (const VantrelError &error) {
        EXPECT_EQ(error.userMessage(),
            "This library was created by a newer Vantrel (schema 5). It has not been changed.");
    }
}
