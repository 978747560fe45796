#pragma once

// A test's own connection to an X display that hears of every change to its
// windows (created, mapped, unmapped, destroyed, renamed), so a wait for a
// window reads the display again only when the server says something
// changed. Unlike polling `xdotool search`, it never dies when a window it
// is looking at is destroyed meanwhile: a program that makes and drops a
// window of its own while starting is normal.

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace vantrel::test {

class DisplayWatch
{
public:
    // A window of the display as it is now.
    struct Window
    {
        std::uint32_t id = 0;
        bool shown = false; // mapped, and every window above it too
        qint64 pid = 0; // _NET_WM_PID, 0 when not set
        QString title; // _NET_WM_NAME, else WM_NAME
    };

    explicit DisplayWatch(const QString &display);
    ~DisplayWatch();
    DisplayWatch(const DisplayWatch &) = delete;
    DisplayWatch &operator=(const DisplayWatch &) = delete;

    bool isConnected() const;

    // Every window below the root, top-level windows first.
    std::vector<Window> windows();

    // Waits (spinning the event loop) until a window that `match` accepts
    // is there, `stop` holds, or `timeout` passes.
    std::optional<Window> waitForWindow(const std::function<bool(const Window &)> &match,
        const std::function<bool()> &stop, std::chrono::milliseconds timeout);

    // One line per window: id, whether shown, pid and title; for failure
    // messages.
    QString describe();

private:
    // Whether the server reported a change since the last call; true on the
    // first call and when the connection broke.
    bool takeChange();
    std::uint32_t atom(const char *name);

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_pidAtom = 0;
    std::uint32_t m_nameAtom = 0;
    std::uint32_t m_utf8Atom = 0;
    bool m_changed = true;
};

} // namespace vantrel::test
