#include "host/render/tdGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "host/base/tbNotify.h"
#include "host/render/Implementation/tdGL.h"

namespace {

// The process-wide EGL display and the hidden root context every context
// shares its objects with. Made once, on first use, and kept until the
// process ends: terminating the display while textures of the share group
// may still be released would leave their names dangling.
struct DisplayState {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext rootContext = EGL_NO_CONTEXT;
    std::string error;
};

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
// one sample per pixel (multisampling goes through a framebuffer object).
// Returns null when none fits.
EGLConfig chooseConfig(EGLDisplay display) {
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 EGL_PBUFFER_BIT,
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

// Opens pipe's display: pipe 0 on Mesa's surfaceless platform, pipe 1 on
// the first EGL device (the device platform), each with its root context.
void openDisplay(int pipe, DisplayState& state) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        state.error = "EGL has no eglGetPlatformDisplayEXT (EGL_EXT_platform_base missing)";
        return;
    }
    EGLDisplay display = EGL_NO_DISPLAY;
    if (pipe == 0) {
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY) {
            state.error = eglFailure("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
            return;
        }
    } else if (pipe == 1) {
        auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        EGLDeviceEXT device = nullptr;
        EGLint count = 0;
        if (!queryDevices || !queryDevices(1, &device, &count) || count < 1) {
            state.error = "no EGL device for a second pipe (EGL_EXT_device_enumeration)";
            return;
        }
        display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
        if (display == EGL_NO_DISPLAY) {
            state.error = eglFailure("eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT)");
            return;
        }
    } else {
        state.error = "no display for this pipe";
        return;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        state.error = eglFailure("eglInitialize");
        return;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        state.error = eglFailure("eglBindAPI(EGL_OPENGL_API)");
        return;
    }
    EGLConfig config = chooseConfig(display);
    if (!config) {
        state.error = "no EGL configuration with RGBA8, depth 24 and desktop OpenGL";
        return;
    }
    EGLContext root = makeContext(display, config, EGL_NO_CONTEXT);
    if (root == EGL_NO_CONTEXT) {
        state.error = eglFailure("eglCreateContext (compatibility profile)");
        return;
    }
    state.display = display;
    state.rootContext = root;
}

struct Pipe {
    DisplayState state;
    std::once_flag once;
};

DisplayState& displayState(int pipe) {
    static Pipe pipes[tdGLContext::MAX_PIPES];
    const int index = pipe > 0 && pipe < tdGLContext::MAX_PIPES ? pipe : 0;
    Pipe& chosen = pipes[index];
    std::call_once(chosen.once, [&chosen, index] { openDisplay(index, chosen.state); });
    return chosen.state;
}

}  // namespace

int tdGLContext::getNumPipes() {
    static const int pipes = [] {
        const DisplayState& first = displayState(0);
        if (first.display == EGL_NO_DISPLAY) return 1;
        // A second pipe only when the device platform gives a display of its
        // own (not the first one again).
        const DisplayState& second = displayState(1);
        return second.display != EGL_NO_DISPLAY && second.display != first.display ? 2 : 1;
    }();
    return pipes;
}

int tdGLContext::getCurrentPipe() { return t_current ? t_current->m_pipe : -1; }

tdGLContext* tdGLContext::create(int width, int height, int samples, std::string& error, int pipe) {
    if (width <= 0 || height <= 0) {
        char text[96];
        std::snprintf(text, sizeof(text), "invalid surface size %d x %d", width, height);
        error = text;
        return nullptr;
    }
    // Only a second pipe asks for the platform's second display.
    if (pipe < 0 || (pipe > 0 && pipe >= getNumPipes())) pipe = 0;
    DisplayState& state = displayState(pipe);
    if (state.display == EGL_NO_DISPLAY) {
        error = state.error;
        return nullptr;
    }
    // eglBindAPI is per thread: the calling thread may not be the one that
    // initialised the display.
    eglBindAPI(EGL_OPENGL_API);

    EGLConfig config = chooseConfig(state.display);
    if (!config) {
        error = "no EGL configuration with RGBA8, depth 24 and desktop OpenGL";
        return nullptr;
    }
    EGLContext context = makeContext(state.display, config, state.rootContext);
    if (context == EGL_NO_CONTEXT) {
        error = eglFailure("eglCreateContext (compatibility profile, shared)");
        return nullptr;
    }
    const EGLint pbufferAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(state.display, config, pbufferAttributes);
    if (surface == EGL_NO_SURFACE) {
        error = eglFailure("eglCreatePbufferSurface");
        eglDestroyContext(state.display, context);
        return nullptr;
    }
    tdGLContext* result = new tdGLContext;
    result->m_config = config;
    result->m_surface = surface;
    result->m_context = context;
    result->m_width = width;
    result->m_height = height;
    result->m_requestedSamples = samples > 1 ? samples : 0;
    result->m_pipe = pipe;
    return result;
}

