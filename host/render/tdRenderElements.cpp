#include "host/render/tdRenderElements.h"

#include "host/base/tbNotify.h"
#include "host/render/Implementation/tdGL.h"

void tdTransform::ElementProjection::makeOrthographic(float left, float right, float bottom, float top, float nearPlane,
                                                      float farPlane) {
    matrix.makeIdentity();
    const double width = double(right) - left, height = double(top) - bottom, depth = double(farPlane) - nearPlane;
    if (width == 0.0 || height == 0.0 || depth == 0.0) {
        tbNotify::print(tbNotify::LEVEL_WARNING, nullptr,
                        "tdTransform::ElementProjection::makeOrthographic: empty volume, identity kept");
        return;
    }
    // glOrtho's matrix; the host's row-vector storage is OpenGL's column
    // layout, so the translation goes to elements 12 to 14.
    matrix.m[0] = float(2.0 / width);
    matrix.m[5] = float(2.0 / height);
    matrix.m[10] = float(-2.0 / depth);
    matrix.m[12] = float(-(double(right) + left) / width);
    matrix.m[13] = float(-(double(top) + bottom) / height);
    matrix.m[14] = float(-(double(farPlane) + nearPlane) / depth);
}

void tdTransform::ElementProjection::makePerspective(float left, float right, float bottom, float top, float nearPlane,
                                                     float farPlane) {
    matrix.makeIdentity();
    const double width = double(right) - left, height = double(top) - bottom, depth = double(farPlane) - nearPlane;
    if (width == 0.0 || height == 0.0 || depth == 0.0 || nearPlane <= 0.0f) {
        tbNotify::print(tbNotify::LEVEL_WARNING, nullptr,
                        "tdTransform::ElementProjection::makePerspective: empty volume or near plane not in front "
                        "of the eye, identity kept");
        return;
    }
    // glFrustum's matrix in OpenGL's memory layout.
    const double n = nearPlane, f = farPlane;
    matrix.m[0] = float(2.0 * n / width);
    matrix.m[5] = float(2.0 * n / height);
    matrix.m[8] = float((double(right) + left) / width);
    matrix.m[9] = float((double(top) + bottom) / height);
    matrix.m[10] = float(-(f + n) / depth);
    matrix.m[11] = -1.0f;
    matrix.m[14] = float(-2.0 * f * n / depth);
    matrix.m[15] = 0.0f;
}

void tdMultiSample::Element::copyLocal(const tdElement* other) {
    if (other && other->getId() == Id) {
        const auto* source = static_cast<const Element*>(other);
        multisample = source->multisample;
        sampleCoverage = source->sampleCoverage;
        invert = source->invert;
        coverage = source->coverage;
    } else {
        *this = Element();
    }
}

// ---- applying to OpenGL ------------------------------------------------------

namespace {
// Loads a matrix in another matrix mode; the model-view mode is selected again,
// as it is between draw context calls.
void loadMatrixIn(GLenum mode, const tbMatrix<float>& matrix) {
    glMatrixMode(mode);
    glLoadMatrixf(matrix.data());
    glMatrixMode(GL_MODELVIEW);
}
}  // namespace

bool tdAlphaBlend::Element::apply(const Element&, tdElementApply&) const {
    tdImpl::setEnabled(GL_BLEND, on);
    if (on) glBlendFunc(tdImpl::blendFactorToGL(source), tdImpl::blendFactorToGL(destination));
    return true;
}

bool tdLight::Element::apply(const Element&, tdElementApply&) const {
    // GL_LIGHTING only: the lights themselves (GL_LIGHT7 is the module's) are
    // not the context's.
    tdImpl::setEnabled(GL_LIGHTING, on);
    return true;
}

bool tdDepthTest::Element::apply(const Element&, tdElementApply&) const {
    tdImpl::setEnabled(GL_DEPTH_TEST, on);
    if (on) glDepthFunc(tdImpl::depthFunctionToGL(function));
    return true;
}

bool tdDepthWrite::Element::apply(const Element&, tdElementApply&) const {
    glDepthMask(on ? GL_TRUE : GL_FALSE);
    return true;
}

bool tdTransform::ElementModelView::apply(const ElementModelView&, tdElementApply&) const {
    // The model-view mode is selected between calls.
    glLoadMatrixf(matrix.data());
    return true;
}

bool tdTransform::ElementProjection::apply(const ElementProjection&, tdElementApply&) const {
    loadMatrixIn(GL_PROJECTION, matrix);
    return true;
}

bool tdTransform::ElementTexture::apply(const ElementTexture&, tdElementApply&) const {
    loadMatrixIn(GL_TEXTURE, matrix);
    return true;
}

bool tdDecal::Element::apply(const Element&, tdElementApply&) const {
    tdImpl::setEnabled(GL_POLYGON_OFFSET_FILL, on);
    if (on) glPolygonOffset(factor, units);
    return true;
}

bool tdNormalize::Element::apply(const Element&, tdElementApply&) const {
    tdImpl::setEnabled(GL_NORMALIZE, on);
    return true;
}

bool tdMultiSample::Element::apply(const Element&, tdElementApply&) const {
    tdImpl::setEnabled(GL_MULTISAMPLE, multisample);
    tdImpl::setEnabled(GL_SAMPLE_COVERAGE, sampleCoverage);
    if (sampleCoverage) glSampleCoverage(coverage, invert ? GL_TRUE : GL_FALSE);
    return true;
}
