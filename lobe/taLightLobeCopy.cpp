// Copy and compare of lobes, for the scene graph's generic operations.

#include "host/base/tbStatus.h"
#include "lobe/taLightLobe.h"

tgNode* taLightLobe::makeCopy(const tgu::Options& options) const {
    // Handed over with no reference, like any new node.
    return tbMakeNew(new taLightLobe(nullptr), [&](taLightLobe* copy) { return copy->copyLobe(this, options); });
}

int taLightLobe::copyLobe(const taLightLobe* source, const tgu::Options& options) {
    if (source == this) return TB_SUCCESS;
    if (!source) return TB_FAILURE;
    if (!(options[tbBase::getOptionIndex()] & tgu::BASE_OPTION_SKIP_BASE_CLASSES)) {
        const int result = copyTransformLevels(source, options);
        if (result != TB_SUCCESS) return result;
    }
    setEnable(source->m_enable);
    m_brightness = source->m_brightness;
    m_spreadAngle = source->m_spreadAngle;
    m_fadeRange = source->m_fadeRange;
    setColor(source->m_color[0], source->m_color[1], source->m_color[2]);
    setPriority(source->m_priority);
    setFalloff(source->m_falloff);
    if (!source->m_textureFile.empty()) {
        // The size is stored as it is (it makes no texture while a file is
        // named), so that the copy compares equal to its source.
        m_textureSize = source->m_textureSize;
        setTextureFile(source->m_textureFile.c_str());  // a file that no longer reads does not fail the copy
    } else if (source->m_iesData) {
        // The copy shares the distribution its source read (it is never
        // changed) and makes its own texture from it at the same size and
        // spread angle: nothing is read again, so a copy made on the paging
        // thread does no file work and cannot fail on a file that has gone.
        m_textureSize = source->m_textureSize;
        shareIes(source->m_iesData.get(), source->m_iesFile.c_str());
    } else {
        setTextureSize(source->m_textureSize);
    }
    setIsectEnable(source->m_isectEnable);
    setIsectMask(source->getIsectMask());
    return TB_SUCCESS;
}

bool taLightLobe::compare(const tgNode* node, const tgu::Options& options) const {
    if (!node || node->getClassType() != getClassType()) return false;
    const auto* other = static_cast<const taLightLobe*>(node);
    if (other == this) return true;
    if (!(options[tbBase::getOptionIndex()] & tgu::BASE_OPTION_SKIP_BASE_CLASSES) &&
        !compareTransformLevels(other, options))
        return false;
    return m_enable == other->m_enable && m_brightness == other->m_brightness &&
           m_spreadAngle == other->m_spreadAngle && m_fadeRange == other->m_fadeRange &&
           m_color[0] == other->m_color[0] && m_color[1] == other->m_color[1] && m_color[2] == other->m_color[2] &&
           m_priority == other->m_priority && m_falloff == other->m_falloff && m_textureFile == other->m_textureFile &&
           m_iesFile == other->m_iesFile && m_textureSize == other->m_textureSize &&
           m_isectEnable == other->m_isectEnable && getIsectMask() == other->getIsectMask();
}
