#include "host/render/tdGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "host/base/tbNotify.h"
#include "host/render/Implementation/tdGL.h"
#include "host/render/Implementation/tdX11.h"

namespace {

// The process's EGL display and the hidden root context every context
// shares its objects with. Made for the first context that asks (under the
// lock) and kept until the process ends: terminating the display while
// textures of the share group may still be released would leave their names
// dangling. Written once, before any context exists; read without the lock
// afterwards.
struct DisplayState {
    std::mutex lock;
    tdGLContext::Platform platform = tdGLContext::PLATFORM_NONE;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext rootContext = EGL_NO_CONTEXT;
    EGLConfig config = nullptr;
    // A surfaceless display that could not be made is not tried again.
    bool surfacelessTried = false;
    std::string surfacelessError;
};

DisplayState& displayState() {
    static DisplayState* state = new DisplayState;
    return *state;
}

// The second pipe's display: the first EGL device on the device platform
// (Mesa's software device), for pbuffers; made on first use, kept until the
// process ends like the first.
struct SecondPipe {
    DisplayState state;
    std::once_flag once;
    std::string error;
};
SecondPipe& secondPipe();

// The display of a pipe (0: the process's display, 1: the second pipe's).
DisplayState& displayState(int pipe) { return pipe == 1 ? secondPipe().state : displayState(); }

thread_local tdGLContext* t_current = nullptr;

const char* eglErrorName(EGLint code) {
    switch (code) {
        case EGL_SUCCESS:
            return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED:
            return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS:
            return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC:
            return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE:
            return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG:
            return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT:
            return "EGL_BAD_CONTEXT";
        case EGL_BAD_CURRENT_SURFACE:
            return "EGL_BAD_CURRENT_SURFACE";
        case EGL_BAD_DISPLAY:
            return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH:
            return "EGL_BAD_MATCH";
        case EGL_BAD_NATIVE_PIXMAP:
            return "EGL_BAD_NATIVE_PIXMAP";
        case EGL_BAD_NATIVE_WINDOW:
            return "EGL_BAD_NATIVE_WINDOW";
        case EGL_BAD_PARAMETER:
            return "EGL_BAD_PARAMETER";
        case EGL_BAD_SURFACE:
            return "EGL_BAD_SURFACE";
        case EGL_CONTEXT_LOST:
            return "EGL_CONTEXT_LOST";
        default:
            return "unknown EGL error";
    }
}

std::string eglFailure(const char* what) {
    char text[160];
    EGLint code = eglGetError();
    std::snprintf(text, sizeof(text), "%s failed (%s, 0x%04x)", what, eglErrorName(code), unsigned(code));
    return text;
}

// Chooses an RGBA8 + depth 24 pbuffer configuration for desktop OpenGL,
// one sample per pixel (multisampling goes through a framebuffer object);
// on an X11 display one that has windows as well, so that every context of
// the display shares one configuration. Returns null when none fits.
EGLConfig chooseConfig(EGLDisplay display, bool windows) {
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 windows ? EGL_PBUFFER_BIT | EGL_WINDOW_BIT : EGL_PBUFFER_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_ALPHA_SIZE,
                                 8,
                                 EGL_DEPTH_SIZE,
                                 24,
                                 EGL_SAMPLE_BUFFERS,
                                 0,
                                 EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return nullptr;
    return config;
}

EGLContext makeContext(EGLDisplay display, EGLConfig config, EGLContext share) {
    // A compatibility profile: the module draws in immediate mode and uses
    // the fixed-function pipeline (lights, texture environment, texgen, fog).
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    return eglCreateContext(display, config, share, attributes);
}

// Initialises a display of one platform and makes its root context. The
// caller holds the state's lock.
bool initializeDisplay(DisplayState& state, tdGLContext::Platform platform, void* nativeDisplay, std::string& error) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        error = "EGL has no eglGetPlatformDisplayEXT (EGL_EXT_platform_base missing)";
        return false;
    }
    const bool x11 = platform == tdGLContext::PLATFORM_X11;
    EGLDisplay display = getPlatformDisplay(x11 ? EGL_PLATFORM_X11_EXT : EGL_PLATFORM_SURFACELESS_MESA,
                                            x11 ? nativeDisplay : EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        error = eglFailure(x11 ? "eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_EXT)"
                               : "eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        error = eglFailure("eglInitialize");
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = eglFailure("eglBindAPI(EGL_OPENGL_API)");
        return false;
    }
    EGLConfig config = chooseConfig(display, x11);
    if (!config) {
        error =
            x11 ? "no EGL configuration with RGBA8, depth 24, desktop OpenGL, windows and pbuffers on this X display"
                : "no EGL configuration with RGBA8, depth 24 and desktop OpenGL";
        return false;
    }
    EGLContext root = makeContext(display, config, EGL_NO_CONTEXT);
    if (root == EGL_NO_CONTEXT) {
        error = eglFailure("eglCreateContext (compatibility profile)");
        return false;
    }
    state.platform = platform;
    state.display = display;
    state.rootContext = root;
    state.config = config;
    return true;
}

