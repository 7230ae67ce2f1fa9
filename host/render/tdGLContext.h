#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// An OpenGL compatibility context with its drawing surface, made through
// EGL: a pbuffer of the window's size (headless: needs no display and no
// GPU) or an X11 window, RGBA8 with a 24-bit depth buffer. Every context
// shares its objects (textures, buffers) with one hidden root context that
// lives as long as the process, so that an object made in one window can be
// bound in any other. Not copyable; used by tdWindow.
//
// The process draws through one EGL display, made for the first context:
// Mesa's surfaceless platform when that context is a pbuffer, the X11
// platform (on a connection to the X server DISPLAY names) when it is an X11
// window. Pbuffers made later on an X11 display are pbuffers of that display;
// an X11 window asked for once the display is surfaceless is refused, since
// its context could share nothing with the others.
//
// Pipes: a pbuffer context may be made on a second EGL display, pipe 1 (the
// first EGL device on the device platform, where the platform offers one:
// getNumPipes), with a share group of its own; the process's display is
// pipe 0, and X11 windows are always on it. Objects are never shared across
// pipes (the host's textures and arrays keep one name per pipe). A pipe is
// one software renderer: Mesa's llvmpipe rasterises the draws of all
// contexts of one display one at a time, so windows drawn at once by their
// own threads go faster on pipes of their own.
//
// An X11 window draws into a framebuffer object of its own as well (one
// sample unless more are asked for), shown by a copy into the window's back
// buffer and eglSwapBuffers at present(): the frame stays readable after it
// is shown, where EGL leaves a swapped back buffer undefined.
//
// Multisampling: Mesa's surfaceless pbuffers rasterise one sample per pixel
// whatever their configuration says, so a context asked for several samples
// draws into a framebuffer object of its own instead (multisampled colour and
// depth renderbuffers), bound as soon as the context is current; the pbuffer
// receives the resolved image at resolve(), which swapping and read-back do.
// Code that copies from the frame buffer (glCopyTexSubImage2D) brackets the
// copy with beginFramebufferRead / endFramebufferRead, which resolve the
// block first: a multisampled buffer cannot be copied from directly.
class tdGLContext {
public:
    enum Surface { SURFACE_PBUFFER = 0, SURFACE_X11_WINDOW = 1 };
    enum Platform { PLATFORM_NONE = 0, PLATFORM_SURFACELESS = 1, PLATFORM_X11 = 2 };

    // Makes the process's EGL display fit for contexts of that surface kind,
    // or checks that the display made before is. False with the reason in
    // error. A surfaceless display that cannot be made is not tried again;
    // an X11 display is tried again on the next call. Any thread.
    static bool prepare(Surface surface, std::string& error);
    // The platform of the process's EGL display (none before the first context).
    static Platform getPlatform();

    // Makes a context and a width x height pbuffer with the given samples per
    // pixel (0 or 1: none). Samples beyond the driver's most are drawn with
    // its most, and a window holds at most MAX_SAMPLES_IN_ALL samples (fewer
    // per pixel are drawn, down to one), each with a host warning. Returns
    // null with the reason in error.
    static tdGLContext* create(int width, int height, int samples, std::string& error) {
        return create(width, height, samples, SURFACE_PBUFFER, nullptr, error);
    }
    // The same with the surface kind: for an X11 window, a mapped top-level
    // window of that size and title; and the pipe of a pbuffer (one the
    // platform does not offer, and an X11 window's, is pipe 0).
    static tdGLContext* create(int width, int height, int samples, Surface surface, const char* title,
                               std::string& error, int pipe = 0);
    // Pipes a context can be made on (1 or 2; asking opens the second
    // display), and their most.
    static constexpr int MAX_PIPES = 2;
    static int getNumPipes();
    // The pipe of the context current on the calling thread; -1 without one.
    static int getCurrentPipe();
    int getPipe() const { return m_pipe; }
    // The lock a thread holds while it calls OpenGL in a context of the
    // pipe: one thread at a time works in a pipe's contexts. llvmpipe is not
    // safe otherwise: a flush of a texture in one context walks the queued
    // scenes of every context of the display, while the threads of those
    // contexts are filling them. Making and destroying contexts, leaving
    // one, reading pixels back and the frame loop's draw of a window take
    // it; the pipe's renderer rasterises one context at a time in any case.
    // Recursive, so that a call made under it may take it again. An
    // application that calls OpenGL itself in a context of a pipe the frame
    // loop draws on from threads holds it too.
    static std::recursive_mutex& getPipeLock(int pipe);
    // Takes the pipe's lock, after leaving a context of another pipe that is
    // current on the calling thread: a thread never waits for one pipe's
    // lock while it holds another's.
    static std::unique_lock<std::recursive_mutex> lockPipe(int pipe);
    static constexpr long long MAX_SAMPLES_IN_ALL = 8192LL * 8192LL;
    ~tdGLContext();
    tdGLContext(const tdGLContext&) = delete;
    tdGLContext& operator=(const tdGLContext&) = delete;

