#pragma once

// Assigns a published value: observers get willChange() before the value
// changes and the value's own signal after; an equal value changes nothing.
// For use inside a member function returning void.
#define VANTREL_PUBLISH(member, value, signal)                                                     \
    do {                                                                                           \
        if (member == value)                                                                       \
            return;                                                                                \
        emit willChange();                                                                         \
        member = value;                                                                            \
        emit signal();                                                                             \
    } while (false)
