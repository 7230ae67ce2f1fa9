#include "host/render/tdElementSet.h"

tdElement* tdElementSet::get(int id) { return const_cast<tdElement*>(static_cast<const tdElementSet*>(this)->get(id)); }

const tdElement* tdElementSet::get(int id) const {
    switch (id) {
        case TD_ELEMENT_ALPHA_BLEND:
            return &alphaBlend;
        case TD_ELEMENT_LIGHT:
            return &light;
        case TD_ELEMENT_TEXTURE:
            return &texture;
        case TD_ELEMENT_TEXTURE_BLEND:
            return &textureBlend;
        case TD_ELEMENT_DEPTH_TEST:
            return &depthTest;
        case TD_ELEMENT_DEPTH_WRITE:
            return &depthWrite;
        case TD_ELEMENT_FOG:
            return &fog;
        case TD_ELEMENT_TEXTURE_COORD_GEN:
            return &textureCoordGen;
        case TD_ELEMENT_MODEL_VIEW:
            return &modelView;
        case TD_ELEMENT_PROJECTION:
            return &projection;
        case TD_ELEMENT_TEXTURE_MATRIX:
            return &textureMatrix;
        case TD_ELEMENT_DECAL:
            return &decal;
        case TD_ELEMENT_NORMALIZE:
            return &normalize;
        case TD_ELEMENT_MULTISAMPLE:
            return &multiSample;
        default:
            return nullptr;
    }
}

// The element's getId() names its concrete type; every element class of the
// render layer keeps the two in step.
bool tdElementSet::set(const tdElement& element) {
    switch (element.getId()) {
        case TD_ELEMENT_ALPHA_BLEND:
            alphaBlend = static_cast<const tdAlphaBlend::Element&>(element);
            return true;
        case TD_ELEMENT_LIGHT:
            light = static_cast<const tdLight::Element&>(element);
            return true;
        case TD_ELEMENT_TEXTURE:
            texture = static_cast<const tdTexture::Element&>(element);
            return true;
        case TD_ELEMENT_TEXTURE_BLEND:
            textureBlend = static_cast<const tdTextureBlend::Element&>(element);
            return true;
        case TD_ELEMENT_DEPTH_TEST:
            depthTest = static_cast<const tdDepthTest::Element&>(element);
            return true;
        case TD_ELEMENT_DEPTH_WRITE:
            depthWrite = static_cast<const tdDepthWrite::Element&>(element);
            return true;
        case TD_ELEMENT_FOG:
            fog = static_cast<const tdFog::Element&>(element);
            return true;
        case TD_ELEMENT_TEXTURE_COORD_GEN:
            textureCoordGen = static_cast<const tdTextureCoordGen::Element&>(element);
            return true;
        case TD_ELEMENT_MODEL_VIEW:
            modelView = static_cast<const tdTransform::ElementModelView&>(element);
            return true;
        case TD_ELEMENT_PROJECTION:
            projection = static_cast<const tdTransform::ElementProjection&>(element);
            return true;
        case TD_ELEMENT_TEXTURE_MATRIX:
            textureMatrix = static_cast<const tdTransform::ElementTexture&>(element);
            return true;
        case TD_ELEMENT_DECAL:
            decal = static_cast<const tdDecal::Element&>(element);
            return true;
        case TD_ELEMENT_NORMALIZE:
            normalize = static_cast<const tdNormalize::Element&>(element);
            return true;
        case TD_ELEMENT_MULTISAMPLE:
            multiSample = static_cast<const tdMultiSample::Element&>(element);
            return true;
        default:
            return false;
    }
}

void tdElementSet::copyKind(int id, const tdElementSet& from) {
    if (const tdElement* element = from.get(id)) set(*element);
}

void tdElementSet::resetKind(int id) {
    static const tdElementSet defaults;
    copyKind(id, defaults);
}
