/* Finds a top-level window by its title and waits for it, or asks it to close as the close
 * box does (WM_DELETE_WINDOW), for the smoke test of the real program. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static Window find(Display* display, Window window, const char* title)
{
    char* name = NULL;
    if (XFetchName(display, window, &name) && name) {
        int same = strcmp(name, title) == 0;
        XFree(name);
        if (same) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
                return window;
        }
    }
    Window root, parent, *children = NULL;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) found = find(display, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: x11_window wait|close|geometry TITLE [TIMEOUT_MS]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) return 2;
    long timeout = argc > 3 ? atol(argv[3]) : 10000;
    Window window = 0;
    for (long waited = 0; !(window = find(display, DefaultRootWindow(display), argv[2])); waited += 50) {
        if (waited >= timeout) {
            XCloseDisplay(display);
            return 1;
        }
        struct timespec pause = {0, 50 * 1000000L};
        nanosleep(&pause, NULL);
    }
    if (strcmp(argv[1], "close") == 0) {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    } else if (strcmp(argv[1], "geometry") == 0) {
        XWindowAttributes a;
        XGetWindowAttributes(display, window, &a);
        printf("%d %d\n", a.width, a.height);
    }
    printf("%lu\n", (unsigned long)window);
    XCloseDisplay(display);
    return 0;
}
