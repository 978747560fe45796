#pragma once

#include "search/replace/TextReplacementMatcher.h"
#include "search/replace/TextReplacementPreview.h"

#include "searchmodel/TextSearchHit.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

namespace vantrel {

class DocumentRegistry;

// Find and replace over the hits of a finished search, in two steps: a
// preview that lists every edit for review and changes nothing, then an
// apply that turns the included edits into new revisions of library
// documents, all of them or none. Project files are never written: a file's
// replacement becomes a revision of the library document that stands for it.
//
// Both operations start on the main thread and run their file reads,
// matching and store transaction in background tasks they await. Each keeps
// its own copies of the registry pointer and the support functions, so the
// service may go away while they run.
class TextReplacementService
{
public:
    // Every text read, all of a preview's texts and results, and the selected
    // outputs of an apply are bounded by 20 MiB of UTF-8.
    static constexpr qint64 defaultByteLimit = 20971520;
    // A hit must be among the first this many matches of its text.
    static constexpr qsizetype matchLimit = 50001;
    static constexpr double matchTimeoutSeconds = 0.25;

    // `byteLimit` replaces the 20 MiB bound in tests; the messages still say 20 MiB.
    TextReplacementService(DocumentRegistry &registry, TextReplacementSupport support,
        qint64 byteLimit = defaultByteLimit);

    // The edits that replacing every hit's match by the expansion of
    // `replacement` would make, verified against the texts as they are now.
    // Throws TextSearchError (invalid for what cannot be replaced, changed for
    // a text that moved on since the search), RecoveryError, or what the
    // matcher, the file reader or the store throw. Nothing partial is returned.
    QCoro::Task<TextReplacementPreview> previewReplacements(
        QList<TextSearchHit> hits, TextSearchRule rule, QString replacement);

    // Commits the output of every change with an included edit as a new
    // revision, in one store transaction, and shows it in the open editors
    // as one "Replace Matches" undo step. Throws TextSearchError::changed when
    // any selected text differs from the preview; then nothing is applied.
    QCoro::Task<void> applyReplacements(TextReplacementPreview preview);

private:
    QPointer<DocumentRegistry> m_registry;
    TextReplacementSupport m_support;
    qint64 m_byteLimit;
};

} // namespace vantrel
