#pragma once

#include <QUuid>

#include <optional>

namespace vantrel {

// What is active in the window a search is made from: the document and
// session of its active editor and the last activated workspace. Published by
// the document registry; never stored.
struct TextSearchContext
{
    std::optional<QUuid> documentID;
    std::optional<QUuid> sessionID;
    std::optional<QUuid> workspaceID;

    friend bool operator==(const TextSearchContext &, const TextSearchContext &) = default;
};

} // namespace vantrel