SecondPipe& secondPipe() {
    static SecondPipe* pipe = new SecondPipe;
    std::call_once(pipe->once, [] {
        auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        EGLDeviceEXT device = nullptr;
        EGLint count = 0;
        if (!queryDevices || !getPlatformDisplay || !queryDevices(1, &device, &count) || count < 1) {
            pipe->error = "no EGL device for a second pipe (EGL_EXT_device_enumeration)";
            return;
        }
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
        EGLint major = 0, minor = 0;
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) {
            pipe->error = eglFailure("the EGL device's display");
            return;
        }
        EGLConfig config = chooseConfig(display, false);
        EGLContext root = config ? makeContext(display, config, EGL_NO_CONTEXT) : EGL_NO_CONTEXT;
        if (root == EGL_NO_CONTEXT) {
            pipe->error = "no OpenGL context on the EGL device's display";
            return;
        }
        pipe->state.platform = tdGLContext::PLATFORM_SURFACELESS;
        pipe->state.display = display;
        pipe->state.rootContext = root;
        pipe->state.config = config;
    });
    return *pipe;
}

}  // namespace

int tdGLContext::getNumPipes() {
    // A second pipe only when the device platform gives a display of its own.
    static const int pipes = secondPipe().state.display != EGL_NO_DISPLAY ? 2 : 1;
    return pipes;
}

int tdGLContext::getCurrentPipe() { return t_current ? t_current->m_pipe : -1; }

std::recursive_mutex& tdGLContext::getPipeLock(int pipe) {
    static std::recursive_mutex locks[MAX_PIPES];
    return locks[pipe > 0 && pipe < MAX_PIPES ? pipe : 0];
}

std::unique_lock<std::recursive_mutex> tdGLContext::lockPipe(int pipe) {
    if (pipe < 0 || pipe >= MAX_PIPES) pipe = 0;
    if (t_current && t_current->m_pipe != pipe) releaseCurrent();
    return std::unique_lock<std::recursive_mutex>(getPipeLock(pipe));
}

bool tdGLContext::prepare(Surface surface, std::string& error) {
    DisplayState& state = displayState();
    std::lock_guard<std::mutex> guard(state.lock);
    const bool x11 = surface == SURFACE_X11_WINDOW;
    if (state.platform == PLATFORM_X11) return true;
    if (state.platform == PLATFORM_SURFACELESS) {
        if (!x11) return true;
        error =
            "an X11 window cannot share objects with the headless contexts this process has already made (their "
            "EGL display is Mesa's surfaceless platform); choose the X11 surface before the first window opens";
        return false;
    }
    if (x11) {
        void* native = tdX11::openDisplay(error);
        if (!native) return false;
        std::string reason;
        if (!initializeDisplay(state, PLATFORM_X11, native, reason)) {
            error = "EGL's X11 platform: " + reason;
            return false;
        }
        return true;
    }
    if (state.surfacelessTried) {
        error = state.surfacelessError;
        return false;
    }
    state.surfacelessTried = true;
    if (!initializeDisplay(state, PLATFORM_SURFACELESS, nullptr, state.surfacelessError)) {
        error = state.surfacelessError;
        return false;
    }
    return true;
}

