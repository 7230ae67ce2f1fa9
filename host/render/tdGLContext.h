#pragma once

#include <string>

// An OpenGL compatibility context with its drawing surface, made through EGL
// on Mesa's surfaceless platform: a pbuffer of the window's size, RGBA8 with
// a 24-bit depth buffer and optional multisampling. Needs no display and no
// GPU. Every context shares its objects (textures, buffers) with one hidden
// root context that lives as long as the process, so that an object made in
// one window can be bound in any other. Not copyable; used by tdWindow.
class tdGLContext {
public:
    // Makes a context and a width x height pbuffer with the given samples per
    // pixel (0 or 1: none; when the driver offers no such configuration the
    // context is made without multisampling and a host warning says so).
    // Returns null with the reason in error.
    static tdGLContext* create(int width, int height, int samples, std::string& error);
    ~tdGLContext();
    tdGLContext(const tdGLContext&) = delete;
    tdGLContext& operator=(const tdGLContext&) = delete;

    // Makes this context current on the calling thread with its surface.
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
    // Samples per pixel of the surface (0 without multisampling).
    int getSamples() const { return m_samples; }

private:
    tdGLContext() = default;

    void* m_config = nullptr;
    void* m_surface = nullptr;
    void* m_context = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_samples = 0;
};
