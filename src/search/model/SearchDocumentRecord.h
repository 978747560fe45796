#pragma once

#include <QString>
#include <QUuid>

#include <concepts>
#include <optional>

namespace vantrel {

// What the search model reads of a stored document record. The record itself
// belongs to the document store, which sits above this model, so the search
// values that carry a record are templates over its type and the store names
// the instantiations with its own record (as the session library model does
// for window records).
// clang-format off
template <typename D>
concept SearchDocumentRecord = std::copyable<D> && std::equality_comparable<D>
    && requires(const D &document) {
           { document.id } -> std::convertible_to<QUuid>;
           { document.title } -> std::convertible_to<QString>;
           { document.externalPath } -> std::convertible_to<std::optional<QString>>;
           { document.originPath } -> std::convertible_to<std::optional<QString>>;
           { document.deleted } -> std::convertible_to<bool>;
       };
// clang-format on

} // namespace vantrel
