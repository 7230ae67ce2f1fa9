#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "host/base/tbBase.h"
#include "host/render/tdImage.h"

class tdDrawContext;
class tdGLContext;
class tdTexture;

// A drawing surface with its own OpenGL compatibility context: headless by
// default (an EGL pbuffer on Mesa's surfaceless platform), so that everything
// runs on a machine with no display and no GPU. A window may instead be an
// X11 window on the display DISPLAY names (chosen before open()); it then
// shows each frame at swapBuffers and reports keys and the window manager's
// close button as events.
class tdWindow : public tbBase {
public:
    // What a window draws into: a pbuffer (headless) or an X11 window.
    enum Surface { SURFACE_HEADLESS = 0, SURFACE_X11 = 1 };

    // Keys an X11 window reports. Printable keys are their character as
    // typed without Shift ('l', 't', '1'); the others have codes of their own.
    enum Key {
        KEY_NONE = 0,
        KEY_ESCAPE = 27,
        KEY_LEFT = 0x100,
        KEY_RIGHT,
        KEY_UP,
        KEY_DOWN,
        KEY_PAGE_UP,
        KEY_PAGE_DOWN
    };

    // Something that happened to an X11 window, in the order it happened.
    struct Event {
        enum Type {
            TYPE_KEY = 1,      // a key was pressed: key, shift
            TYPE_CLOSE = 2,    // the window manager asks the window to close
            TYPE_SHOWN = 3,    // the window is mapped on the screen
            TYPE_RESIZED = 4,  // the window has a new size: width, height (already taken)
        };
        Type type = TYPE_KEY;
        int key = KEY_NONE;
        bool shift = false;
        int width = 0;
        int height = 0;
    };

    tdWindow();

    // Longest edge of a window in pixels (as lobeview's --size): the frame
    // buffer of an 8192 x 8192 window and its image read back take about 700 MB.
    static constexpr int MAX_EDGE = 8192;

    // Sets the size in pixels, 1 to MAX_EDGE each (other sizes are refused
    // with a warning); takes effect at open() (or reopens when open).
    void setSize(int width, int height);
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    // The pipe (tdGLContext) the window's context is made on, before open():
    // 0 (the default) the process's display, whose contexts share every
    // object; 1 the second one (where the platform offers none, pipe 0);
    // PIPE_SPREAD the pipe with the fewest open windows, so that windows
    // drawn at once by threads of their own rasterise at once (lobeview's
    // windows, pipelined). getPipe gives the open window's pipe.
    static constexpr int PIPE_SPREAD = -1;
    void setPipe(int pipe) { m_pipe = pipe; }
    int getPipe() const;
    // Samples per pixel for multisampling (0 or 1: none); before open().
    void setSamples(int samples) { m_samples = samples; }
    int getSamples() const { return m_samples; }
    // Samples per pixel the open window draws (0 without multisampling or
    // before open(); at most the driver's most).
    int getDrawnSamples() const;

    // The surface kind; before open() (an open window keeps its own).
    void setSurface(Surface surface) { m_surface = surface; }
    Surface getSurface() const { return m_surface; }
    // Makes ready what windows of that surface kind need: the process's EGL
    // display (for SURFACE_X11 a connection to the X server DISPLAY names).
    // False with the reason in error when there is none, or when the process
    // already draws on a display that cannot have such windows (an X11
    // window cannot share objects with headless contexts made before it).
    // open() does the same; calling this first lets an application say why
    // before anything is made. Application thread.
    static bool prepareSurface(Surface surface, std::string& error);

    // The title an X11 window shows (default: the window's name when it
    // opens). Application thread.
    void setTitle(const char* title);
    const std::string& getTitle() const { return m_title; }
    // The X11 window's id (0 when headless or not open), for tools.
    unsigned long getNativeWindow() const;
    // Moves the events that reached the window since the last call into
    // events (appended); nothing for a headless window. A new size reported
    // by the window system is the window's before its event is handed out
    // (its context takes it where it is next made current). Application
    // thread.
    void pollEvents(std::vector<Event>& events);

    // Makes the context and surface; returns 1 or -32767 with a message.
    int open();
    bool isOpen() const { return m_glContext != nullptr; }
    void close();
    // Makes the window's context current on the calling thread (a context is
    // current on one thread at a time: false while another thread has it).
    bool makeCurrent();
    // Leaves the calling thread without the window's context, if it had it,
    // so that another thread can make it current.
    void releaseCurrent();
    // Finishes drawing of a frame: glFinish for a pbuffer; an X11 window
    // shows it (eglSwapBuffers). The window's context must be current.
    void swapBuffers();

    // The window's pixel extent: x0, x1, y0, y1 (0, width, 0, height).
    void getCoordinates(int* x0, int* x1, int* y0, int* y1) const;
    // The draw context of the window's OpenGL context (null before open()).
    tdDrawContext* getDrawContext() const { return m_drawContext; }

    // Reads the frame buffer back into an RGB image, top row first. False
    // (with a warning when memory ran out) when the window is not open.
    bool readPixels(tdImage& image);
    // Reads a texture's image back from the window's context (the one it
    // was drawn in), top row first like readPixels: RGB for an RGB texture,
    // RGBA for RGBA, grey for luminance, at the size OpenGL holds. False,
    // with the image emptied, when the window is not open, the texture has
    // no OpenGL object yet, or memory runs out (with a warning). Between
    // frames on the application thread; the context's texture binding is
    // left as it was.
    bool readTexture(const tdTexture* texture, tdImage& image);

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

protected:
    ~tdWindow() override;

private:
    // Read by draw threads for the window's extent.
    std::atomic<int> m_width{640};
    std::atomic<int> m_height{480};
    int m_samples = 0;
    int m_pipe = 0;
    Surface m_surface = SURFACE_HEADLESS;
    std::string m_title;
    bool m_titleSet = false;
    tdGLContext* m_glContext = nullptr;
    tdDrawContext* m_drawContext = nullptr;
};
