#include "host/render/tdTexture.h"

#include <mutex>
#include <vector>

#include "host/base/tbAlloc.h"
#include "host/base/tbBase.h"
#include "host/base/tbNotify.h"
#include "host/render/Implementation/tdGL.h"
#include "host/render/Implementation/tdRevision.h"
#include "host/render/tdDrawContext.h"
#include "host/render/tdGLContext.h"

namespace {
tbClassType* textureClassType() {
    static tbClassType* type = new tbClassType("tdTexture", nullptr, tbFunctorR<tbBase*>(), false, false);
    return type;
}

// Names of textures released on a thread without a context of their pipe
// current (the application thread of a pipelined frame loop, whose contexts
// belong to the draw threads): deleted by the next bind on a thread with
// one. Every context of a pipe shares one group, so any of them may delete
// them.
struct ReleasedNames {
    std::mutex lock;
    std::vector<GLuint> names;
    std::atomic<bool> pending{false};
};
ReleasedNames& releasedNames(int pipe) {
    // Never destroyed: textures may die at exit.
    static ReleasedNames* names = new ReleasedNames[tdGLContext::MAX_PIPES];
    return names[pipe];
}
void deleteReleasedNames(int pipe) {
    ReleasedNames& released = releasedNames(pipe);
    if (!released.pending.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(released.lock);
    if (!released.names.empty()) glDeleteTextures(GLsizei(released.names.size()), released.names.data());
    released.names.clear();
    released.pending.store(false, std::memory_order_release);
}

// Mesa's software rasteriser (llvmpipe) copies into a texture by drawing
// into it, and keeps the texture marked as drawn into until it reuses that
// copy's batch of work. The first draw that samples the texture while it is
// so marked sends the batch being built to the rasteriser threads and waits
// for them: the light map's product, sampled after the terrain, would split
// the frame in two there (the terrain rasterised on its own, then every tile
// loaded again for the product), a few milliseconds at 1280 x 720. Bound for
// sampling once right after the copy, while nothing is queued, the texture
// is settled at no cost: a draw of one degenerate triangle with the
// rasteriser discarding it, which makes no fragment on any driver. The
// caller's bound texture is the copied one (unit 0 active); texturing is on
// only for that draw.
void readyForSampling() {
    const GLboolean textured = glIsEnabled(GL_TEXTURE_2D);
    if (!textured) glEnable(GL_TEXTURE_2D);
    glEnable(GL_RASTERIZER_DISCARD);
    glBegin(GL_TRIANGLES);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glEnd();
    glDisable(GL_RASTERIZER_DISCARD);
    if (!textured) glDisable(GL_TEXTURE_2D);
}

}  // namespace

tdTexture::tdTexture() : m_revision(tdImpl::nextRevision()) {}

tdTexture::~tdTexture() {
    // An OpenGL name can only be deleted with a context of its pipe current;
    // without one it waits for the next bind that has one.
    static_assert(NUM_PIPES == tdGLContext::MAX_PIPES, "a name per pipe");
    const int current = tdGLContext::getCurrentPipe();
    for (int pipe = 0; pipe < NUM_PIPES; ++pipe) {
        const GLuint name = m_pipes[pipe].name.load(std::memory_order_relaxed);
        if (!name) continue;
        if (pipe == current) {
            glDeleteTextures(1, &name);
        } else {
            ReleasedNames& released = releasedNames(pipe);
            std::lock_guard<std::mutex> guard(released.lock);
            released.names.push_back(name);
            released.pending.store(true, std::memory_order_release);
        }
    }
    tbUnref(m_image);
}

unsigned int tdTexture::getGLName() const {
    const int pipe = tdGLContext::getCurrentPipe();
    return m_pipes[pipe < 0 ? 0 : pipe].name.load(std::memory_order_acquire);
}

void tdTexture::touch() { m_revision.store(tdImpl::nextRevision(), std::memory_order_release); }

void tdTexture::setWrap(int s, int t, int, int) {
    tbLockGuard guard(m_uploadLock);
    if (s) m_wrapS = s;
    if (t) m_wrapT = t;
    touch();
}

void tdTexture::getWrap(int* s, int* t) const {
    if (s) *s = m_wrapS;
    if (t) *t = m_wrapT;
}

void tdTexture::setMinFilter(int filter, int mipmap) {
    tbLockGuard guard(m_uploadLock);
    m_minFilter = filter;
    m_minMipmap = mipmap;
    touch();
}

void tdTexture::setMagFilter(int filter) {
    tbLockGuard guard(m_uploadLock);
    m_magFilter = filter;
    touch();
}

void tdTexture::setFormat(int format, int type) {
    if (format != FORMAT_LUMINANCE && format != FORMAT_RGB && format != FORMAT_RGBA) {
        tbNotify::print(tbNotify::LEVEL_WARNING, textureClassType(), "tdTexture::setFormat: unknown format %d ignored",
                        format);
        return;
    }
    if (type != TYPE_UNSIGNED_BYTE) {
        tbNotify::print(tbNotify::LEVEL_WARNING, textureClassType(),
                        "tdTexture::setFormat: unknown type %d, unsigned byte kept", type);
        type = TYPE_UNSIGNED_BYTE;
    }
    tbLockGuard guard(m_uploadLock);
    m_format = format;
    m_type = type;
    touch();
}

void tdTexture::setImageLevel(int level, void* bits) {
    if (level != 0) {
        tbNotify::print(tbNotify::LEVEL_WARNING, textureClassType(),
                        "tdTexture::setImageLevel: only level 0 is kept, level %d ignored", level);
        return;
    }
    // Reference the new block before releasing the old one: they may be the
    // same block.
    tbRef(bits);
    void* old = nullptr;
    {
        tbLockGuard guard(m_uploadLock);
        old = m_image;
        m_image = bits;
        touch();
    }
    tbUnref(old);
}

void* tdTexture::getImageLevel(int level) const { return level == 0 ? m_image : nullptr; }

void tdTexture::setDimensions(int width, int height, int, int) {
    tbLockGuard guard(m_uploadLock);
    m_width = width;
    m_height = height;
    touch();
}

int tdTexture::getBytesPerTexel() const {
    switch (m_format) {
        case FORMAT_LUMINANCE:
            return 1;
        case FORMAT_RGBA:
            return 4;
        default:
            return 3;
    }
}

void tdTexture::update() {
    const int pipe = tdGLContext::getCurrentPipe();
    if (pipe < 0) return;  // no context of ours: nothing to bind in
    deleteReleasedNames(pipe);
    PipeName& own = m_pipes[pipe];
    const std::uint32_t revision = getRevision();
    GLuint name = own.name.load(std::memory_order_acquire);
    if (name && own.uploadedRevision.load(std::memory_order_acquire) == revision) {
        glBindTexture(GL_TEXTURE_2D, name);
        return;
    }
    // Making the name and uploading happen under the lock: two draw threads
    // may bind a new or changed texture at once, and the application thread
    // changes settings under it too.
    tbLockGuard guard(m_uploadLock);
    name = own.name.load(std::memory_order_relaxed);
    if (!name) {
        glGenTextures(1, &name);
        own.name.store(name, std::memory_order_release);
    }
    glBindTexture(GL_TEXTURE_2D, name);
    if (own.uploadedRevision.load(std::memory_order_acquire) == getRevision()) return;

    const bool mipmaps = m_minMipmap != 0;
    GLint minFilter = m_minFilter == FILTER_NEAREST ? GL_NEAREST : GL_LINEAR;
    if (mipmaps) {
        const bool nearestLevel = m_minMipmap == FILTER_NEAREST;
        minFilter = m_minFilter == FILTER_NEAREST
                        ? (nearestLevel ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_LINEAR)
                        : (nearestLevel ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, tdImpl::wrapToGL(m_wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, tdImpl::wrapToGL(m_wrapT));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, m_magFilter == FILTER_NEAREST ? GL_NEAREST : GL_LINEAR);

    if (m_width > 0 && m_height > 0) {
        const GLenum format = m_format == FORMAT_LUMINANCE ? GL_LUMINANCE : m_format == FORMAT_RGBA ? GL_RGBA : GL_RGB;
        const std::size_t needed = std::size_t(m_width) * std::size_t(m_height) * std::size_t(getBytesPerTexel());
        const void* pixels = m_image;
        if (m_image && tbAllocRef::getSize(m_image) < needed) {
            // Never read past the end of the block: make the texture without
            // its image, so that copies into it still work.
            tbNotify::print(tbNotify::LEVEL_WARNING, textureClassType(),
                            "tdTexture: image block of %zu bytes is smaller than %d x %d x %d = %zu bytes; "
                            "texture made without its image",
                            tbAllocRef::getSize(m_image), m_width, m_height, getBytesPerTexel(), needed);
            pixels = nullptr;
        }
        // Rows are tightly packed; the window sets this at open, set it here
        // too in case foreign code changed it (uploads are rare).
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), m_width, m_height, 0, format, GL_UNSIGNED_BYTE, pixels);
        if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    }
    // Finished before another context of the pipe (another draw thread) may use it.
    glFinish();
    own.uploadedRevision.store(getRevision(), std::memory_order_release);
}

