#pragma once

// A test's own connection to an X server: it reads what the server shows
// and sends what a user or a window manager would. Include it after every
// other header: Xlib's macros (None, Bool, Status) break gtest's.

#include <string>

#include "host/render/tdImage.h"
#include "support/GLTestFixture.h"

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on

class XClient {
public:
    explicit XClient(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}
    ~XClient() {
        if (m_display) XCloseDisplay(m_display);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    Display* display() const { return m_display; }

    // The pixel the server shows at (x, y) of the window, from the top left;
    // (-1, -1, -1) when it cannot be read.
    GLPixel pixel(unsigned long window, int x, int y) {
        XImage* image = XGetImage(m_display, Window(window), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return GLPixel{-1, -1, -1};
        const GLPixel p = decode(image, XGetPixel(image, 0, 0));
        XDestroyImage(image);
        return p;
    }
    // What the server shows of the whole window, RGB, top row first (empty
    // when it cannot be read).
    tdImage image(unsigned long window) {
        tdImage result;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, Window(window), &attributes)) return result;
        XImage* image = XGetImage(m_display, Window(window), 0, 0, unsigned(attributes.width),
                                  unsigned(attributes.height), AllPlanes, ZPixmap);
        if (!image) return result;
        result.width = attributes.width;
        result.height = attributes.height;
        result.channels = 3;
        result.pixels.resize(std::size_t(result.width) * std::size_t(result.height) * 3);
        for (int y = 0; y < result.height; ++y)
            for (int x = 0; x < result.width; ++x) {
                const GLPixel p = decode(image, XGetPixel(image, x, y));
                unsigned char* out = result.row(y) + std::size_t(x) * 3;
                out[0] = (unsigned char)p.r;
                out[1] = (unsigned char)p.g;
                out[2] = (unsigned char)p.b;
            }
        XDestroyImage(image);
        return result;
    }
    void pressKey(unsigned long window, KeySym symbol, bool shift) {
        XEvent event{};
        event.xkey.type = KeyPress;
        event.xkey.display = m_display;
        event.xkey.window = Window(window);
        event.xkey.root = DefaultRootWindow(m_display);
        event.xkey.same_screen = True;
        event.xkey.keycode = XKeysymToKeycode(m_display, symbol);
        event.xkey.state = shift ? ShiftMask : 0;
        XSendEvent(m_display, Window(window), True, KeyPressMask, &event);
        XFlush(m_display);
    }
    // What a window manager sends when its close button is pressed.
    void askToClose(unsigned long window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = Window(window);
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        XSendEvent(m_display, Window(window), False, NoEventMask, &event);
        XFlush(m_display);
    }
    std::string title(unsigned long window) {
        char* name = nullptr;
        std::string text;
        if (XFetchName(m_display, Window(window), &name) && name) text = name;
        if (name) XFree(name);
        return text;
    }

private:
    static GLPixel decode(const XImage* image, unsigned long value) {
        return GLPixel{channel(value, image->red_mask), channel(value, image->green_mask),
                       channel(value, image->blue_mask)};
    }
    static int channel(unsigned long value, unsigned long mask) {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1u)) ++shift;
        const unsigned long bits = mask >> shift;
        return int(((value & mask) >> shift) * 255u / bits);
    }
    Display* m_display;
};
