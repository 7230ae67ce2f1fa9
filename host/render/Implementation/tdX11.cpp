#include "host/render/Implementation/tdX11.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "host/base/tbNotify.h"

// Xlib's headers last: they define macros (None, Bool, Status) that no host
// header should see.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

// The Xlib entry points the host uses, looked up in libX11.so.6 once.
struct Xlib {
    decltype(&::XInitThreads) initThreads = nullptr;
    decltype(&::XOpenDisplay) openDisplay = nullptr;
    decltype(&::XDisplayName) displayName = nullptr;
    decltype(&::XDefaultScreen) defaultScreen = nullptr;
    decltype(&::XRootWindow) rootWindow = nullptr;
    decltype(&::XDefaultVisual) defaultVisual = nullptr;
    decltype(&::XDefaultDepth) defaultDepth = nullptr;
    decltype(&::XGetVisualInfo) getVisualInfo = nullptr;
    decltype(&::XFree) free = nullptr;
    decltype(&::XCreateColormap) createColormap = nullptr;
    decltype(&::XFreeColormap) freeColormap = nullptr;
    decltype(&::XCreateWindow) createWindow = nullptr;
    decltype(&::XDestroyWindow) destroyWindow = nullptr;
    decltype(&::XMapWindow) mapWindow = nullptr;
    decltype(&::XStoreName) storeName = nullptr;
    decltype(&::XInternAtom) internAtom = nullptr;
    decltype(&::XSetWMProtocols) setWMProtocols = nullptr;
    decltype(&::XResizeWindow) resizeWindow = nullptr;
    decltype(&::XPending) pending = nullptr;
    decltype(&::XNextEvent) nextEvent = nullptr;
    decltype(&::XLookupKeysym) lookupKeysym = nullptr;
    decltype(&::XFlush) flush = nullptr;
    decltype(&::XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&::XGetErrorText) getErrorText = nullptr;
};

// What the host keeps of a window: its colormap, its size as last reported
// and the events not yet taken.
struct WindowRecord {
    Colormap colormap = 0;
    int width = 0;
    int height = 0;
    std::vector<tdWindow::Event> events;
};

struct Connection {
    std::mutex lock;
    bool loaded = false;
    std::string loadError;
    Xlib x;
    Display* display = nullptr;
    Atom protocols = 0;
    Atom deleteWindow = 0;
    std::map<Window, WindowRecord> windows;
};

Connection& connection() {
    // Never destroyed: the EGL display made on this connection outlives
    // every static destructor.
    static Connection* c = new Connection;
    return *c;
}

template <typename F>
bool lookUp(void* library, const char* name, F& entry, std::string& missing) {
    entry = reinterpret_cast<F>(::dlsym(library, name));
    if (!entry && missing.empty()) missing = name;
    return entry != nullptr;
}

// Loads libX11 and its entry points; the caller holds the lock.
bool loadXlib(Connection& c, std::string& error) {
    if (c.loaded) return true;
    if (!c.loadError.empty()) {
        error = c.loadError;
        return false;
    }
    // Never closed: the EGL display keeps using the library.
    void* library = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        const char* reason = ::dlerror();
        c.loadError = std::string("cannot load libX11.so.6 (") + (reason ? reason : "unknown reason") + ")";
        error = c.loadError;
        return false;
    }
    std::string missing;
    Xlib& x = c.x;
    lookUp(library, "XInitThreads", x.initThreads, missing);
    lookUp(library, "XOpenDisplay", x.openDisplay, missing);
    lookUp(library, "XDisplayName", x.displayName, missing);
    lookUp(library, "XDefaultScreen", x.defaultScreen, missing);
    lookUp(library, "XRootWindow", x.rootWindow, missing);
    lookUp(library, "XDefaultVisual", x.defaultVisual, missing);
    lookUp(library, "XDefaultDepth", x.defaultDepth, missing);
    lookUp(library, "XGetVisualInfo", x.getVisualInfo, missing);
    lookUp(library, "XFree", x.free, missing);
    lookUp(library, "XCreateColormap", x.createColormap, missing);
    lookUp(library, "XFreeColormap", x.freeColormap, missing);
    lookUp(library, "XCreateWindow", x.createWindow, missing);
    lookUp(library, "XDestroyWindow", x.destroyWindow, missing);
    lookUp(library, "XMapWindow", x.mapWindow, missing);
    lookUp(library, "XStoreName", x.storeName, missing);
    lookUp(library, "XInternAtom", x.internAtom, missing);
    lookUp(library, "XSetWMProtocols", x.setWMProtocols, missing);
    lookUp(library, "XResizeWindow", x.resizeWindow, missing);
    lookUp(library, "XPending", x.pending, missing);
    lookUp(library, "XNextEvent", x.nextEvent, missing);
    lookUp(library, "XLookupKeysym", x.lookupKeysym, missing);
    lookUp(library, "XFlush", x.flush, missing);
    lookUp(library, "XSetErrorHandler", x.setErrorHandler, missing);
    lookUp(library, "XGetErrorText", x.getErrorText, missing);
    if (!missing.empty()) {
        c.loadError = "libX11.so.6 has no " + missing;
        error = c.loadError;
        return false;
    }
    c.loaded = true;
    return true;
}