void tdTexture::bind() { update(); }

void tdTexture::subloadLevel(tdDrawContext* context, int level, int x, int y, int dstX, int dstY, int width, int height,
                             bool) {
    if (level != 0) {
        tbNotify::print(tbNotify::LEVEL_WARNING, textureClassType(),
                        "tdTexture::subloadLevel: only level 0 is kept, level %d ignored", level);
        return;
    }
    if (width <= 0 || height <= 0) return;
    if (dstX < 0 || dstY < 0 || dstX + width > m_width || dstY + height > m_height) {
        tbNotify::print(tbNotify::LEVEL_WARNING, textureClassType(),
                        "tdTexture::subloadLevel: block %d x %d at (%d,%d) does not fit a %d x %d texture", width,
                        height, dstX, dstY, m_width, m_height);
        return;
    }
    // update() binds the texture to the active unit (unit 0 between draw
    // context calls) and makes it, with its image or empty, when needed.
    update();
    // A multisampled frame buffer cannot be copied from: the block is
    // resolved first and read from the resolved image.
    tdGLContext* current = tdGLContext::getCurrent();
    if (current) current->beginFramebufferRead(x, y, width, height);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, dstX, dstY, x, y, width, height);
    if (current) current->endFramebufferRead();
    readyForSampling();
    if (context) context->restoreTextureBinding();
}

bool tdTexture::Element::operator==(const Element& o) const {
    for (int unit = 0; unit < NUM_UNITS; ++unit)
        if (on[unit] != o.on[unit] || texture[unit] != o.texture[unit]) return false;
    return true;
}

bool tdTexture::Element::apply(const Element& applied, tdElementApply& gl) const {
    bool changed = false;
    for (int unit = 0; unit < NUM_UNITS; ++unit) {
        // Units OpenGL holds already are left alone.
        if (gl.isKnown() && isUnitApplied(unit, applied, gl)) continue;
        // On with no texture draws untextured, like off.
        tdTexture* bound = on[unit] ? texture[unit] : nullptr;
        const std::uint32_t wanted = bound ? bound->getRevision() : 0;
        gl.setActiveUnit(unit);
        if (bound) {
            bound->bind();
            gl.setBoundTexture(unit, bound->getGLName());
            glEnable(GL_TEXTURE_2D);
        } else {
            glDisable(GL_TEXTURE_2D);
        }
        gl.appliedRevision(unit) = wanted;
        changed = true;
    }
    gl.setActiveUnit(0);
    return changed;
}

tdTexture* tdTexture::create() { return new tdTexture; }
