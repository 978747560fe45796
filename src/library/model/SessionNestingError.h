#pragma once

#include "platform/VantrelError.h"

namespace vantrel {

// A session placed inside itself, inside one of its descendants, in a loop of
// parents or under a parent that does not exist. The store reports it as its
// own storage error with the same sentence.
class SessionNestingError : public VantrelError
{
public:
    static QString message()
    {
        return QStringLiteral("A session cannot contain itself or one of its parents.");
    }

    QString userMessage() const override { return message(); }
};

} // namespace vantrel
