#include "host/render/tdTexture.h"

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
}  // namespace

tdTexture::tdTexture() : m_revision(tdImpl::nextRevision()) {}

tdTexture::~tdTexture() {
    // The OpenGL name can only be deleted with a context of the share group
    // current. Textures are released on their draw thread; one released
    // elsewhere leaves its name to the share group, which is freed with the
    // process.
    if (m_glName && tdGLContext::getCurrent()) {
        const GLuint name = m_glName;
        glDeleteTextures(1, &name);
    }
    tbUnref(m_image);
}

void tdTexture::touch() { m_revision.store(tdImpl::nextRevision(), std::memory_order_release); }

void tdTexture::setWrap(int s, int t, int, int) {
    if (s) m_wrapS = s;
    if (t) m_wrapT = t;
    touch();
}

void tdTexture::getWrap(int* s, int* t) const {
    if (s) *s = m_wrapS;
    if (t) *t = m_wrapT;
}

void tdTexture::setMinFilter(int filter, int mipmap) {
    m_minFilter = filter;
    m_minMipmap = mipmap;
    touch();
}

void tdTexture::setMagFilter(int filter) {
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
    tbUnref(m_image);
    m_image = bits;
    touch();
}

void* tdTexture::getImageLevel(int level) const { return level == 0 ? m_image : nullptr; }

void tdTexture::setDimensions(int width, int height, int, int) {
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
    if (!m_glName) {
        GLuint name = 0;
        glGenTextures(1, &name);
        m_glName = name;
    }
    glBindTexture(GL_TEXTURE_2D, m_glName);
    const std::uint32_t revision = getRevision();
    if (m_uploadedRevision.load(std::memory_order_acquire) == revision) return;

    tbLockGuard guard(m_uploadLock);
    if (m_uploadedRevision.load(std::memory_order_acquire) == revision) return;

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
    m_uploadedRevision.store(revision, std::memory_order_release);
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
