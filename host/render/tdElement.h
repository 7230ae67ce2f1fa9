#pragma once

// Kinds of render element. Every element kind has one id; the draw context
// keeps the current value of each kind, and a tdState holds a sparse set.
enum tdElementId {
    TD_ELEMENT_ALPHA_BLEND = 0,
    TD_ELEMENT_LIGHT,
    TD_ELEMENT_TEXTURE,
    TD_ELEMENT_TEXTURE_BLEND,
    TD_ELEMENT_DEPTH_TEST,
    TD_ELEMENT_DEPTH_WRITE,
    TD_ELEMENT_FOG,
    TD_ELEMENT_TEXTURE_COORD_GEN,
    TD_ELEMENT_MODEL_VIEW,
    TD_ELEMENT_PROJECTION,
    TD_ELEMENT_TEXTURE_MATRIX,
    TD_ELEMENT_DECAL,
    TD_ELEMENT_NORMALIZE,
    TD_ELEMENT_MULTISAMPLE,
    TD_ELEMENT_COUNT
};

// Base of the render elements: small value objects, built where they are used
// and handed to tdDrawContext::setElement, which copies their values.
class tdElement {
public:
    virtual ~tdElement() = default;
    // The element kind (a tdElementId).
    virtual int getId() const = 0;

protected:
    tdElement() = default;
    tdElement(const tdElement&) = default;
    tdElement& operator=(const tdElement&) = default;
};
