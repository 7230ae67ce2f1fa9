#pragma once

#include <atomic>
#include <cstdint>

#include "host/base/tbBase.h"
#include "host/base/tbLock.h"
#include "host/render/tdElementSet.h"

// A render state: a sparse set of element values, plus the flags the host's
// bins read. A kind the state does not hold falls back, when drawn, to the
// draw context's inherit state and then to the defaults.
//
// Threads: the application thread changes a state while draw threads of
// frames in flight apply it, so every change and every reading on another
// thread (the draw context's setState, copyFrom) holds the state's lock.
// The application thread, the only one that changes states, may read them
// without it. Resources an element names (a fog, a texture) have rules of
// their own.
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
    // resources it names through setElement only, so that they are kept. The
    // pointer is into the state: on a thread that does not change the state,
    // read it only under lockElements.
    tdElement* getElement(int id);
    const tdElement* getElement(int id) const;
    bool hasElement(int id) const {
        return id >= 0 && id < TD_ELEMENT_COUNT && ((m_present.load(std::memory_order_relaxed) >> id) & 1u);
    }
    // Which kinds are present, one bit per tdElementId.
    std::uint32_t getPresentMask() const { return m_present.load(std::memory_order_relaxed); }
    // Removes every kind (and lets go of the resources they named).
    void clear();
    // Makes this state a copy of other: its elements (holding their
    // resources) and flags.
    void copyFrom(const tdState& other);
    // The lock that guards the elements (held while another thread reads them).
    void lockElements() const { m_lock.lock(); }
    void unlockElements() const { m_lock.unlock(); }

    // Self-lit geometry (lamps, signs, light points): the scene draws it
    // again after the light map, so that night does not darken it.
    void setSelfLit(bool selfLit) { m_selfLit.store(selfLit, std::memory_order_relaxed); }
    bool getSelfLit() const { return m_selfLit.load(std::memory_order_relaxed); }
    // Translucent geometry goes to the transparent bin.
    void setTransparent(bool transparent) { m_transparent.store(transparent, std::memory_order_relaxed); }
    bool getTransparent() const { return m_transparent.load(std::memory_order_relaxed); }

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

protected:
    ~tdState() override;

private:
    // Refreshes the references on the resources kind id names.
    void holdResources(int id);

    mutable tbLock m_lock;
    tdElementSet m_elements;
    // References on the resources the held elements name, kind after kind.
    tbRefPtr<const tbMemBase> m_resources[tdElementSet::NUM_RESOURCES];
    std::atomic<std::uint32_t> m_present{0};
    std::atomic<bool> m_selfLit{false};
    std::atomic<bool> m_transparent{false};
};
