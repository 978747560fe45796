#pragma once

#include "platform/JsonCoding.h"

#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

// A screen as the window layer reports it: its visible frame (without panels
// and docks) in global screen coordinates, and its display id when it has one.
// Callers pass the screens in the order the platform lists them.
struct ScreenFrame
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::optional<QString> displayID;

    friend bool operator==(const ScreenFrame &, const ScreenFrame &) = default;
};

// A window's saved frame: origin and size in screen points, and the screen it
// was on. The model uses y growing upwards from the frame's lower edge, so
// "top" is y + height.
struct WindowPlacement
{
    static constexpr double defaultWidth = 900;
    static constexpr double defaultHeight = 660;
    static constexpr double minimumWidth = 560;
    static constexpr double minimumHeight = 360;

    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    // The screen's number as decimal text.
    std::optional<QString> displayID;

    // The frame to give the window on the current screens: on the screen with
    // the stored display id, else on the one the stored frame overlaps most
    // (the first on ties or without overlap); damaged numbers replaced by
    // defaults, at least 560 × 360 unless the screen is smaller, and pulled
    // fully onto that screen. With no screens, the placement unchanged.
    WindowPlacement frame(const QList<ScreenFrame> &screens) const;

    // Numbers compare numerically (0 equals −0, NaN equals nothing).
    friend bool operator==(const WindowPlacement &a, const WindowPlacement &b);
};

// Writing fails (JsonError) when a number is not finite.
JsonValue toJson(const WindowPlacement &placement);
WindowPlacement fromJson(const JsonValue &value, JsonTag<WindowPlacement>);

} // namespace vantrel
