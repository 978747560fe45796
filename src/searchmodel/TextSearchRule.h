#pragma once

#include "searchmodel/TextMatchMode.h"
#include "searchmodel/TextSearchField.h"
#include "searchmodel/TextSearchScope.h"

#include <QString>

#include <optional>

namespace vantrel {

// A complete search definition. The defaults form the empty rule. Equality is
// field by field; `largeFiles` none differs from `largeFiles` false, so a
// definition that merely gained the key counts as changed.
struct TextSearchRule
{
    QString query; // the text or pattern as typed
    TextSearchScope scope;
    TextMatchMode mode = TextMatchMode::literal;
    TextSearchField field = TextSearchField::content;
    bool caseSensitive = false;
    bool wholeWord = false; // a match may not touch a word character on either side
    QString fileTypes; // extensions to admit, separated by commas or white space
    QString pathFilter; // text the path must contain
    bool includeHidden = false; // project listings include hidden files
    bool includeIgnored = false; // project listings include ignored files
    std::optional<bool> largeFiles;

    // The query that is actually searched. In regex mode the query itself;
    // otherwise, when it is at least two user-perceived characters long and the
    // first and the last are each a straight double quote (U+0022), the query
    // without those two; else the query itself. Nothing else is trimmed.
    QString effectiveQuery() const;

    // Whether a source with this display title (a path, or a stored
    // document's title) passes `fileTypes` and `pathFilter`. `fileTypes`
    // pieces are extensions without wildcards ("md", ".md"); a piece of dots
    // alone admits paths without an extension. `pathFilter` must occur in the
    // path, compared case-insensitively in the user's locale.
    bool acceptsPath(const QString &path) const;

    friend bool operator==(const TextSearchRule &, const TextSearchRule &) = default;
};

// Every key is written and required except "largeFiles", which is written
// only when present and reads as none when absent.
JsonValue toJson(const TextSearchRule &rule);
TextSearchRule fromJson(const JsonValue &value, JsonTag<TextSearchRule>);

} // namespace vantrel
