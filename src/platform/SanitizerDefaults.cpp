// Defaults for sanitized builds. Every program links this file (the build
// asks the linker for its symbols), so one list serves them all.
//
// The web engine deletes some of its objects with a size other than the one
// they were made with, and it and the font configuration it loads keep a few
// allocations to the end of the process. libpq's password exchange leaves
// OpenSSL's cached algorithm objects behind on some machines. On X11 the
// platform plugin's D-Bus library keeps a buffer to the end of the process.
// None of that is ours, and those libraries have no frame pointers, so the
// reports end inside them and could name no caller of ours anyway.
#if defined(__SANITIZE_ADDRESS__)
#include <cstdlib>

extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\nleak:libcrypto.so\n"
           "leak:libdbus-1.so\n";
}

// Under X the GL dispatch library unloads Mesa's driver as the process ends,
// while a buffer the driver made is still held only by the driver's own data;
// once unloaded, LeakSanitizer reports that buffer from an unnamed module,
// which no suppression can match. A sanitized program keeps every library it
// loaded until it ends, so what a library holds stays reachable and every
// report can name its library. This definition takes the place of the C
// library's for every library of the process.
extern "C" int dlclose(void *)
{
    return 0;
}

// With no session bus named, the D-Bus library that Qt's platform plugin
// loads starts one itself: its connection thread forks, and the child takes
// the allocator's locks before it runs dbus-launch. This allocator is not
// made ready for a fork, so a lock another thread held at that moment stays
// taken in the child, which spins for ever while the program waits for its
// answer and never shows a window (on a busy machine, now and then). A
// sanitized program therefore reaches only a bus it is given; without one,
// the connection fails at once (/dev/null is no socket).
namespace {
[[maybe_unused]] const bool sessionBusNeverStarted = [] {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", 0);
    return true;
}();
} // namespace
#endif
