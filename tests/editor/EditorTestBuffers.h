#pragma once

#include "registry/RecoveryBuffer.h"
#include "support/EventLoopWait.h"
#include "text/EditorTextStorage.h"

#include <memory>

namespace vantrel::test {

// A loaded document's buffer holding `text`, in `language`.
inline std::unique_ptr<RecoveryBuffer> makeBuffer(
    const QString &text, EditorLanguage language = EditorLanguage::plain)
{
    RecoveryDocument record;
    record.languageName = language.rawValue();
    return std::make_unique<RecoveryBuffer>(record, text);
}

// An edit made elsewhere (another pane, sync), straight into the storage.
inline void editElsewhere(RecoveryBuffer &buffer, TextRange range, const QString &text)
{
    buffer.storage().beginEditing();
    buffer.storage().replaceCharacters(range, text);
    buffer.storage().endEditing();
}

// Waits for the buffer's tokens and structure to catch up with its text.
inline bool waitForSyntax(RecoveryBuffer &buffer)
{
    return waitUntil([&] {
        return buffer.syntaxGeneration() == buffer.generation()
            && buffer.structureGeneration() == buffer.generation();
    });
}

} // namespace vantrel::test
