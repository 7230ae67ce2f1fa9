#pragma once

// The render elements that carry no resource object of their own. Host codes
// (blend factors, depth functions) are listed in docs/host.md with the OpenGL
// meaning of each.

#include "host/base/tbMatrix.h"
#include "host/render/tdElement.h"

// Alpha blending: on/off, source and destination factor (host codes 0..9:
// zero, one, src colour, 1-src colour, src alpha, 1-src alpha, dst colour,
// 1-dst colour, dst alpha, 1-dst alpha), and a fourth value kept at 0.
class tdAlphaBlend {
public:
    enum Factor {
        FACTOR_ZERO = 0,
        FACTOR_ONE = 1,
        FACTOR_SRC_COLOR = 2,
        FACTOR_ONE_MINUS_SRC_COLOR = 3,
        FACTOR_SRC_ALPHA = 4,
        FACTOR_ONE_MINUS_SRC_ALPHA = 5,
        FACTOR_DST_COLOR = 6,
        FACTOR_ONE_MINUS_DST_COLOR = 7,
        FACTOR_DST_ALPHA = 8,
        FACTOR_ONE_MINUS_DST_ALPHA = 9
    };
    class Element : public tdElement {
    public:
        static constexpr int Id = TD_ELEMENT_ALPHA_BLEND;
        int getId() const override { return Id; }
        bool operator==(const Element& o) const {
            return on == o.on && source == o.source && destination == o.destination && fourth == o.fourth;
        }
        // True when OpenGL holds these values (applied: what it was given last).
        bool isApplied(const Element& applied, const tdElementApply&) const { return *this == applied; }
        // Applies the values to OpenGL over what it holds (applied, which the
        // draw context then updates); true when OpenGL was called. Draw
        // thread, through the draw context.
        bool apply(const Element& applied, tdElementApply& gl) const;
        bool on = false;
        int source = FACTOR_ONE;
        int destination = FACTOR_ZERO;
        int fourth = 0;
    };
};

// Fixed-function lighting on or off.
class tdLight {
public:
    class Element : public tdElement {
    public:
        static constexpr int Id = TD_ELEMENT_LIGHT;
        int getId() const override { return Id; }
        bool operator==(const Element& o) const { return on == o.on; }
        // True when OpenGL holds these values (applied: what it was given last).
        bool isApplied(const Element& applied, const tdElementApply&) const { return *this == applied; }
        // Applies the values to OpenGL over what it holds (applied, which the
        // draw context then updates); true when OpenGL was called. Draw
        // thread, through the draw context.
        bool apply(const Element& applied, tdElementApply& gl) const;
        bool on = false;
    };
};

// Depth test: on/off and function (host codes 0..7: never, less, equal, less
// or equal, greater, not equal, greater or equal, always).
class tdDepthTest {
public:
    enum Function {
        FUNCTION_NEVER = 0,
        FUNCTION_LESS = 1,
        FUNCTION_EQUAL = 2,
        FUNCTION_LEQUAL = 3,
        FUNCTION_GREATER = 4,
        FUNCTION_NOTEQUAL = 5,
        FUNCTION_GEQUAL = 6,
        FUNCTION_ALWAYS = 7
    };
    class Element : public tdElement {
    public:
        static constexpr int Id = TD_ELEMENT_DEPTH_TEST;
        int getId() const override { return Id; }
        bool operator==(const Element& o) const { return on == o.on && function == o.function; }
        // True when OpenGL holds these values (applied: what it was given last).
        bool isApplied(const Element& applied, const tdElementApply&) const { return *this == applied; }
        // Applies the values to OpenGL over what it holds (applied, which the
        // draw context then updates); true when OpenGL was called. Draw
        // thread, through the draw context.
        bool apply(const Element& applied, tdElementApply& gl) const;
        bool on = true;
        int function = FUNCTION_LEQUAL;
    };
};

// Depth writes on or off.
class tdDepthWrite {
public:
    class Element : public tdElement {
    public:
        static constexpr int Id = TD_ELEMENT_DEPTH_WRITE;
        int getId() const override { return Id; }
        bool operator==(const Element& o) const { return on == o.on; }
        // True when OpenGL holds these values (applied: what it was given last).
        bool isApplied(const Element& applied, const tdElementApply&) const { return *this == applied; }
        // Applies the values to OpenGL over what it holds (applied, which the
        // draw context then updates); true when OpenGL was called. Draw
        // thread, through the draw context.
        bool apply(const Element& applied, tdElementApply& gl) const;
        bool on = true;
    };
};

