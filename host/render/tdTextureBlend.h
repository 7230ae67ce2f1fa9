#pragma once

#include <atomic>
#include <cstdint>

#include "host/base/tbMemBase.h"
#include "host/render/tdElement.h"

// How a texture unit combines the texture with the incoming colour
// (the texture environment). The default is modulate.
class tdTextureBlend : public tbMemBase {
public:
    enum Mode { MODE_MODULATE = 0, MODE_REPLACE = 1, MODE_DECAL = 2, MODE_ADD = 3 };

    tdTextureBlend();
    // Sets the mode (MODE_*); an unknown mode is refused with a warning.
    void setMode(int mode);
    int getMode() const { return m_mode; }
    // Applies the mode to the active texture unit. Draw thread only.
    void apply() const;
    // Changes with every change of the mode.
    std::uint32_t getRevision() const { return m_revision.load(std::memory_order_acquire); }

    // Texture-blend object per texture unit (eight; plain pointers: a state
    // that holds the element keeps them alive).
    class Element : public tdElement {
    public:
        static constexpr int Id = TD_ELEMENT_TEXTURE_BLEND;
        static constexpr int NUM_UNITS = 8;
        int getId() const override { return Id; }
        bool operator==(const Element& o) const;
        // True when OpenGL holds these values (applied: what it was given last)
        // and every resource is at the revision it was applied with.
        bool isApplied(const Element& applied, const tdElementApply& gl) const {
            for (int unit = 0; unit < NUM_UNITS; ++unit)
                if (!isUnitApplied(unit, applied, gl)) return false;
            return true;
        }
        // The same for one unit.
        bool isUnitApplied(int unit, const Element& applied, const tdElementApply& gl) const {
            const tdTextureBlend* object = blend[unit];
            return object == applied.blend[unit] && gl.getAppliedRevision(unit) == (object ? object->getRevision() : 0);
        }
        // Applies the values to OpenGL over what it holds (applied, which the
        // draw context then updates); true when OpenGL was called. Draw
        // thread, through the draw context.
        bool apply(const Element& applied, tdElementApply& gl) const;
        static constexpr int NUM_RESOURCES = NUM_UNITS;
        // The resources the element names (for the state that holds it, which
        // keeps them alive).
        const tbMemBase* getResource(int unit) const { return blend[unit]; }
        tdTextureBlend* blend[NUM_UNITS] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    };

protected:
    ~tdTextureBlend() override;

private:
    int m_mode = MODE_MODULATE;
    std::atomic<std::uint32_t> m_revision;
};