tdGLContext::Platform tdGLContext::getPlatform() {
    DisplayState& state = displayState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.platform;
}

tdGLContext* tdGLContext::create(int width, int height, int samples, Surface surface, const char* title,
                                 std::string& error, int pipe) {
    if (width <= 0 || height <= 0) {
        char text[96];
        std::snprintf(text, sizeof(text), "invalid surface size %d x %d", width, height);
        error = text;
        return nullptr;
    }
    // An X11 window is drawn on the process's display; only a second pipe
    // asks for the platform's second display.
    if (pipe < 0 || surface == SURFACE_X11_WINDOW || (pipe > 0 && pipe >= getNumPipes())) pipe = 0;
    if (pipe == 0 && !prepare(surface, error)) return nullptr;
    std::lock_guard<std::recursive_mutex> pipeGuard(getPipeLock(pipe));
    DisplayState& state = displayState(pipe);
    // eglBindAPI is per thread: the calling thread may not be the one that
    // initialised the display.
    eglBindAPI(EGL_OPENGL_API);

    EGLConfig config = state.config;
    EGLContext context = makeContext(state.display, config, state.rootContext);
    if (context == EGL_NO_CONTEXT) {
        error = eglFailure("eglCreateContext (compatibility profile, shared)");
        return nullptr;
    }
    EGLSurface drawable = EGL_NO_SURFACE;
    unsigned long nativeWindow = 0;
    if (surface == SURFACE_X11_WINDOW) {
        EGLint visual = 0;
        eglGetConfigAttrib(state.display, config, EGL_NATIVE_VISUAL_ID, &visual);
        nativeWindow = tdX11::createWindow((unsigned long)visual, width, height, title, error);
        if (!nativeWindow) {
            eglDestroyContext(state.display, context);
            return nullptr;
        }
        drawable = eglCreateWindowSurface(state.display, config, EGLNativeWindowType(nativeWindow), nullptr);
        if (drawable == EGL_NO_SURFACE) {
            error = eglFailure("eglCreateWindowSurface");
            tdX11::destroyWindow(nativeWindow);
            eglDestroyContext(state.display, context);
            return nullptr;
        }
    } else {
        const EGLint pbufferAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        drawable = eglCreatePbufferSurface(state.display, config, pbufferAttributes);
        if (drawable == EGL_NO_SURFACE) {
            error = eglFailure("eglCreatePbufferSurface");
            eglDestroyContext(state.display, context);
            return nullptr;
        }
    }
    tdGLContext* result = new tdGLContext;
    result->m_config = config;
    result->m_surface = drawable;
    result->m_context = context;
    result->m_surfaceKind = surface;
    result->m_nativeWindow = nativeWindow;
    result->m_width = width;
    result->m_height = height;
    result->m_requestedSamples = samples > 1 ? samples : 0;
    result->m_pipe = pipe;
    return result;
}

tdGLContext::~tdGLContext() {
    // Renderbuffers belong to the share group: delete them while this
    // context is current, or they would outlive it there. A context that
    // was current on this thread before is made current again afterwards,
    // once this pipe's lock is given back.
    tdGLContext* previous = t_current == this ? nullptr : t_current;
    {
        std::unique_lock<std::recursive_mutex> pipeGuard = lockPipe(m_pipe);
        EGLDisplay display = displayState(m_pipe).display;
        if (m_drawFramebuffer && makeCurrent()) deleteFramebuffer();
        if (isCurrent()) releaseCurrent();
        if (m_surface) eglDestroySurface(display, static_cast<EGLSurface>(m_surface));
        if (m_context) eglDestroyContext(display, static_cast<EGLContext>(m_context));
        // The window goes after the surface drawn into it.
        if (m_nativeWindow) tdX11::destroyWindow(m_nativeWindow);
    }
    if (previous) previous->makeCurrent();
}

