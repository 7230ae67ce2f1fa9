#pragma once

#include <cstdint>

class tbMemBase;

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

    // Kinds that name counted resources (textures, fogs...) by plain pointer
    // say how many and which, so that a state holding the element keeps them
    // alive; the others name none.
    static constexpr int NUM_RESOURCES = 0;
    const tbMemBase* getResource(int) const { return nullptr; }

protected:
    tdElement() = default;
    tdElement(const tdElement&) = default;
    tdElement& operator=(const tdElement&) = default;
};

class tdDrawContext;

// What an element needs from the draw context while it applies itself to
// OpenGL (its apply member): whether the values OpenGL holds are known, the
// revisions of the resources applied per texture unit, and the context's
// texture-unit bookkeeping. Made by the draw context for one kind at a time.
class tdElementApply {
public:
    // True when the applied values are what OpenGL holds, so that only what
    // differs needs OpenGL calls; false applies everything.
    bool isKnown() const { return m_known; }
    // The revision of the resource applied on a unit (0: none), kept per kind.
    std::uint32_t getAppliedRevision(int unit) const { return m_revisions[unit]; }
    std::uint32_t& appliedRevision(int unit) { return m_revisions[unit]; }
    // Makes a texture unit the active one (no OpenGL call when it already is).
    void setActiveUnit(int unit) {
        if (unit != *m_activeUnit) activateUnit(unit);
    }
    // Records the OpenGL texture bound on a unit (restoreTextureBinding binds it again).
    void setBoundTexture(int unit, unsigned int name);

private:
    friend class tdDrawContext;
    tdElementApply(tdDrawContext& context, bool known, std::uint32_t* revisions, const int* activeUnit)
        : m_context(context), m_known(known), m_revisions(revisions), m_activeUnit(activeUnit) {}
    void activateUnit(int unit);

    tdDrawContext& m_context;
    bool m_known;
    std::uint32_t* m_revisions;
    const int* m_activeUnit;
};
