#pragma once

#include <string>

// An OpenGL compatibility context with its drawing surface, made through EGL
// on Mesa's surfaceless platform: a pbuffer of the window's size, RGBA8 with
// a 24-bit depth buffer. Needs no display and no GPU. Not copyable; used by
// tdWindow.
//
// Pipes: a context is made on one of the platform's EGL displays, its pipe
// (pipe 0 Mesa's surfaceless platform, pipe 1 the first EGL device where
// the platform offers one: getNumPipes). Every context shares its objects
// (textures, buffers) with its pipe's hidden root context, which lives as
// long as the process, so an object is made once per pipe and used by
// every window on it; objects are never shared across pipes (the host's
// textures and arrays keep one name per pipe). A pipe is one software
// renderer: Mesa's llvmpipe rasterises the draws of all contexts of one
// display one at a time, so windows drawn at once by their own threads go
// faster on pipes of their own.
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
    // Makes a context and a width x height pbuffer with the given samples per
    // pixel (0 or 1: none). Samples beyond the driver's most are drawn with
    // its most, and a window holds at most MAX_SAMPLES_IN_ALL samples (fewer
    // per pixel are drawn, down to one), each with a host warning. Returns
    // null with the reason in error.
    static tdGLContext* create(int width, int height, int samples, std::string& error, int pipe = 0);
    // Pipes a context can be made on (1 or 2), and their most.
    static constexpr int MAX_PIPES = 2;
    static int getNumPipes();
    // The pipe of the context current on the calling thread; -1 without one.
    static int getCurrentPipe();
    int getPipe() const { return m_pipe; }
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

    // Replaces the pbuffer by one of the new size (the context and all its
    // state stay). The context is current afterwards.
    bool resize(int width, int height, std::string& error);
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    // Samples per pixel drawn (0 without multisampling; known once the
    // context has been current).
    int getSamples() const { return m_samples; }
    // The multisampled framebuffer object's name (0 without multisampling).
    unsigned int getDrawFramebuffer() const { return m_drawFramebuffer; }

    // Resolves the multisampled image (or a block of it: x, y, width, height
    // in pixels from the lower left) into the pbuffer. Nothing to do without
    // multisampling. The context must be current.
    void resolve();
    void resolve(int x, int y, int width, int height);
    // Before a copy from the frame buffer: resolves the block and makes the
    // pbuffer the read framebuffer; endFramebufferRead makes the multisampled
    // one the read framebuffer again. No-ops without multisampling.
    void beginFramebufferRead(int x, int y, int width, int height);
    void endFramebufferRead();

private:
    tdGLContext() = default;
    // Makes (or remakes at the current size) the multisampled framebuffer;
    // the context must be current. False when one sample is drawn (straight
    // into the pbuffer): the driver refuses the framebuffer (with a message)
    // or the window is too large for two samples.
    bool makeFramebuffer();
    void deleteFramebuffer();

    void* m_config = nullptr;
    void* m_surface = nullptr;
    void* m_context = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_samples = 0;
    int m_requestedSamples = 0;
    bool m_framebufferTried = false;
    unsigned int m_drawFramebuffer = 0;
    unsigned int m_colorBuffer = 0;
    unsigned int m_depthBuffer = 0;
    int m_pipe = 0;
};