tdGLContext::~tdGLContext() {
    EGLDisplay display = displayState(m_pipe).display;
    // Renderbuffers belong to the share group: delete them while this
    // context is current, or they would outlive it there. A context that
    // was current on this thread before is made current again afterwards.
    tdGLContext* previous = t_current == this ? nullptr : t_current;
    if (m_drawFramebuffer && makeCurrent()) deleteFramebuffer();
    if (isCurrent()) releaseCurrent();
    if (previous) previous->makeCurrent();
    if (m_surface) eglDestroySurface(display, static_cast<EGLSurface>(m_surface));
    if (m_context) eglDestroyContext(display, static_cast<EGLContext>(m_context));
}

bool tdGLContext::makeCurrent() {
    if (t_current == this) return true;
    // A thread leaves another pipe's context first (each display has its own current context).
    if (t_current && t_current->m_pipe != m_pipe) releaseCurrent();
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
    if (m_requestedSamples > 1 && !m_framebufferTried) makeFramebuffer();
    return true;
}

void tdGLContext::releaseCurrent() {
    if (!t_current) return;
    eglBindAPI(EGL_OPENGL_API);
    eglMakeCurrent(displayState(t_current->m_pipe).display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    t_current = nullptr;
}

tdGLContext* tdGLContext::getCurrent() { return t_current; }

bool tdGLContext::resize(int width, int height, std::string& error) {
    if (width <= 0 || height <= 0) {
        char text[96];
        std::snprintf(text, sizeof(text), "invalid surface size %d x %d", width, height);
        error = text;
        return false;
    }
    EGLDisplay display = displayState(m_pipe).display;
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
    m_width = width;
    m_height = height;
    // The viewport of a context follows its first surface only; a new
    // surface needs it set again.
    glViewport(0, 0, width, height);
    if (m_requestedSamples > 1) makeFramebuffer();
    return true;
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
    if (samples < 2) {
        // One sample: straight into the pbuffer.
        if (m_drawFramebuffer) deleteFramebuffer();
        m_samples = 0;
        return false;
    }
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
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, m_drawFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthBuffer);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        tbNotify::print(tbNotify::LEVEL_HOST_WARNING, nullptr,
                        "tdGLContext: a %d-sample framebuffer is incomplete (0x%04x); drawing one sample", samples,
                        unsigned(status));
        deleteFramebuffer();
        // Not tried again: once said is enough.
        m_requestedSamples = 0;
        return false;
    }
    GLint drawn = 0;
    glGetIntegerv(GL_SAMPLES, &drawn);
    m_samples = drawn > 1 ? int(drawn) : 0;
    return true;
}

void tdGLContext::deleteFramebuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (m_drawFramebuffer) {
        const GLuint framebuffer = m_drawFramebuffer;
        glDeleteFramebuffers(1, &framebuffer);
    }
    const GLuint buffers[2] = {m_colorBuffer, m_depthBuffer};
    if (m_colorBuffer || m_depthBuffer) glDeleteRenderbuffers(2, buffers);
    m_drawFramebuffer = m_colorBuffer = m_depthBuffer = 0;
    m_samples = 0;
}

void tdGLContext::resolve() { resolve(0, 0, m_width, m_height); }

void tdGLContext::resolve(int x, int y, int width, int height) {
    if (!m_drawFramebuffer || width <= 0 || height <= 0) return;
    // A multisampled source needs the same rectangle on both sides.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_drawFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(x, y, x + width, y + height, x, y, x + width, y + height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, m_drawFramebuffer);
}

void tdGLContext::beginFramebufferRead(int x, int y, int width, int height) {
    if (!m_drawFramebuffer) return;
    resolve(x, y, width, height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void tdGLContext::endFramebufferRead() {
    if (m_drawFramebuffer) glBindFramebuffer(GL_READ_FRAMEBUFFER, m_drawFramebuffer);
}
