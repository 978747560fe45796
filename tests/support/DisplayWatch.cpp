#include "support/DisplayWatch.h"

#include "support/EventLoopWait.h"

#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef VANTREL_TEST_HAS_XCB
#include <xcb/xcb.h>
#endif

namespace vantrel::test {

#ifdef VANTREL_TEST_HAS_XCB

namespace {

// A property's value as bytes, empty when the window or the property is gone.
QByteArray propertyBytes(xcb_connection_t *connection, xcb_get_property_cookie_t cookie)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return {};
    const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(reply)),
        xcb_get_property_value_length(reply));
    std::free(reply);
    return bytes;
}

} // namespace

DisplayWatch::DisplayWatch(const QString &display)
{
    m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(m_connection))
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // Windows made, mapped, unmapped or destroyed anywhere below the root.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    m_pidAtom = atom("_NET_WM_PID");
    m_nameAtom = atom("_NET_WM_NAME");
    m_utf8Atom = atom("UTF8_STRING");
}

DisplayWatch::~DisplayWatch()
{
    xcb_disconnect(m_connection);
}

bool DisplayWatch::isConnected() const
{
    return m_connection && !xcb_connection_has_error(m_connection);
}

std::uint32_t DisplayWatch::atom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection,
        xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const std::uint32_t value = reply->atom;
    std::free(reply);
    return value;
}

bool DisplayWatch::takeChange()
{
    if (!isConnected())
        return true;
    // Any event or error is a change: a property of a watched window, a
    // window made or gone, or a window gone before its watch was set.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        m_changed = true;
        std::free(event);
    }
    return std::exchange(m_changed, false) || !isConnected();
}

std::vector<DisplayWatch::Window> DisplayWatch::windows()
{
    std::vector<Window> found;
    if (!isConnected())
        return found;
    // Level by level, each level's requests sent at once: a window destroyed
    // meanwhile only answers with an error, and is left out.
    std::vector<std::uint32_t> level {m_root};
    for (int depth = 0; depth < 8 && !level.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> trees;
        for (const std::uint32_t window : level)
            trees.push_back(xcb_query_tree(m_connection, window));
        std::vector<std::uint32_t> children;
        for (const xcb_query_tree_cookie_t cookie : trees) {
            xcb_query_tree_reply_t *reply = xcb_query_tree_reply(m_connection, cookie, nullptr);
            if (!reply)
                continue;
            const xcb_window_t *list = xcb_query_tree_children(reply);
            children.insert(children.end(), list, list + xcb_query_tree_children_length(reply));
            std::free(reply);
        }
        struct Asked
        {
            std::uint32_t id;
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_property_cookie_t pid, name, plainName;
        };
        std::vector<Asked> asked;
        const std::uint32_t mask
            = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        for (const std::uint32_t window : children) {
            // Heard of before its properties are read: a later change wakes
            // the wait, an earlier one is read below. Set on every reading, as
            // a window that went may come back under the same id.
            xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
            asked.push_back({window, xcb_get_window_attributes(m_connection, window),
                xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                xcb_get_property(m_connection, 0, window, m_nameAtom, m_utf8Atom, 0, 1024),
                xcb_get_property(
                    m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 1024)});
        }
        for (const Asked &window : asked) {
            xcb_get_window_attributes_reply_t *attributes
                = xcb_get_window_attributes_reply(m_connection, window.attributes, nullptr);
            const QByteArray pid = propertyBytes(m_connection, window.pid);
            const QByteArray name = propertyBytes(m_connection, window.name);
            const QByteArray plainName = propertyBytes(m_connection, window.plainName);
            if (!attributes)
                continue;
            Window seen;
            seen.id = window.id;
            seen.shown = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (pid.size() == 4) {
                std::uint32_t value = 0;
                std::memcpy(&value, pid.constData(), sizeof value);
                seen.pid = value;
            }
            seen.title = !name.isEmpty() ? QString::fromUtf8(name) : QString::fromLatin1(plainName);
            found.push_back(seen);
        }
        level = std::move(children);
    }
    return found;
}

#else

DisplayWatch::DisplayWatch(const QString &)
{ }
DisplayWatch::~DisplayWatch() = default;
bool DisplayWatch::isConnected() const
{
    return false;
}
std::uint32_t DisplayWatch::atom(const char *)
{
    return 0;
}
bool DisplayWatch::takeChange()
{
    return true;
}
std::vector<DisplayWatch::Window> DisplayWatch::windows()
{
    return {};
}

#endif

std::optional<DisplayWatch::Window> DisplayWatch::waitForWindow(
    const std::function<bool(const Window &)> &match, const std::function<bool()> &stop,
    std::chrono::milliseconds timeout)
{
    std::optional<Window> found;
    // What the display shows now counts too, changed or not.
    m_changed = true;
    waitUntil(
        [&] {
            if (!takeChange())
                return stop();
            for (const Window &window : windows()) {
                if (match(window)) {
                    found = window;
                    return true;
                }
            }
            return !isConnected() || stop();
        },
        timeout);
    return found;
}

QString DisplayWatch::describe()
{
    if (!isConnected())
        return QStringLiteral("(no connection to the display)");
    QStringList lines;
    for (const Window &window : windows()) {
        lines.append(QStringLiteral("0x%1 %2 pid %3 \"%4\"")
                         .arg(QString::number(window.id, 16),
                             window.shown ? QStringLiteral("shown") : QStringLiteral("hidden"),
                             QString::number(window.pid), window.title));
    }
    return lines.isEmpty() ? QStringLiteral("(no windows)") : lines.join(u'\n');
}

} // namespace vantrel::test
