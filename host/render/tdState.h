#pragma once

#include <cstdint>

#include "host/base/tbBase.h"
#include "host/render/tdElementSet.h"

// A render state: a sparse set of element values, plus the flags the host's
// bins read. A kind the state does not hold falls back, when drawn, to the
// draw context's inherit state and then to the defaults.
class tdState : public tbBase {
public:
    tdState();
    // A new tdState, held by whoever keeps it (every class is made with create()).
    static tdState* create();

    // Sets a kind to a copy of the element's values and keeps the resources
    // it names (textures, fog...) alive while the state holds it; null
    // removes the kind named by id.
    void setElement(int id, const tdElement* element);
    // The element of that kind held by the state, or null. Change which
    // resources it names through setElement only, so that they are kept.
    tdElement* getElement(int id);
    const tdElement* getElement(int id) const;
    bool hasElement(int id) const { return id >= 0 && id < TD_ELEMENT_COUNT && ((m_present >> id) & 1u); }
    // Which kinds are present, one bit per tdElementId.
    std::uint32_t getPresentMask() const { return m_present; }
    // Removes every kind (and lets go of the resources they named).
    void clear();

    // Self-lit geometry (lamps, signs, light points): the scene draws it
    // again after the light map, so that night does not darken it.
    void setSelfLit(bool selfLit) { m_selfLit = selfLit; }
    bool getSelfLit() const { return m_selfLit; }
    // Translucent geometry goes to the transparent bin.
    void setTransparent(bool transparent) { m_transparent = transparent; }
    bool getTransparent() const { return m_transparent; }

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

protected:
    ~tdState() override;

private:
    // Refreshes the references on the resources kind id names.
    void holdResources(int id);

    tdElementSet m_elements;
    // References on the resources the held elements name, kind after kind.
    tbRefPtr<const tbMemBase> m_resources[tdElementSet::NUM_RESOURCES];
    std::uint32_t m_present = 0;
    bool m_selfLit = false;
    bool m_transparent = false;
};
