#include "host/render/tdWindow.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/render/Implementation/tdGL.h"
#include "host/render/Implementation/tdX11.h"
#include "host/render/tdDrawContext.h"
#include "host/render/tdGLContext.h"
#include "host/render/tdTexture.h"

tdWindow::tdWindow() = default;

tdWindow::~tdWindow() { close(); }

tbClassType* tdWindow::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("tdWindow", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
    return type;
}

tbClassType* tdWindow::getClassType() const { return getStaticClassType(); }

void tdWindow::setSize(int width, int height) {
    if (width <= 0 || height <= 0 || width > MAX_EDGE || height > MAX_EDGE) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "Window %s: size %d x %d refused (each edge 1 to %d)", getNameOrEmpty(), width, height,
                        MAX_EDGE);
        return;
    }
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    if (!m_glContext) return;
    std::string error;
    if (!m_glContext->resize(width, height, error))
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(), "Window %s: cannot resize to %d x %d: %s",
                        getNameOrEmpty(), width, height, error.c_str());
}

namespace {
// Open windows per pipe, for the automatic choice of a window's pipe.
std::mutex s_pipeLock;
int s_windowsOnPipe[tdGLContext::MAX_PIPES] = {};

int choosePipe(int wanted) {
    std::lock_guard<std::mutex> guard(s_pipeLock);
    if (wanted >= 0) return wanted;
    int open = 0;
    for (int count : s_windowsOnPipe) open += count;
    // The first window needs no second display: ask for the pipes only when
    // a window is open already.
    if (open == 0) return 0;
    int best = 0;
    for (int pipe = 1; pipe < tdGLContext::getNumPipes(); ++pipe)
        if (s_windowsOnPipe[pipe] < s_windowsOnPipe[best]) best = pipe;
    return best;
}

void countWindow(int pipe, int change) {
    std::lock_guard<std::mutex> guard(s_pipeLock);
    if (pipe >= 0 && pipe < tdGLContext::MAX_PIPES) s_windowsOnPipe[pipe] += change;
}
}  // namespace

int tdWindow::getPipe() const { return m_glContext ? m_glContext->getPipe() : m_pipe; }

namespace {
tdGLContext::Surface contextSurface(tdWindow::Surface surface) {
    return surface == tdWindow::SURFACE_X11 ? tdGLContext::SURFACE_X11_WINDOW : tdGLContext::SURFACE_PBUFFER;
}
}  // namespace

bool tdWindow::prepareSurface(Surface surface, std::string& error) {
    return tdGLContext::prepare(contextSurface(surface), error);
}

void tdWindow::setTitle(const char* title) {
    m_title = title ? title : "";
    m_titleSet = true;
    if (m_glContext && m_glContext->getNativeWindow()) tdX11::setTitle(m_glContext->getNativeWindow(), m_title.c_str());
}

unsigned long tdWindow::getNativeWindow() const { return m_glContext ? m_glContext->getNativeWindow() : 0; }

void tdWindow::pollEvents(std::vector<Event>& events) {
    if (!m_glContext || !m_glContext->getNativeWindow()) return;
    const std::size_t first = events.size();
    tdX11::takeEvents(m_glContext->getNativeWindow(), events);
    for (std::size_t i = first; i < events.size(); ++i) {
        const Event& event = events[i];
        if (event.type != Event::TYPE_RESIZED) continue;
        // The window system's size is the window's from now on; the channels
        // keep their fractions of it.
        m_width = event.width;
        m_height = event.height;
        if (!m_glContext->followWindowSize(event.width, event.height))
            tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                            "Window %s: cannot follow the new size %d x %d", getNameOrEmpty(), event.width,
                            event.height);
    }
}

int tdWindow::open() {
    if (m_glContext) return TB_SUCCESS;
    std::string error;
    if (!m_titleSet) m_title = getNameOrEmpty();
    m_glContext = tdGLContext::create(m_width, m_height, m_samples, contextSurface(m_surface), m_title.c_str(), error,
                                      choosePipe(m_pipe));
    if (!m_glContext) {
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(), "Window %s: cannot open %s: %s",
                        getNameOrEmpty(), m_surface == SURFACE_X11 ? "an X11 window" : "an OpenGL context",
                        error.c_str());
        return TB_FAILURE;
    }
    // The new context's first calls are made under its pipe's lock: other
    // windows of the pipe may be drawn meanwhile by threads of their own.
    std::unique_lock<std::recursive_mutex> pipeGuard = tdGLContext::lockPipe(m_glContext->getPipe());
    if (!m_glContext->makeCurrent()) {
        delete m_glContext;
        m_glContext = nullptr;
        return TB_FAILURE;
    }
    countWindow(m_glContext->getPipe(), 1);
    // Rows of images and textures are tightly packed everywhere in the host.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    m_drawContext = new tdDrawContext;
    // Several samples smooth the edges only with multisampling switched on.
    m_drawContext->setMultisampleDefault(m_glContext->getSamples() > 1);
    m_drawContext->resync();
    return TB_SUCCESS;
}

