#pragma once

// The linked path of a row of `documents`, as the index "documents_by_path"
// holds it. A lookup must name the same expression, word for word, for
// SQLite to answer it from the index. A row that is not valid JSON is
// indexed under NULL instead of failing its write.
#define VANTREL_DOCUMENT_PATH                                                                      \
    "CASE WHEN json_valid(CAST(json AS TEXT)) THEN json_extract(CAST(json AS TEXT), "              \
    "'$.externalPath') END"
