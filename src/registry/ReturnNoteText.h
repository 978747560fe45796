#pragma once

#include <QString>
#include <QStringView>

namespace vantrel {

// The text of every new return note: four prompts, each on its own line and
// the first three followed by an empty line (225 bytes of ASCII).
QString returnNoteTemplate();

// The reminder line of an empty note, or of one holding only white space.
QString emptyReturnNoteReminder();

// The one-line digest of a note's beginning that the return-note views show:
// the first 4096 UTF-16 units (widened to whole characters) with every run
// of white space and line breaks made one space, cut to 320 user-perceived
// characters at the last space before the cut and ended with "…" whenever
// anything of the note is left out. `truncated` says that `text` is only the
// beginning of the note. Pure; any thread.
QString returnNoteReminderLine(QStringView text, bool truncated);

} // namespace vantrel
