#pragma once

namespace vantrel {

// Stores `value` in `field` and reports whether it differed: the setters of
// published fields send their change signal only when this is true.
template <typename T> bool assignIfChanged(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace vantrel
