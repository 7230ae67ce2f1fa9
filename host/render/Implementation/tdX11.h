#pragma once

// The render layer's X11 windows. Xlib is loaded at run time (libX11.so.6)
// when the first X11 window is asked for, so that a headless host neither
// links nor loads it. One connection per process, opened with
// XInitThreads first (a draw thread presents while the application thread
// reads events) and kept until the process ends, like the EGL display made
// on it. Every function is safe to call from any thread; events are read on
// the application thread.

#include <string>
#include <vector>

#include "host/render/tdWindow.h"

namespace tdX11 {

// Opens the connection to the X server DISPLAY names, once. Returns the
// Xlib Display, or null with the reason in error (libX11 missing, DISPLAY
// unset, no server there); a failed attempt is tried again on the next call.
void* openDisplay(std::string& error);
// The open connection, or null.
void* getDisplay();

// Makes and maps a top-level window of that visual (0: the screen's
// default) and size, with the title, the window manager's close button
// delivered as an event (WM_DELETE_WINDOW) and keys and size changes
// selected. Returns the window's id, or 0 with the reason in error.
unsigned long createWindow(unsigned long visualId, int width, int height, const char* title, std::string& error);
// Destroys a window made by createWindow and forgets its events.
void destroyWindow(unsigned long window);
void setTitle(unsigned long window, const char* title);
void resizeWindow(unsigned long window, int width, int height);
// Reads every event the server has sent, keeps each with its window, and
// appends the ones of this window to events.
void takeEvents(unsigned long window, std::vector<tdWindow::Event>& events);

}  // namespace tdX11