bool tdGLContext::makeCurrent() {
    if (t_current == this) {
        if (m_pendingSize.load(std::memory_order_acquire)) {
            std::lock_guard<std::recursive_mutex> pipeGuard(getPipeLock(m_pipe));
            takePendingSize();
        }
        return true;
    }
    // A thread leaves another pipe's context first (each display has its own
    // current context), before it takes this pipe's lock: it never waits for
    // one pipe while it holds the other's.
    if (t_current && t_current->m_pipe != m_pipe) releaseCurrent();
    std::lock_guard<std::recursive_mutex> pipeGuard(getPipeLock(m_pipe));
    EGLDisplay display = displayState(m_pipe).display;
    eglBindAPI(EGL_OPENGL_API);
    if (!eglMakeCurrent(display, static_cast<EGLSurface>(m_surface), static_cast<EGLSurface>(m_surface),
                        static_cast<EGLContext>(m_context))) {
        std::string reason = eglFailure("eglMakeCurrent");
        tbNotify::print(tbNotify::LEVEL_WARNING, nullptr, "tdGLContext: %s", reason.c_str());
        return false;
    }
    t_current = this;
    // The framebuffer object is made with the context current, once; its
    // binding is the context's own state and stays across makeCurrent.
    if (wantsFramebuffer() && !m_framebufferTried) makeFramebuffer();
    if (m_surfaceKind == SURFACE_X11_WINDOW && !m_swapIntervalSet) {
        // Frames are paced by the application, not held to the display's
        // refresh as well.
        eglSwapInterval(display, 0);
        m_swapIntervalSet = true;
    }
    if (m_pendingSize.load(std::memory_order_acquire)) takePendingSize();
    return true;
}

void tdGLContext::releaseCurrent() {
    if (!t_current) return;
    // Leaving a context flushes what it was given.
    std::lock_guard<std::recursive_mutex> pipeGuard(getPipeLock(t_current->m_pipe));
    eglBindAPI(EGL_OPENGL_API);
    eglMakeCurrent(displayState(t_current->m_pipe).display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    t_current = nullptr;
}

tdGLContext* tdGLContext::getCurrent() { return t_current; }

bool tdGLContext::resize(int width, int height, std::string& error) {
    std::unique_lock<std::recursive_mutex> pipeGuard = lockPipe(m_pipe);
    if (width <= 0 || height <= 0) {
        char text[96];
        std::snprintf(text, sizeof(text), "invalid surface size %d x %d", width, height);
        error = text;
        return false;
    }
    EGLDisplay display = displayState(m_pipe).display;
    if (m_surfaceKind == SURFACE_X11_WINDOW) {
        // The window surface takes the window's new size by itself.
        tdX11::resizeWindow(m_nativeWindow, width, height);
        if (!makeCurrent()) {
            error = "cannot make the window's context current";
            return false;
        }
        adoptSize(width, height);
        return true;
    }
    const EGLint pbufferAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, static_cast<EGLConfig>(m_config), pbufferAttributes);
    if (surface == EGL_NO_SURFACE) {
        error = eglFailure("eglCreatePbufferSurface");
        return false;
    }
    eglBindAPI(EGL_OPENGL_API);
    if (!eglMakeCurrent(display, surface, surface, static_cast<EGLContext>(m_context))) {
        error = eglFailure("eglMakeCurrent");
        eglDestroySurface(display, surface);
        return false;
    }
    t_current = this;
    eglDestroySurface(display, static_cast<EGLSurface>(m_surface));
    m_surface = surface;
    adoptSize(width, height);
    return true;
}

bool tdGLContext::followWindowSize(int width, int height) {
    if (m_surfaceKind != SURFACE_X11_WINDOW || width <= 0 || height <= 0) return false;
    // The size is the context's business only where it is current: the
    // framebuffer object is remade there, by the thread that draws.
    m_pendingSize.store((std::uint64_t(std::uint32_t(width)) << 32) | std::uint32_t(height), std::memory_order_release);
    if (isCurrent()) takePendingSize();
    return true;
}

