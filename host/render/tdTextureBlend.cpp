#include "host/render/tdTextureBlend.h"

#include "host/base/tbNotify.h"
#include "host/render/Implementation/tdGL.h"
#include "host/render/Implementation/tdRevision.h"

tdTextureBlend::tdTextureBlend() : m_revision(tdImpl::nextRevision()) {}

tdTextureBlend::~tdTextureBlend() = default;

void tdTextureBlend::setMode(int mode) {
    if (mode < MODE_MODULATE || mode > MODE_ADD) {
        tbNotify::print(tbNotify::LEVEL_WARNING, nullptr, "tdTextureBlend::setMode: unknown mode %d ignored", mode);
        return;
    }
    m_mode = mode;
    m_revision.store(tdImpl::nextRevision(), std::memory_order_release);
}

void tdTextureBlend::apply() const {
    static const GLint modes[4] = {GL_MODULATE, GL_REPLACE, GL_DECAL, GL_ADD};
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, modes[m_mode]);
}

bool tdTextureBlend::Element::operator==(const Element& o) const {
    for (int unit = 0; unit < NUM_UNITS; ++unit)
        if (blend[unit] != o.blend[unit]) return false;
    return true;
}

bool tdTextureBlend::Element::apply(const Element& applied, tdElementApply& gl) const {
    bool changed = false;
    for (int unit = 0; unit < NUM_UNITS; ++unit) {
        // Units OpenGL holds already are left alone.
        if (gl.isKnown() && isUnitApplied(unit, applied, gl)) continue;
        const tdTextureBlend* object = blend[unit];
        const std::uint32_t wanted = object ? object->getRevision() : 0;
        gl.setActiveUnit(unit);
        if (object)
            object->apply();
        else
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        gl.appliedRevision(unit) = wanted;
        changed = true;
    }
    gl.setActiveUnit(0);
    return changed;
}
