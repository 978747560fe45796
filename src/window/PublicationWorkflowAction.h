#pragma once

#include "searchmodel/TextSearchRule.h"

#include <QString>
#include <QUuid>

#include <utility>
#include <variant>

namespace vantrel {

// What the publication sheet asks the application shell to do once the sheet
// has closed. The sheet only stores it in its window model; the document
// window hands it on after the sheet is gone.
struct PublicationWorkflowAction
{
    // Open the workspace's Editorial TODOs View in a window.
    struct Todos
    {
        QUuid workspaceID;
        friend bool operator==(const Todos &, const Todos &) = default;
    };
    // Open the search window on the rule with the replacement ready for review.
    struct Terminology
    {
        TextSearchRule rule;
        QString replacement;
        friend bool operator==(const Terminology &, const Terminology &) = default;
    };
    // Open the organizer at the workspace's members.
    struct Members
    {
        QUuid workspaceID;
        friend bool operator==(const Members &, const Members &) = default;
    };
    // Open the "Snippets & Commands" settings with the article snippets
    // offered for import.
    struct Snippets
    {
        friend bool operator==(const Snippets &, const Snippets &) = default;
    };

    std::variant<Todos, Terminology, Members, Snippets> value;

    static PublicationWorkflowAction todos(QUuid workspaceID) { return {Todos {workspaceID}}; }
    static PublicationWorkflowAction terminology(TextSearchRule rule, QString replacement)
    {
        return {Terminology {std::move(rule), std::move(replacement)}};
    }
    static PublicationWorkflowAction members(QUuid workspaceID) { return {Members {workspaceID}}; }
    static PublicationWorkflowAction snippets() { return {Snippets {}}; }

    friend bool operator==(const PublicationWorkflowAction &, const PublicationWorkflowAction &)
        = default;
};

} // namespace vantrel
