// Keystroke-to-pixels prober for scripts/typing-trace: sends each letter with
// XTest (press and release, one flush) and polls the window's pixels with
// XShmGetImage until they change, like the shared typelat tool, and prints one
// line per key with CLOCK_MONOTONIC times in ms, so the key lines up with a
// kernel trace recorded with the same clock:
//   KEY <n> t0=<sent> first=<first poll answered> end=<change seen> polls=<n> lat=<ms> key=<name>
// usage: typing-trace-keys WINDOW_ID [count=30] [gap_ms=150]
// With KEYS set to keysym names apart by commas (e.g. "a,space,Return,Tab,Left")
// it sends those in turn instead of the letters a to z, to compare kinds of key.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: typing-trace-keys WINDOW_ID [count] [gap_ms]\n");
        return 2;
    }
    const Window window = strtoul(argv[1], 0, 0);
    const int count = argc > 2 ? atoi(argv[2]) : 30;
    const int gap = argc > 3 ? atoi(argv[3]) : 150;
    Display *display = XOpenDisplay(0);
    if (!display) {
        fprintf(stderr, "typing-trace-keys: no display\n");
        return 2;
    }
    XWindowAttributes attributes, rootAttributes;
    XGetWindowAttributes(display, window, &attributes);
    const Window root = DefaultRootWindow(display);
    XGetWindowAttributes(display, root, &rootAttributes);
    Window child;
    int x = 0, y = 0, width = attributes.width, height = attributes.height;
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    // Only the part of the window on the screen can be read back.
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    if (x + width > rootAttributes.width)
        width = rootAttributes.width - x;
    if (y + height > rootAttributes.height)
        height = rootAttributes.height - y;

    XShmSegmentInfo segment;
    XImage *image = XShmCreateImage(
        display, rootAttributes.visual, rootAttributes.depth, ZPixmap, 0, &segment, width, height);
    const size_t bytes = (size_t)image->bytes_per_line * height;
    segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    segment.shmaddr = image->data = shmat(segment.shmid, 0, 0);
    segment.readOnly = False;
    XShmAttach(display, &segment);
    shmctl(segment.shmid, IPC_RMID, 0);
    unsigned char *before = malloc(bytes);

    // The keys sent in turn: KEYS, or the letters.
    enum { most = 64 };
    char *names[most];
    KeyCode codes[most];
    int kinds = 0;
    static char letters[26][2];
    const char *wanted = getenv("KEYS");
    if (wanted && *wanted) {
        char *list = strdup(wanted);
        for (char *name = strtok(list, ","); name && kinds < most; name = strtok(0, ",")) {
            const KeySym symbol = XStringToKeysym(name);
            if (symbol == NoSymbol || !XKeysymToKeycode(display, symbol)) {
                fprintf(stderr, "typing-trace-keys: no such key: %s\n", name);
                return 2;
            }
            names[kinds] = name;
            codes[kinds++] = XKeysymToKeycode(display, symbol);
        }
    } else {
        for (; kinds < 26; ++kinds) {
            letters[kinds][0] = (char)('a' + kinds);
            names[kinds] = letters[kinds];
            codes[kinds] = XKeysymToKeycode(display, XK_a + kinds);
        }
    }

    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    const struct timespec pause = {gap / 1000, (gap % 1000) * 1000000L};
    nanosleep(&pause, 0);
    for (int key = 0; key < count; ++key) {
        XShmGetImage(display, root, image, x, y, AllPlanes);
        memcpy(before, image->data, bytes);
        const KeyCode code = codes[key % kinds];
        const double sent = now();
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XFlush(display);
        double first = 0, seen = 0;
        int polls = 0;
        while (now() - sent < 1000) {
            XShmGetImage(display, root, image, x, y, AllPlanes);
            ++polls;
            if (first == 0)
                first = now();
            if (memcmp(before, image->data, bytes) != 0) {
                seen = now();
                break;
            }
        }
        if (seen > 0)
            printf("KEY %d t0=%.4f first=%.4f end=%.4f polls=%d lat=%.3f key=%s\n", key, sent, first,
                seen, polls, seen - sent, names[key % kinds]);
        else
            printf("KEY %d t0=%.4f no change seen key=%s\n", key, sent, names[key % kinds]);
        fflush(stdout);
        nanosleep(&pause, 0);
    }
    return 0;
}