void tdWindow::close() {
    if (!m_glContext) return;
    countWindow(m_glContext->getPipe(), -1);
    delete m_drawContext;
    m_drawContext = nullptr;
    delete m_glContext;
    m_glContext = nullptr;
}

int tdWindow::getDrawnSamples() const { return m_glContext ? m_glContext->getSamples() : 0; }

bool tdWindow::makeCurrent() { return m_glContext && m_glContext->makeCurrent(); }

void tdWindow::releaseCurrent() {
    if (m_glContext && m_glContext->isCurrent()) tdGLContext::releaseCurrent();
}

bool tdWindow::readTexture(const tdTexture* texture, tdImage& image) {
    image = tdImage();
    if (!texture || !texture->getGLName() || !m_glContext) return false;
    std::unique_lock<std::recursive_mutex> pipeGuard = tdGLContext::lockPipe(m_glContext->getPipe());
    if (!makeCurrent()) return false;
    int channels = 3;
    GLenum format = GL_RGB;
    if (texture->getFormat() == tdTexture::FORMAT_RGBA) {
        channels = 4;
        format = GL_RGBA;
    } else if (texture->getFormat() == tdTexture::FORMAT_LUMINANCE) {
        channels = 1;
        format = GL_LUMINANCE;
    }
    // Bound on unit 0 for the read and put back after it, so that the draw
    // context's record of the bindings stays true.
    GLint activeUnit = GL_TEXTURE0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture->getGLName());
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    bool read = width > 0 && height > 0;
    if (read) {
        const std::size_t rowBytes = std::size_t(width) * std::size_t(channels);
        try {
            image.pixels.resize(rowBytes * std::size_t(height));
        } catch (const std::bad_alloc&) {
            tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                            "Window %s: out of memory for reading back a %d x %d texture", getNameOrEmpty(), width,
                            height);
            read = false;
        }
        if (read) {
            glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, image.pixels.data());
            image.width = width;
            image.height = height;
            image.channels = channels;
            // A texture's row 0 is t = 0, drawn at the bottom; images keep
            // the top row first. Rows are swapped in place.
            for (int y = 0; y < height / 2; ++y) {
                unsigned char* top = image.row(y);
                unsigned char* bottom = image.row(height - 1 - y);
                for (std::size_t i = 0; i < rowBytes; ++i) std::swap(top[i], bottom[i]);
            }
        }
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    glActiveTexture(GLenum(activeUnit));
    if (!read) image = tdImage();
    return read;
}

void tdWindow::swapBuffers() {
    // A pbuffer has nothing to present: the frame is done once OpenGL has
    // finished drawing it (and a multisampled frame is resolved into it). An
    // X11 window shows it.
    if (m_glContext && m_glContext->isCurrent()) m_glContext->present();
}

void tdWindow::getCoordinates(int* x0, int* x1, int* y0, int* y1) const {
    if (x0) *x0 = 0;
    if (x1) *x1 = m_width;
    if (y0) *y0 = 0;
    if (y1) *y1 = m_height;
}

bool tdWindow::readPixels(tdImage& image) {
    if (!m_glContext) return false;
    std::unique_lock<std::recursive_mutex> pipeGuard = tdGLContext::lockPipe(m_glContext->getPipe());
    if (!makeCurrent()) return false;
    const int width = m_glContext->getWidth();
    const int height = m_glContext->getHeight();
    const std::size_t rowBytes = std::size_t(width) * 3;
    std::vector<unsigned char> swap;
    try {
        image.pixels.resize(rowBytes * std::size_t(height));
        swap.resize(rowBytes);
    } catch (const std::bad_alloc&) {
        image = tdImage();
        tbNotify::print(tbNotify::LEVEL_WARNING, getStaticClassType(),
                        "Window %s: out of memory for reading back %d x %d pixels", getNameOrEmpty(), width, height);
        return false;
    }
    image.width = width;
    image.height = height;
    image.channels = 3;
    m_glContext->beginFramebufferRead(0, 0, width, height);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, image.pixels.data());
    m_glContext->endFramebufferRead();
    // OpenGL's row 0 is the bottom; images keep the top row first.
    for (int y = 0; y < height / 2; ++y) {
        unsigned char* top = image.row(y);
        unsigned char* bottom = image.row(height - 1 - y);
        std::memcpy(swap.data(), top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, swap.data(), rowBytes);
    }
    return true;
}