    // Makes this context current on the calling thread with its surface (and
    // its multisampled framebuffer bound, made on the first call).
    bool makeCurrent();
    // Leaves the calling thread with no current context.
    static void releaseCurrent();
    // The context current on the calling thread, if it is one of ours.
    static tdGLContext* getCurrent();
    bool isCurrent() const { return getCurrent() == this; }

    // Replaces the pbuffer by one of the new size, or resizes the X11
    // window (the context and all its state stay). The context is current
    // afterwards.
    bool resize(int width, int height, std::string& error);
    // Takes the size the window system gave an X11 window as the context's
    // (the surface follows the window by itself): at once when the context
    // is current on the calling thread, else the next time it is made
    // current (on whichever thread draws it). Any thread.
    bool followWindowSize(int width, int height);
    Surface getSurface() const { return m_surfaceKind; }
    // The X11 window's id (0 for a pbuffer).
    unsigned long getNativeWindow() const { return m_nativeWindow; }
    // Finishes the frame: resolves it, then glFinish for a pbuffer or shows
    // it in the X11 window. The context must be current.
    void present();
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    // Samples per pixel drawn (0 without multisampling; known once the
    // context has been current).
    int getSamples() const { return m_samples; }
    // The framebuffer object drawn into: multisampled, or an X11 window's
    // (0 when the frame is drawn straight into the surface).
    unsigned int getDrawFramebuffer() const { return m_drawFramebuffer; }

    // Resolves the framebuffer object's image (or a block of it: x, y,
    // width, height in pixels from the lower left) into the surface. Nothing
    // to do without one. The context must be current.
    void resolve();
    void resolve(int x, int y, int width, int height);
    // Before a copy from the frame buffer: resolves the block and makes the
    // surface the read framebuffer; endFramebufferRead makes the framebuffer
    // object the read framebuffer again. No-ops without one.
    void beginFramebufferRead(int x, int y, int width, int height);
    void endFramebufferRead();

private:
    tdGLContext() = default;
    // Makes (or remakes at the current size) the multisampled framebuffer
    // (an X11 window's framebuffer of one sample when one is drawn); the
    // context must be current. False when the frame is drawn straight into
    // the surface: one sample for a pbuffer, or the driver refuses the
    // framebuffer (with a message), or the window is too large for two
    // samples.
    bool makeFramebuffer();
    bool wantsFramebuffer() const {
        return !m_framebufferRefused && (m_requestedSamples > 1 || m_surfaceKind == SURFACE_X11_WINDOW);
    }
    void adoptSize(int width, int height);
    void deleteFramebuffer();

    void* m_config = nullptr;
    void* m_surface = nullptr;
    void* m_context = nullptr;
    Surface m_surfaceKind = SURFACE_PBUFFER;
    unsigned long m_nativeWindow = 0;
    bool m_swapIntervalSet = false;
    bool m_resizedSincePresent = false;
    // A size the window system gave, not taken yet: width in the high 32
    // bits, height in the low ones; 0 when none.
    std::atomic<std::uint64_t> m_pendingSize{0};
    void takePendingSize();
    // The framebuffer that holds the resolved frame (0: the surface).
    unsigned int resolvedFramebuffer() const;
    // An X11 window's resolved frame into its back buffer, before a swap.
    void copyToSurface();
    unsigned int m_resolveFramebuffer = 0;
    unsigned int m_resolveColorBuffer = 0;
    int m_width = 0;
    int m_height = 0;
    int m_samples = 0;
    int m_requestedSamples = 0;
    bool m_framebufferTried = false;
    bool m_framebufferRefused = false;
    unsigned int m_drawFramebuffer = 0;
    unsigned int m_colorBuffer = 0;
    unsigned int m_depthBuffer = 0;
    int m_pipe = 0;
};