// Xlib's own handler ends the process on any protocol error; a window the
// server refused is a warning here, and the call that caused it fails on its own.
int onXError(Display* display, XErrorEvent* event) {
    char text[160] = "";
    if (Xlib& x = connection().x; x.getErrorText) x.getErrorText(display, event->error_code, text, sizeof text);
    tbNotify::print(tbNotify::LEVEL_WARNING, nullptr, "tdWindow: X error: %s (request %d.%d, resource 0x%lx)", text,
                    int(event->request_code), int(event->minor_code), (unsigned long)event->resourceid);
    return 0;
}

int keyOf(KeySym symbol) {
    switch (symbol) {
        case XK_Escape:
            return tdWindow::KEY_ESCAPE;
        case XK_Left:
        case XK_KP_Left:
            return tdWindow::KEY_LEFT;
        case XK_Right:
        case XK_KP_Right:
            return tdWindow::KEY_RIGHT;
        case XK_Up:
        case XK_KP_Up:
            return tdWindow::KEY_UP;
        case XK_Down:
        case XK_KP_Down:
            return tdWindow::KEY_DOWN;
        case XK_Page_Up:
        case XK_KP_Page_Up:
            return tdWindow::KEY_PAGE_UP;
        case XK_Page_Down:
        case XK_KP_Page_Down:
            return tdWindow::KEY_PAGE_DOWN;
        default:
            break;
    }
    // Latin-1 keysyms of printable characters are the characters themselves;
    // column 0 of the key is its character without Shift.
    if (symbol >= 0x20 && symbol <= 0x7e) return int(symbol);
    return tdWindow::KEY_NONE;
}

// Files one event with its window; the caller holds the lock.
void dispatch(Connection& c, XEvent& event) {
    auto found = c.windows.find(event.xany.window);
    if (found == c.windows.end()) return;
    WindowRecord& record = found->second;
    tdWindow::Event out;
    switch (event.type) {
        case KeyPress: {
            out.type = tdWindow::Event::TYPE_KEY;
            out.key = keyOf(c.x.lookupKeysym(&event.xkey, 0));
            out.shift = (event.xkey.state & ShiftMask) != 0;
            if (out.key == tdWindow::KEY_NONE) return;
            break;
        }
        case ClientMessage:
            if (event.xclient.message_type != c.protocols || event.xclient.format != 32 ||
                Atom(event.xclient.data.l[0]) != c.deleteWindow)
                return;
            out.type = tdWindow::Event::TYPE_CLOSE;
            break;
        case MapNotify:
            out.type = tdWindow::Event::TYPE_SHOWN;
            break;
        case ConfigureNotify:
            // Moves and restacking come as the same event; only a new size counts.
            if (event.xconfigure.width == record.width && event.xconfigure.height == record.height) return;
            record.width = event.xconfigure.width;
            record.height = event.xconfigure.height;
            out.type = tdWindow::Event::TYPE_RESIZED;
            out.width = record.width;
            out.height = record.height;
            break;
        default:
            return;
    }
    record.events.push_back(out);
}

}  // namespace

