/* The real program's windows as an X client sees them, for the smoke tests:
 *   wait TITLE [MS]       waits for a viewable top-level window with this title, prints its id
 *   close TITLE [MS]      asks it to close as the close box does (WM_DELETE_WINDOW), prints its id
 *   geometry TITLE [MS]   prints its size, then its id
 *   frame TITLE [MS]      prints its size and the frame the window manager reports around it
 *                         (_NET_FRAME_EXTENTS): "width height left right top bottom", zeros
 *                         without a frame
 *   caption TITLE [MS]    makes it the active window and prints the width its frame's title bar
 *                         draws of its caption (openbox's frame)
 *   whole-caption TITLE   the same for a window of this title made wide enough for any caption
 *   wm [MS]               waits until a window manager runs (_NET_SUPPORTING_WM_CHECK) and
 *                         answers requests
 * Exit code 1 when the wait ends without the window, 2 on a usage or display error. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Windows come and go while the tree is walked (dialogs, menus, a window manager's frames): a
 * request about one that has just gone fails, and that window is then simply not found. Xlib's
 * own handler would end the program instead. */
static int ignore_error(Display* display, XErrorEvent* error)
{
    (void)display;
    (void)error;
    return 0;
}

static void pause_briefly(void)
{
    struct timespec pause = {0, 50 * 1000000L};
    nanosleep(&pause, NULL);
}

/* Sends a client message about `window` to `target`: to the root for a window manager's
 * requests (EWMH), to the window itself for its protocols (ICCCM). */
static void send_message(Display* display, Window target, Window window, const char* type, long first, long second)
{
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    long mask = target == window ? NoEventMask : SubstructureRedirectMask | SubstructureNotifyMask;
    XSendEvent(display, target, False, mask, &event);
    XFlush(display);
}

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

static Window wait_for(Display* display, const char* title, long timeout)
{
    Window window = 0;
    for (long waited = 0; !(window = find(display, DefaultRootWindow(display), title)); waited += 50) {
        if (waited >= timeout) return 0;
        pause_briefly();
    }
    return window;
}

/* The window property's first `count` 32-bit values; 0 when it has fewer. */
static int read_cardinals(Display* display, Window window, const char* property, Atom type, long* values, long count)
{
    Atom actual;
    int format;
    unsigned long items, after;
    unsigned char* data = NULL;
    int found = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, count, False, type, &actual,
                           &format, &items, &after, &data) == Success &&
        data && actual == type && format == 32 && items >= (unsigned long)count) {
        for (long i = 0; i < count; ++i) values[i] = ((long*)data)[i];
        found = 1;
    }
    if (data) XFree(data);
    return found;
}

/* A window manager runs once the root names a check window that names itself (EWMH); it sets
 * this up after it has taken over the root, so windows mapped from then on are managed. */
static int wm_runs(Display* display)
{
    long check = 0, self = 0;
    return read_cardinals(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &check, 1) &&
           read_cardinals(display, (Window)check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &self, 1) && self == check;
}

/* Asks the window manager for a window's frame extents until it answers, at most `timeout` ms:
 * it answers only from its event loop, after everything it was sent or shown before, its
 * drawing included. While it is still starting it may drop a request (and a window mapped
 * then stays unmanaged), so the question is asked again. */
static int wm_settle(Display* display, long timeout)
{
    Window root = DefaultRootWindow(display);
    Window probe = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    long extents[4];
    int answered = 0;
    for (long waited = 0; !answered && waited <= timeout; waited += 50) {
        if (waited % 500 == 0) send_message(display, root, probe, "_NET_REQUEST_FRAME_EXTENTS", 0, 0);
        pause_briefly();
        answered = read_cardinals(display, probe, "_NET_FRAME_EXTENTS", XA_CARDINAL, extents, 4);
    }
    XDestroyWindow(display, probe);
    XSync(display, False);
    return answered;
}

/* Makes the window the active one, as a pager would, and waits until the window manager has
 * drawn it so: a frame shows its caption differently when active. */
static int activate(Display* display, Window window)
{
    Window root = DefaultRootWindow(display);
    send_message(display, root, window, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
    long active = 0;
    for (long waited = 0; waited < 10000; waited += 50) {
        if (read_cardinals(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW, &active, 1) && (Window)active == window)
            return wm_settle(display, 10000);
        pause_briefly();
    }
    return 0;
}

/* The caption's place in openbox's frame: the frame is the client's ancestor below the root;
 * its title bar is the child holding the most windows (caption, icon, buttons, edges), and the
 * caption is the widest of those lower than the bar but more than an edge. 0 when unframed. */
static Window find_label(Display* display, Window client)
{
    Window frame = client, root, parent, *children = NULL;
    unsigned int count = 0;
    for (;;) {
        if (!XQueryTree(display, frame, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root) break;
        frame = parent;
    }
    if (frame == client || !XQueryTree(display, frame, &root, &parent, &children, &count)) return 0;
    Window title = 0;
    unsigned int most = 0;
    for (unsigned int i = 0; i < count; ++i) {
        Window* inner = NULL;
        unsigned int n = 0;
        if (XQueryTree(display, children[i], &root, &parent, &inner, &n)) {
            if (n > most) {
                most = n;
                title = children[i];
            }
            if (inner) XFree(inner);
        }
    }
    if (children) XFree(children);
    XWindowAttributes bar;
    if (!title || !XGetWindowAttributes(display, title, &bar) ||
        !XQueryTree(display, title, &root, &parent, &children, &count))
        return 0;
    Window label = 0;
    int widest = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) && a.height > 3 && a.height < bar.height && a.width > widest) {
            widest = a.width;
            label = children[i];
        }
    }
    if (children) XFree(children);
    return label;
}

