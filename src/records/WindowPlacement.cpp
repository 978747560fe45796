/*
 * Fits a saved window frame onto one of the given screens, and compares placements and converts
 * them to and from JSON. The screen is chosen first, by display identifier or else by overlap;
 * then the size is limited, and last the position, whose bounds depend on the final size.
 */
#include "records/WindowPlacement.h"

#include "records/LibraryEquality.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

double overlapArea(const WindowPlacement &frame, const ScreenFrame &screen)
{
    const double overlapWidth
        = std::min(frame.x + frame.width, screen.x + screen.width) - std::max(frame.x, screen.x);
    const double overlapHeight
        = std::min(frame.y + frame.height, screen.y + screen.height) - std::max(frame.y, screen.y);
    // A gap between frame and screen gives a negative extent. Each is raised to zero before
    // multiplying, since gaps of 10 and 20 would otherwise score an area of 200.
    return std::max(0.0, overlapWidth) * std::max(0.0, overlapHeight);
}

bool isFiniteFrame(const WindowPlacement &frame)
{
    return std::isfinite(frame.x) && std::isfinite(frame.y) && std::isfinite(frame.width)
        && std::isfinite(frame.height);
}

// The list must not be empty, which frame checks beforehand. The result refers into the list and
// is valid only as long as the list is.
const ScreenFrame &chooseScreen(const WindowPlacement &frame, const QList<ScreenFrame> &screens)
{
    if (frame.displayID) {
        for (const ScreenFrame &screen : screens) {
            if (screen.displayID && *screen.displayID == *frame.displayID)
                return screen;
        }
    }
    // Without finite numbers there is no meaningful overlap: the first screen.
    if (!isFiniteFrame(frame))
        return screens.first();
    qsizetype chosen = 0;
    double chosenArea = overlapArea(frame, screens.first());
    for (qsizetype i = 1; i < screens.size(); ++i) {
        const double area = overlapArea(frame, screens[i]);
        // The strict comparison keeps the earlier screen on a tie, so a frame that overlaps none
        // goes to the first.
        if (chosenArea < area) {
            chosen = i;
            chosenArea = area;
        }
    }
    return screens[chosen];
}

// Applied number by number, so one NaN or infinite value does not discard the others.
double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

WindowPlacement WindowPlacement::frame(const QList<ScreenFrame> &screens) const
{
    if (screens.isEmpty())
        return *this;
    const ScreenFrame &screen = chooseScreen(*this, screens);
    WindowPlacement result;
    // The screen's width is applied last and so wins over the minimum on a very narrow screen.
    result.width = std::min(std::max(finiteOr(width, defaultWidth), minimumWidth), screen.width);
    result.height
        = std::min(std::max(finiteOr(height, defaultHeight), minimumHeight), screen.height);
    // The width no longer exceeds the screen's, so this upper bound is never left of the screen.
    // On a screen from 0 to 1000, a result 400 wide with x at 900 moves to 600.
    result.x = std::min(
        std::max(finiteOr(x, screen.x), screen.x), screen.x + screen.width - result.width);
    result.y = std::min(
        std::max(finiteOr(y, screen.y), screen.y), screen.y + screen.height - result.height);
    // Records the screen actually chosen, which may differ from the saved one.
    result.displayID = screen.displayID;
    return result;
}

bool operator==(const WindowPlacement &a, const WindowPlacement &b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height
        && canonicallyEqual(a.displayID, b.displayID);
}

JsonValue toJson(const WindowPlacement &placement)
{
    JsonObjectWriter writer;
    writer.set("x", placement.x);
    writer.set("y", placement.y);
    writer.set("width", placement.width);
    writer.set("height", placement.height);
    writer.set("displayID", placement.displayID);
    return writer.take();
}

WindowPlacement fromJson(const JsonValue &value, JsonTag<WindowPlacement>)
{
    const JsonObjectReader reader(value, "WindowPlacement");
    WindowPlacement placement;
    placement.x = reader.required<double>("x");
    placement.y = reader.required<double>("y");
    placement.width = reader.required<double>("width");
    placement.height = reader.required<double>("height");
    placement.displayID = reader.optional<QString>("displayID");
    return placement;
}

} // namespace vantrel