namespace tdX11 {

void* openDisplay(std::string& error) {
    Connection& c = connection();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.display) return c.display;
    if (!loadXlib(c, error)) return nullptr;
    const char* name = c.x.displayName(nullptr);
    if (!name || !*name) {
        error = "DISPLAY is not set, so there is no X display to open a window on";
        return nullptr;
    }
    // Before any other Xlib call: a draw thread presents frames while the
    // application thread reads events on the same connection.
    c.x.initThreads();
    Display* display = c.x.openDisplay(nullptr);
    if (!display) {
        error = std::string("cannot open the X display '") + name + "' that DISPLAY names (no X server there?)";
        return nullptr;
    }
    c.x.setErrorHandler(&onXError);
    c.protocols = c.x.internAtom(display, "WM_PROTOCOLS", False);
    c.deleteWindow = c.x.internAtom(display, "WM_DELETE_WINDOW", False);
    c.display = display;
    return display;
}

void* getDisplay() {
    Connection& c = connection();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.display;
}

unsigned long createWindow(unsigned long visualId, int width, int height, const char* title, std::string& error) {
    Connection& c = connection();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.display) {
        error = "no X display is open";
        return 0;
    }
    const Xlib& x = c.x;
    Display* display = c.display;
    const int screen = x.defaultScreen(display);
    const Window root = x.rootWindow(display, screen);
    Visual* visual = x.defaultVisual(display, screen);
    int depth = x.defaultDepth(display, screen);
    if (visualId) {
        // The window must have the visual of the EGL configuration it is drawn with.
        XVisualInfo wanted{};
        wanted.visualid = VisualID(visualId);
        int count = 0;
        XVisualInfo* info = x.getVisualInfo(display, VisualIDMask, &wanted, &count);
        if (!info || count < 1) {
            if (info) x.free(info);
            char text[96];
            std::snprintf(text, sizeof text, "the X server has no visual 0x%lx for the EGL configuration", visualId);
            error = text;
            return 0;
        }
        visual = info->visual;
        depth = info->depth;
        x.free(info);
    }
    XSetWindowAttributes attributes{};
    attributes.colormap = x.createColormap(display, root, visual, AllocNone);
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    attributes.event_mask = KeyPressMask | StructureNotifyMask;
    const Window window = x.createWindow(display, root, 0, 0, unsigned(width), unsigned(height), 0, depth, InputOutput,
                                         visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    if (!window) {
        x.freeColormap(display, attributes.colormap);
        error = "the X server refused a window";
        return 0;
    }
    Atom protocols[1] = {c.deleteWindow};
    x.setWMProtocols(display, window, protocols, 1);
    x.storeName(display, window, title ? title : "");
    WindowRecord& record = c.windows[window];
    record.colormap = attributes.colormap;
    record.width = width;
    record.height = height;
    x.mapWindow(display, window);
    x.flush(display);
    return window;
}

void destroyWindow(unsigned long window) {
    Connection& c = connection();
    std::lock_guard<std::mutex> guard(c.lock);
    auto found = c.windows.find(Window(window));
    if (!c.display || found == c.windows.end()) return;
    c.x.destroyWindow(c.display, Window(window));
    c.x.freeColormap(c.display, found->second.colormap);
    c.x.flush(c.display);
    c.windows.erase(found);
}

void setTitle(unsigned long window, const char* title) {
    Connection& c = connection();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.display || !c.windows.count(Window(window))) return;
    c.x.storeName(c.display, Window(window), title ? title : "");
    c.x.flush(c.display);
}

void resizeWindow(unsigned long window, int width, int height) {
    Connection& c = connection();
    std::lock_guard<std::mutex> guard(c.lock);
    auto found = c.windows.find(Window(window));
    if (!c.display || found == c.windows.end()) return;
    // Taken as the size now: the server's confirmation is no news.
    found->second.width = width;
    found->second.height = height;
    c.x.resizeWindow(c.display, Window(window), unsigned(width), unsigned(height));
    c.x.flush(c.display);
}

void takeEvents(unsigned long window, std::vector<tdWindow::Event>& events) {
    Connection& c = connection();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.display) return;
    while (c.x.pending(c.display) > 0) {
        XEvent event;
        c.x.nextEvent(c.display, &event);
        dispatch(c, event);
    }
    auto found = c.windows.find(Window(window));
    if (found == c.windows.end()) return;
    std::vector<tdWindow::Event>& mine = found->second.events;
    events.insert(events.end(), mine.begin(), mine.end());
    mine.clear();
}

}  // namespace tdX11