/* The width of what the window's title bar draws of its caption, as shown when the window is
 * active: the columns of the caption's place whose pixels differ from its blank left edge. A
 * caption cut to fit is drawn narrower than the whole one. -1 when there is no frame. */
static int drawn_caption_width(Display* display, Window client)
{
    Window label;
    XWindowAttributes a;
    if (!activate(display, client) || !(label = find_label(display, client)) ||
        !XGetWindowAttributes(display, label, &a))
        return -1;
    XImage* image = XGetImage(display, label, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!image) return -1;
    int first = -1, last = -1;
    for (int x = 1; x < a.width; ++x) {
        for (int y = 0; y < a.height; ++y) {
            if (XGetPixel(image, x, y) != XGetPixel(image, 0, y)) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    }
    XDestroyImage(image);
    return first < 0 ? 0 : last - first + 1;
}

/* The same for a window of this title made wide enough to show any caption whole. */
static int whole_caption_width(Display* display, const char* title)
{
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 40, 0, 0, 0);
    XTextProperty name;
    char* list[] = {(char*)title};
    if (Xutf8TextListToTextProperty(display, list, 1, XUTF8StringStyle, &name) == Success) {
        XSetWMName(display, window, &name);
        XFree(name.value);
    }
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace, (const unsigned char*)title,
                    (int)strlen(title));
    XMapWindow(display, window);
    XSync(display, False);
    int width = -1;
    long extents[4];
    for (long waited = 0; waited < 10000; waited += 50) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable &&
            read_cardinals(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, extents, 4)) {
            width = drawn_caption_width(display, window);
            break;
        }
        pause_briefly();
    }
    XDestroyWindow(display, window);
    XSync(display, False);
    return width;
}

int main(int argc, char** argv)
{
    const char* usage = "usage: x11_window wait|close|geometry|frame|caption TITLE [TIMEOUT_MS] | whole-caption TITLE | wm [TIMEOUT_MS]\n";
    if (argc < 2 || (strcmp(argv[1], "wm") != 0 && argc < 3)) {
        fputs(usage, stderr);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) return 2;
    XSetErrorHandler(ignore_error);
    int status = 0;
    if (strcmp(argv[1], "wm") == 0) {
        long timeout = argc > 2 ? atol(argv[2]) : 10000;
        long waited = 0;
        for (; !wm_runs(display) && waited < timeout; waited += 50) pause_briefly();
        status = wm_runs(display) && wm_settle(display, timeout - waited) ? 0 : 1;
    } else if (strcmp(argv[1], "whole-caption") == 0) {
        int width = whole_caption_width(display, argv[2]);
        printf("%d\n", width);
        status = width > 0 ? 0 : 1;
    } else {
        long timeout = argc > 3 ? atol(argv[3]) : 10000;
        Window window = wait_for(display, argv[2], timeout);
        if (!window) {
            status = 1;
        } else if (strcmp(argv[1], "close") == 0) {
            send_message(display, window, window, "WM_PROTOCOLS", (long)XInternAtom(display, "WM_DELETE_WINDOW", False),
                         CurrentTime);
        } else if (strcmp(argv[1], "geometry") == 0 || strcmp(argv[1], "frame") == 0) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display, window, &a)) {
                status = 1;
            } else {
                printf("%d %d", a.width, a.height);
                if (strcmp(argv[1], "frame") == 0) {
                    long extents[4] = {0, 0, 0, 0};
                    read_cardinals(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, extents, 4);
                    printf(" %ld %ld %ld %ld", extents[0], extents[1], extents[2], extents[3]);
                }
                printf("\n");
            }
        } else if (strcmp(argv[1], "caption") == 0) {
            int width = drawn_caption_width(display, window);
            printf("%d\n", width);
            if (width < 0) status = 1;
        } else if (strcmp(argv[1], "wait") != 0) {
            fputs(usage, stderr);
            status = 2;
        }
        if (status == 0 && strcmp(argv[1], "caption") != 0 && strcmp(argv[1], "frame") != 0)
            printf("%lu\n", (unsigned long)window);
    }
    XCloseDisplay(display);
    return status;
}
