#include "host/render/tdTextureCoordGen.h"

#include "host/base/tbNotify.h"
#include "host/render/Implementation/tdGL.h"
#include "host/render/Implementation/tdRevision.h"

tdTextureCoordGen::tdTextureCoordGen() : m_revision(tdImpl::nextRevision()) {}

tdTextureCoordGen::~tdTextureCoordGen() = default;

void tdTextureCoordGen::setMode(int dimension, int mode) {
    if (dimension < DIMENSION_S || dimension > DIMENSION_Q || (mode != MODE_OBJECT_LINEAR && mode != MODE_EYE_LINEAR)) {
        tbNotify::print(tbNotify::LEVEL_WARNING, nullptr,
                        "tdTextureCoordGen::setMode: dimension %d or mode %d out of range, ignored", dimension, mode);
        return;
    }
    m_mode[dimension] = mode;
    m_revision.store(tdImpl::nextRevision(), std::memory_order_release);
}

int tdTextureCoordGen::getMode(int dimension) const {
    return dimension >= DIMENSION_S && dimension <= DIMENSION_Q ? m_mode[dimension] : MODE_OBJECT_LINEAR;
}

void tdTextureCoordGen::setPlane(int dimension, const tbPlane<float>& plane) {
    if (dimension < DIMENSION_S || dimension > DIMENSION_Q) {
        tbNotify::print(tbNotify::LEVEL_WARNING, nullptr,
                        "tdTextureCoordGen::setPlane: dimension %d out of range, ignored", dimension);
        return;
    }
    m_plane[dimension] = plane;
    m_revision.store(tdImpl::nextRevision(), std::memory_order_release);
}

const tbPlane<float>& tdTextureCoordGen::getPlane(int dimension) const {
    return m_plane[dimension >= DIMENSION_S && dimension <= DIMENSION_Q ? dimension : DIMENSION_S];
}

void tdTextureCoordGen::apply() const {
    static const GLenum coords[4] = {GL_S, GL_T, GL_R, GL_Q};
    for (int i = 0; i < 4; ++i) {
        const GLfloat plane[4] = {m_plane[i].normal[0], m_plane[i].normal[1], m_plane[i].normal[2],
                                  m_plane[i].distance};
        if (m_mode[i] == MODE_EYE_LINEAR) {
            glTexGeni(coords[i], GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
            glTexGenfv(coords[i], GL_EYE_PLANE, plane);
        } else {
            glTexGeni(coords[i], GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
            glTexGenfv(coords[i], GL_OBJECT_PLANE, plane);
        }
    }
}

bool tdTextureCoordGen::Element::apply(const Element&, tdElementApply& gl) const {
    static const GLenum generators[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    const std::uint32_t wanted = generator ? generator->getRevision() : 0;
    // Coordinate generation is unit 0's, which is active between calls.
    if (generator) generator->apply();
    for (int i = 0; i < 4; ++i) tdImpl::setEnabled(generators[i], generator && on[i]);
    gl.appliedRevision(0) = wanted;
    return true;
}
