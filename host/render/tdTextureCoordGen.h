#pragma once

#include <atomic>
#include <cstdint>

#include "host/base/tbMemBase.h"
#include "host/base/tbPlane.h"
#include "host/render/tdElement.h"

// Texture-coordinate generation for unit 0: per dimension (0 S, 1 T, 2 R,
// 3 Q) a mode (host codes 0 object linear, 1 eye linear) and a plane.
class tdTextureCoordGen : public tbMemBase {
public:
    enum Dimension { DIMENSION_S = 0, DIMENSION_T = 1, DIMENSION_R = 2, DIMENSION_Q = 3 };
    enum Mode { MODE_OBJECT_LINEAR = 0, MODE_EYE_LINEAR = 1 };

    tdTextureCoordGen();
    void setMode(int dimension, int mode);
    int getMode(int dimension) const;
    void setPlane(int dimension, const tbPlane<float>& plane);
    const tbPlane<float>& getPlane(int dimension) const;
    // Applies modes and planes (not the enables). Draw thread only; an eye
    // linear plane takes the model-view current at that moment.
    void apply() const;
    // Changes with every change of a mode or a plane.
    std::uint32_t getRevision() const { return m_revision.load(std::memory_order_acquire); }

    // Per coordinate S, T, R, Q an enable, and the generator (a plain pointer:
    // a state that holds the element keeps it alive).
    class Element : public tdElement {
    public:
        static constexpr int Id = TD_ELEMENT_TEXTURE_COORD_GEN;
        int getId() const override { return Id; }
        bool operator==(const Element& o) const {
            return on[0] == o.on[0] && on[1] == o.on[1] && on[2] == o.on[2] && on[3] == o.on[3] &&
                   generator == o.generator;
        }
        // True when OpenGL holds these values (applied: what it was given last)
        // and every resource is at the revision it was applied with.
        bool isApplied(const Element& applied, const tdElementApply& gl) const {
            return *this == applied && gl.getAppliedRevision(0) == (generator ? generator->getRevision() : 0);
        }
        // Applies the values to OpenGL over what it holds (applied, which the
        // draw context then updates); true when OpenGL was called. Draw
        // thread, through the draw context.
        bool apply(const Element& applied, tdElementApply& gl) const;
        bool on[4] = {false, false, false, false};
        static constexpr int NUM_RESOURCES = 1;
        // The resources the element names (for the state that holds it, which
        // keeps them alive).
        const tbMemBase* getResource(int) const { return generator; }
        tdTextureCoordGen* generator = nullptr;
    };

protected:
    ~tdTextureCoordGen() override;

private:
    int m_mode[4] = {MODE_OBJECT_LINEAR, MODE_OBJECT_LINEAR, MODE_OBJECT_LINEAR, MODE_OBJECT_LINEAR};
    tbPlane<float> m_plane[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    std::atomic<std::uint32_t> m_revision;
};