void tdGLContext::takePendingSize() {
    const std::uint64_t size = m_pendingSize.exchange(0, std::memory_order_acq_rel);
    if (size) adoptSize(int(size >> 32), int(size & 0xffffffffu));
}

void tdGLContext::adoptSize(int width, int height) {
    if (m_surfaceKind == SURFACE_X11_WINDOW && (width != m_width || height != m_height)) m_resizedSincePresent = true;
    m_width = width;
    m_height = height;
    // The viewport of a context follows its first surface only; a new
    // surface needs it set again.
    glViewport(0, 0, width, height);
    if (wantsFramebuffer()) makeFramebuffer();
}

void tdGLContext::present() {
    if (!isCurrent()) return;
    resolve();
    if (m_surfaceKind == SURFACE_X11_WINDOW) {
        EGLDisplay display = displayState(m_pipe).display;
        EGLSurface surface = static_cast<EGLSurface>(m_surface);
        if (m_resizedSincePresent) {
            // The window surface takes a new size of its window only at a
            // swap: the first frame after a resize would show at the old
            // size, so it is shown twice, the second time at the new one.
            m_resizedSincePresent = false;
            copyToSurface();
            eglSwapBuffers(display, surface);
        }
        copyToSurface();
        if (!eglSwapBuffers(display, surface)) {
            std::string reason = eglFailure("eglSwapBuffers");
            tbNotify::print(tbNotify::LEVEL_WARNING, nullptr, "tdGLContext: %s", reason.c_str());
        }
        return;
    }
    glFinish();
}

bool tdGLContext::makeFramebuffer() {
    m_framebufferTried = true;
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    int samples = m_requestedSamples;
    if (samples > most) {
        tbNotify::print(tbNotify::LEVEL_HOST_WARNING, nullptr,
                        "tdGLContext: %d samples per pixel asked for, the driver draws at most %d", samples, int(most));
        samples = int(most);
    }
    // The samples of a window cost memory as its pixels do: as many samples
    // in all as an 8192 x 8192 window has pixels (some 0.8 GB at the peak).
    const long long pixels = (long long)m_width * (long long)m_height;
    if (samples > 1 && pixels > 0 && samples * pixels > MAX_SAMPLES_IN_ALL) {
        // The driver takes a count it does not support as the next one up,
        // so the count asked for is the largest it lists that fits.
        GLint counts = 0;
        glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_NUM_SAMPLE_COUNTS, 1, &counts);
        GLint listed[32] = {0};
        counts = std::min(counts, GLint(32));
        if (counts > 0) glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_SAMPLES, counts, listed);
        int fit = 1;
        for (GLint i = 0; i < counts; ++i)
            if (listed[i] > fit && listed[i] * pixels <= MAX_SAMPLES_IN_ALL) fit = int(listed[i]);
        tbNotify::print(tbNotify::LEVEL_HOST_WARNING, nullptr,
                        "tdGLContext: %d samples per pixel of %d x %d pixels would pass the %lld samples a window may "
                        "hold; drawing %d",
                        samples, m_width, m_height, MAX_SAMPLES_IN_ALL, fit);
        samples = fit;
    }
    if (samples < 2 && m_surfaceKind != SURFACE_X11_WINDOW) {
        // One sample: straight into the pbuffer.
        if (m_drawFramebuffer) deleteFramebuffer();
        m_samples = 0;
        return false;
    }
    // A window's frame of one sample: plain renderbuffers (0 samples).
    if (samples < 2) samples = 0;
    if (!m_drawFramebuffer) {
        GLuint names[2] = {0, 0};
        glGenRenderbuffers(2, names);
        m_colorBuffer = names[0];
        m_depthBuffer = names[1];
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        m_drawFramebuffer = framebuffer;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, m_colorBuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, m_width, m_height);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, m_width, m_height);
    // A multisampled X11 window resolves into a framebuffer of one sample of
    // its own (see resolvedFramebuffer).
    const bool resolveTarget = m_surfaceKind == SURFACE_X11_WINDOW && samples > 1;
    if (resolveTarget && !m_resolveFramebuffer) {
        GLuint color = 0, framebuffer = 0;
        glGenRenderbuffers(1, &color);
        glGenFramebuffers(1, &framebuffer);
        m_resolveColorBuffer = color;
        m_resolveFramebuffer = framebuffer;
    } else if (!resolveTarget && m_resolveFramebuffer) {
        const GLuint framebuffer = m_resolveFramebuffer, color = m_resolveColorBuffer;
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &color);
        m_resolveFramebuffer = m_resolveColorBuffer = 0;
    }
    bool resolveComplete = true;
    if (m_resolveFramebuffer) {
        glBindRenderbuffer(GL_RENDERBUFFER, m_resolveColorBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_width, m_height);
        glBindFramebuffer(GL_FRAMEBUFFER, m_resolveFramebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_resolveColorBuffer);
        resolveComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, m_drawFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthBuffer);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE && !resolveComplete) status = GL_FRAMEBUFFER_UNSUPPORTED;
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        tbNotify::print(tbNotify::LEVEL_HOST_WARNING, nullptr,
                        "tdGLContext: a %d-sample framebuffer is incomplete (0x%04x); drawing one sample straight into "
                        "the surface",
                        samples > 1 ? samples : 1, unsigned(status));
        deleteFramebuffer();
        // Not tried again: once said is enough.
        m_requestedSamples = 0;
        m_framebufferRefused = true;
        return false;
    }
    GLint drawn = 0;
    glGetIntegerv(GL_SAMPLES, &drawn);
    m_samples = drawn > 1 ? int(drawn) : 0;
    return true;
}

