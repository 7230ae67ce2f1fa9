#pragma once

// One value of every element kind, held by value. The draw context keeps its
// current values and its push stack in these, and a state keeps its sparse
// set in one, so that neither allocates per frame.

#include "host/render/tdFog.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdTexture.h"
#include "host/render/tdTextureBlend.h"
#include "host/render/tdTextureCoordGen.h"

struct tdElementSet {
    tdAlphaBlend::Element alphaBlend;
    tdLight::Element light;
    tdTexture::Element texture;
    tdTextureBlend::Element textureBlend;
    tdDepthTest::Element depthTest;
    tdDepthWrite::Element depthWrite;
    tdFog::Element fog;
    tdTextureCoordGen::Element textureCoordGen;
    tdTransform::ElementModelView modelView;
    tdTransform::ElementProjection projection;
    tdTransform::ElementTexture textureMatrix;
    tdDecal::Element decal;
    tdNormalize::Element normalize;
    tdMultiSample::Element multiSample;

    // How many counted resources the elements of one set can name (what a
    // state keeps references on); the kind table checks the sum.
    static constexpr int NUM_RESOURCES = tdTexture::Element::NUM_RESOURCES + tdTextureBlend::Element::NUM_RESOURCES +
                                         tdFog::Element::NUM_RESOURCES + tdTextureCoordGen::Element::NUM_RESOURCES;

    // The element of a kind (null for an unknown id).
    tdElement* get(int id);
    const tdElement* get(int id) const;
    // Copies the values of an element into the slot of its kind; returns
    // false for an unknown kind.
    bool set(const tdElement& element);
    // Copies one kind's value from another set.
    void copyKind(int id, const tdElementSet& from);
    // Returns one kind to its default value.
    void resetKind(int id);
};