// Transform elements: the model-view and projection matrices and the texture
// matrix (of texture unit 0, the one unit whose matrix the host drives).
// Matrices are in the host's row-vector convention, which is OpenGL's memory
// layout.
class tdTransform {
public:
    class ElementModelView : public tdElement {
    public:
        static constexpr int Id = TD_ELEMENT_MODEL_VIEW;
        int getId() const override { return Id; }
        bool operator==(const ElementModelView& o) const { return matrix == o.matrix; }
        // True when OpenGL holds these values (applied: what it was given last).
        bool isApplied(const ElementModelView& applied, const tdElementApply&) const { return *this == applied; }
        // Applies the values to OpenGL over what it holds (applied, which the
        // draw context then updates); true when OpenGL was called. Draw
        // thread, through the draw context.
        bool apply(const ElementModelView& applied, tdElementApply& gl) const;
        tbMatrix<float> matrix;
    };
    class ElementProjection : public tdElement {
    public:
        static constexpr int Id = TD_ELEMENT_PROJECTION;
        int getId() const override { return Id; }
        bool operator==(const ElementProjection& o) const { return matrix == o.matrix; }
        // True when OpenGL holds these values (applied: what it was given last).
        bool isApplied(const ElementProjection& applied, const tdElementApply&) const { return *this == applied; }
        // Applies the values to OpenGL over what it holds (applied, which the
        // draw context then updates); true when OpenGL was called. Draw
        // thread, through the draw context.
        bool apply(const ElementProjection& applied, tdElementApply& gl) const;
        // glOrtho's matrix for these planes.
        void makeOrthographic(float left, float right, float bottom, float top, float nearPlane, float farPlane);
        // glFrustum's matrix for these planes.
        void makePerspective(float left, float right, float bottom, float top, float nearPlane, float farPlane);
        tbMatrix<float> matrix;
    };
    class ElementTexture : public tdElement {
    public:
        static constexpr int Id = TD_ELEMENT_TEXTURE_MATRIX;
        int getId() const override { return Id; }
        bool operator==(const ElementTexture& o) const { return matrix == o.matrix; }
        // True when OpenGL holds these values (applied: what it was given last).
        bool isApplied(const ElementTexture& applied, const tdElementApply&) const { return *this == applied; }
        // Applies the values to OpenGL over what it holds (applied, which the
        // draw context then updates); true when OpenGL was called. Draw
        // thread, through the draw context.
        bool apply(const ElementTexture& applied, tdElementApply& gl) const;
        // The matrix of a texture unit; only unit 0 has one.
        tbMatrix<float>& getMatrix(int unit = 0) {
            (void)unit;
            return matrix;
        }
        const tbMatrix<float>& getMatrix(int unit = 0) const {
            (void)unit;
            return matrix;
        }
        tbMatrix<float> matrix;
    };
};

// Polygon offset: on/off, factor and units.
class tdDecal {
public:
    class Element : public tdElement {
    public:
        static constexpr int Id = TD_ELEMENT_DECAL;
        int getId() const override { return Id; }
        bool operator==(const Element& o) const { return on == o.on && factor == o.factor && units == o.units; }
        // True when OpenGL holds these values (applied: what it was given last).
        bool isApplied(const Element& applied, const tdElementApply&) const { return *this == applied; }
        // Applies the values to OpenGL over what it holds (applied, which the
        // draw context then updates); true when OpenGL was called. Draw
        // thread, through the draw context.
        bool apply(const Element& applied, tdElementApply& gl) const;
        bool on = false;
        float factor = 0.0f;
        float units = 0.0f;
    };
};

// Renormalising of normals on or off.
class tdNormalize {
public:
    class Element : public tdElement {
    public:
        static constexpr int Id = TD_ELEMENT_NORMALIZE;
        int getId() const override { return Id; }
        bool operator==(const Element& o) const { return on == o.on; }
        // True when OpenGL holds these values (applied: what it was given last).
        bool isApplied(const Element& applied, const tdElementApply&) const { return *this == applied; }
        // Applies the values to OpenGL over what it holds (applied, which the
        // draw context then updates); true when OpenGL was called. Draw
        // thread, through the draw context.
        bool apply(const Element& applied, tdElementApply& gl) const;
        bool on = false;
    };
};

// Multisampling: multisample switch, sample coverage switch, coverage invert
// and coverage value.
class tdMultiSample {
public:
    class Element : public tdElement {
    public:
        static constexpr int Id = TD_ELEMENT_MULTISAMPLE;
        int getId() const override { return Id; }
        bool operator==(const Element& o) const {
            return multisample == o.multisample && sampleCoverage == o.sampleCoverage && invert == o.invert &&
                   coverage == o.coverage;
        }
        // True when OpenGL holds these values (applied: what it was given last).
        bool isApplied(const Element& applied, const tdElementApply&) const { return *this == applied; }
        // Applies the values to OpenGL over what it holds (applied, which the
        // draw context then updates); true when OpenGL was called. Draw
        // thread, through the draw context.
        bool apply(const Element& applied, tdElementApply& gl) const;
        // Takes over the values of another multisample element (null: defaults).
        void copyLocal(const tdElement* other);
        bool multisample = false;
        bool sampleCoverage = false;
        bool invert = false;
        float coverage = 1.0f;
    };
};
