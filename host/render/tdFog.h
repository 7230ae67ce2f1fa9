#pragma once

#include <atomic>
#include <cstdint>

#include "host/base/tbMemBase.h"
#include "host/render/tdElement.h"

// Fog: type (host codes 1 linear, 2 exponential, 3 exponential squared),
// density, start and end of the range, colour.
//
// Threads: a fog may be changed on one thread while a draw thread applies it
// (the light map's channel fog, which cloud layers of other windows name);
// each value is kept in an atomic, so a reader sees every value whole, the
// values of one change possibly only in part.
class tdFog : public tbMemBase {
public:
    enum Type { TYPE_LINEAR = 1, TYPE_EXP = 2, TYPE_EXP2 = 3 };

    tdFog();

    void setType(int type);
    int getType() const { return m_type.load(std::memory_order_relaxed); }
    void setDensity(float density);
    float getDensity() const { return m_density.load(std::memory_order_relaxed); }
    void setRange(float start, float end);
    void getRange(float* start, float* end) const;
    void setColor(float r, float g, float b, float a);
    void getColor(float* r, float* g, float* b, float* a) const;
    // Takes over every setting of other (a new revision).
    void copyFrom(const tdFog& other);
    // How much fog covers an object at this distance from the eye, 0 (none)
    // to 1 (all fog), by the fog's type.
    float getValue(float distance) const;
    // Applies the fog's settings to OpenGL (not its enable). Draw thread only.
    // An unknown type is refused by setType with a warning.
    void apply() const;
    // Changes with every change of a setting, to a value no other resource
    // has had, so a draw context re-applies a changed fog.
    std::uint32_t getRevision() const { return m_revision.load(std::memory_order_acquire); }

    // Fog on/off and the fog object (a plain pointer: a state that holds the
    // element keeps the fog alive).
    class Element : public tdElement {
    public:
        static constexpr int Id = TD_ELEMENT_FOG;
        int getId() const override { return Id; }
        bool operator==(const Element& o) const { return on == o.on && fog == o.fog; }
        // True when OpenGL holds these values (applied: what it was given last)
        // and every resource is at the revision it was applied with.
        bool isApplied(const Element& applied, const tdElementApply& gl) const {
            const tdFog* active = on ? fog : nullptr;
            return *this == applied && gl.getAppliedRevision(0) == (active ? active->getRevision() : 0);
        }
        // Applies the values to OpenGL over what it holds (applied, which the
        // draw context then updates); true when OpenGL was called. Draw
        // thread, through the draw context.
        bool apply(const Element& applied, tdElementApply& gl) const;
        bool on = false;
        static constexpr int NUM_RESOURCES = 1;
        // The resources the element names (for the state that holds it, which
        // keeps them alive).
        const tbMemBase* getResource(int) const { return fog; }
        tdFog* fog = nullptr;
    };

protected:
    ~tdFog() override;

private:
    void touch();

    std::atomic<int> m_type{TYPE_EXP};
    std::atomic<float> m_density{0.0f};
    std::atomic<float> m_start{0.0f}, m_end{1.0f};
    std::atomic<float> m_color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::atomic<std::uint32_t> m_revision;
};
