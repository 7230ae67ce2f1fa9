#pragma once

// The one table of render element kinds, indexed by tdElementId: where a
// kind's value sits in a tdElementSet, whether a state governs it, when it is
// applied among the others, and how it applies itself. The draw context and
// the element set go through this table instead of switching on the id.
//
// A new kind takes its id in tdElementId, its element class (compare and
// apply, and its resources if it names any), its slot in tdElementSet and one
// row here; the compiler checks that every id has exactly one row, in id
// order, and that tdElementSet counts every resource.

#include <array>
#include <cstddef>

#include "host/render/tdElementSet.h"

namespace tdImpl {

// Where a kind goes in the order applyAll and setState follow: by rank, then
// by id within a rank.
enum ApplyRank {
    // Model-view first: an eye-linear coordinate generation takes the
    // model-view in force when its planes are applied.
    APPLY_RANK_MODEL_VIEW = 0,
    // The other matrices.
    APPLY_RANK_MATRIX = 1,
    // Everything else.
    APPLY_RANK_OTHER = 2,
    APPLY_RANK_COUNT = 3
};

// Whether a state governs a kind: a state that does not hold it falls back
// to the inherit state and the defaults. The others belong to each draw and
// change only when a state holds them.
enum Governed { GOVERNED_BY_DRAW = 0, GOVERNED_BY_STATE = 1 };

struct ElementKind {
    int id;
    Governed governed;
    ApplyRank rank;
    // The kind's value in a set.
    tdElement* (*slot)(tdElementSet& set);
    const tdElement* (*constSlot)(const tdElementSet& set);
    // Copies an element of this kind into its slot.
    void (*assign)(tdElementSet& set, const tdElement& element);
    // Applies the kind's current value where OpenGL does not hold it already
    // (the element's isApplied and apply); true when OpenGL was called.
    bool (*apply)(const tdElementSet& current, tdElementSet& applied, tdElementApply& gl);
    // Makes an element of this kind current, then applies it as apply does.
    bool (*install)(tdElementSet& current, const tdElement& element, tdElementSet& applied, tdElementApply& gl);
    // How many counted resources an element of the kind names, and which.
    int numResources;
    const tbMemBase* (*resource)(const tdElement& element, int index);
};

// The element's own isApplied and apply over the applied value.
template <class E>
bool applyElement(const E& value, E& applied, tdElementApply& gl) {
    if (gl.isKnown() && value.isApplied(applied, gl)) return false;
    const bool called = value.apply(applied, gl);
    applied = value;  // what OpenGL holds now
    return called;
}

// The row of the element class E, kept in the set's member Slot.
template <class E, E tdElementSet::*Slot>
constexpr ElementKind makeKind(Governed governed, ApplyRank rank) {
    return ElementKind{
        E::Id,
        governed,
        rank,
        [](tdElementSet& set) -> tdElement* { return &(set.*Slot); },
        [](const tdElementSet& set) -> const tdElement* { return &(set.*Slot); },
        [](tdElementSet& set, const tdElement& element) { set.*Slot = static_cast<const E&>(element); },
        [](const tdElementSet& current, tdElementSet& applied, tdElementApply& gl) {
            return applyElement(current.*Slot, applied.*Slot, gl);
        },
        [](tdElementSet& current, const tdElement& element, tdElementSet& applied, tdElementApply& gl) {
            current.*Slot = static_cast<const E&>(element);
            return applyElement(current.*Slot, applied.*Slot, gl);
        },
        E::NUM_RESOURCES,
        [](const tdElement& element, int index) { return static_cast<const E&>(element).getResource(index); }};
}

inline constexpr ElementKind ELEMENT_KINDS[] = {
    makeKind<tdAlphaBlend::Element, &tdElementSet::alphaBlend>(GOVERNED_BY_STATE, APPLY_RANK_OTHER),
    makeKind<tdLight::Element, &tdElementSet::light>(GOVERNED_BY_STATE, APPLY_RANK_OTHER),
    makeKind<tdTexture::Element, &tdElementSet::texture>(GOVERNED_BY_STATE, APPLY_RANK_OTHER),
    makeKind<tdTextureBlend::Element, &tdElementSet::textureBlend>(GOVERNED_BY_STATE, APPLY_RANK_OTHER),
    makeKind<tdDepthTest::Element, &tdElementSet::depthTest>(GOVERNED_BY_STATE, APPLY_RANK_OTHER),
    makeKind<tdDepthWrite::Element, &tdElementSet::depthWrite>(GOVERNED_BY_STATE, APPLY_RANK_OTHER),
    makeKind<tdFog::Element, &tdElementSet::fog>(GOVERNED_BY_STATE, APPLY_RANK_OTHER),
    makeKind<tdTextureCoordGen::Element, &tdElementSet::textureCoordGen>(GOVERNED_BY_STATE, APPLY_RANK_OTHER),
    makeKind<tdTransform::ElementModelView, &tdElementSet::modelView>(GOVERNED_BY_DRAW, APPLY_RANK_MODEL_VIEW),
    makeKind<tdTransform::ElementProjection, &tdElementSet::projection>(GOVERNED_BY_DRAW, APPLY_RANK_MATRIX),
    makeKind<tdTransform::ElementTexture, &tdElementSet::textureMatrix>(GOVERNED_BY_STATE, APPLY_RANK_MATRIX),
    makeKind<tdDecal::Element, &tdElementSet::decal>(GOVERNED_BY_DRAW, APPLY_RANK_OTHER),
    makeKind<tdNormalize::Element, &tdElementSet::normalize>(GOVERNED_BY_DRAW, APPLY_RANK_OTHER),
    makeKind<tdMultiSample::Element, &tdElementSet::multiSample>(GOVERNED_BY_DRAW, APPLY_RANK_OTHER),
};

static_assert(sizeof(ELEMENT_KINDS) / sizeof(ELEMENT_KINDS[0]) == TD_ELEMENT_COUNT,
              "every element kind has one row in ELEMENT_KINDS");

constexpr bool rowsInIdOrder() {
    for (int id = 0; id < TD_ELEMENT_COUNT; ++id)
        if (ELEMENT_KINDS[id].id != id) return false;
    return true;
}
static_assert(rowsInIdOrder(), "the rows of ELEMENT_KINDS follow tdElementId");

constexpr std::array<int, TD_ELEMENT_COUNT> makeApplyOrder() {
    std::array<int, TD_ELEMENT_COUNT> order{};
    std::size_t next = 0;
    for (int rank = 0; rank < APPLY_RANK_COUNT; ++rank)
        for (int id = 0; id < TD_ELEMENT_COUNT; ++id)
            if (ELEMENT_KINDS[id].rank == rank) order[next++] = id;
    return order;
}

constexpr std::array<int, TD_ELEMENT_COUNT> makeResourceOffsets() {
    std::array<int, TD_ELEMENT_COUNT> offsets{};
    int next = 0;
    for (int id = 0; id < TD_ELEMENT_COUNT; ++id) {
        offsets[id] = next;
        next += ELEMENT_KINDS[id].numResources;
    }
    return offsets;
}

// Where each kind's resources start in a state's references (tdState).
inline constexpr std::array<int, TD_ELEMENT_COUNT> RESOURCE_OFFSETS = makeResourceOffsets();
static_assert(RESOURCE_OFFSETS[TD_ELEMENT_COUNT - 1] + ELEMENT_KINDS[TD_ELEMENT_COUNT - 1].numResources ==
                  tdElementSet::NUM_RESOURCES,
              "tdElementSet::NUM_RESOURCES counts the resources of every kind");

// The kinds in the order applyAll and setState go through them.
inline constexpr std::array<int, TD_ELEMENT_COUNT> APPLY_ORDER = makeApplyOrder();
static_assert(APPLY_ORDER[0] == TD_ELEMENT_MODEL_VIEW, "the model-view goes first");

}  // namespace tdImpl