void tdGLContext::deleteFramebuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const GLuint framebuffers[2] = {m_drawFramebuffer, m_resolveFramebuffer};
    if (m_drawFramebuffer || m_resolveFramebuffer) glDeleteFramebuffers(2, framebuffers);
    const GLuint buffers[3] = {m_colorBuffer, m_depthBuffer, m_resolveColorBuffer};
    if (m_colorBuffer || m_depthBuffer || m_resolveColorBuffer) glDeleteRenderbuffers(3, buffers);
    m_drawFramebuffer = m_colorBuffer = m_depthBuffer = 0;
    m_resolveFramebuffer = m_resolveColorBuffer = 0;
    m_samples = 0;
}

unsigned int tdGLContext::resolvedFramebuffer() const {
    // A pbuffer holds the resolved frame itself; an X11 window's back buffer
    // may lag behind a new size of the window, so a window keeps its frame
    // in a framebuffer object of one sample: its own, or the resolve target
    // of the multisampled one.
    if (m_surfaceKind != SURFACE_X11_WINDOW) return 0;
    return m_resolveFramebuffer ? m_resolveFramebuffer : m_drawFramebuffer;
}

void tdGLContext::resolve() { resolve(0, 0, m_width, m_height); }

void tdGLContext::resolve(int x, int y, int width, int height) {
    if (!m_drawFramebuffer || width <= 0 || height <= 0) return;
    const GLuint target = resolvedFramebuffer();
    if (target == m_drawFramebuffer) return;
    // A multisampled source needs the same rectangle on both sides.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_drawFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    glBlitFramebuffer(x, y, x + width, y + height, x, y, x + width, y + height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, m_drawFramebuffer);
}

void tdGLContext::copyToSurface() {
    const GLuint source = resolvedFramebuffer();
    if (!source) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, m_drawFramebuffer);
}

void tdGLContext::beginFramebufferRead(int x, int y, int width, int height) {
    if (!m_drawFramebuffer) return;
    resolve(x, y, width, height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolvedFramebuffer());
}

void tdGLContext::endFramebufferRead() {
    if (m_drawFramebuffer) glBindFramebuffer(GL_READ_FRAMEBUFFER, m_drawFramebuffer);
}
