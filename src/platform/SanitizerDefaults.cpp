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
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\nleak:libcrypto.so\n"
           "leak:libdbus-1.so\n";
}
#endif
