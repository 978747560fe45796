#pragma once

#include <QUuid>

#include <concepts>
#include <optional>

namespace vantrel {

// What the session library model reads of a saved-window record. The record
// itself (with its editor states and presentation) belongs to the document
// store, which sits above this model; the library records that hold windows
// are therefore templates over the window type, and the store names the
// instantiation with its own record.
//
// Besides these fields the type needs equality and a JSON coder (an ADL
// toJson/fromJson pair, see platform/JsonCoding.h).
template <typename W>
concept LibraryWindow = std::copyable<W> && std::equality_comparable<W> && requires(
    const W &window, const QUuid &documentID)
{
    {
        window.id
        } -> std::convertible_to<QUuid>;
    // Document ids, one per tab, in tab order.
    {
        *window.documents.cbegin()
        } -> std::convertible_to<QUuid>;
    {
        window.selected
        } -> std::convertible_to<std::optional<QUuid>>;
    {
        window.sessionID
        } -> std::convertible_to<std::optional<QUuid>>;
    {
        window.searchViewID
        } -> std::convertible_to<std::optional<QUuid>>;
    // Optional map from document id to the id of that document's tab.
    {
        window.tabIDs.has_value()
        } -> std::convertible_to<bool>;
    {window.tabIDs->constFind(documentID) != window.tabIDs->constEnd()};
};

// The tab id of `documentID` in `window`, when the window's map has one.
template <LibraryWindow W>
std::optional<QUuid> windowTabID(const W &window, const QUuid &documentID)
{
    if (!window.tabIDs)
        return std::nullopt;
    const auto it = window.tabIDs->constFind(documentID);
    if (it == window.tabIDs->constEnd())
        return std::nullopt;
    return QUuid(*it);
}

} // namespace vantrel
