// Counts the allocations of a warm frame of draw-context work: this program
// replaces the allocator, so it holds only this subject.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "host/render/tdDrawContext.h"
#include "host/render/tdState.h"
#include "host/render/tdWindow.h"
#include "support/AllocationCounter.h"
#include "support/GLTestFixture.h"

using tdDrawContextAllocGLTest = GLTestFixture;

// One frame as the light map drives it: push with reset, a clear with single
// pushes, states and records, pop. Once warm it allocates nothing.
TEST_F(tdDrawContextAllocGLTest, WarmFrameAllocatesNothing) {
    tbRefPtr<tdFog> fog = new tdFog;
    tbRefPtr<tdTexture> texture = new tdTexture;
    texture->setDimensions(8, 8, 0, 0);
    tbRefPtr<tdState> inherit = new tdState;
    tdFog::Element fogElement;
    fogElement.on = true;
    fogElement.fog = fog.get();
    inherit->setElement(TD_ELEMENT_FOG, &fogElement);
    context()->setInheritState(inherit.get());
    tbRefPtr<tdState> states[2] = {new tdState, new tdState};
    tdAlphaBlend::Element additive;
    additive.on = true;
    states[1]->setElement(TD_ELEMENT_ALPHA_BLEND, &additive);

    auto frame = [&](int n) {
        context()->pushElements(true, true);
        context()->pushElement(TD_ELEMENT_MODEL_VIEW, true, true);
        context()->pushElement(TD_ELEMENT_PROJECTION, false, true);
        tdTransform::ElementProjection projection;
        projection.makeOrthographic(0, 1, 0, 1, 0, 1);
        context()->setElement(TD_ELEMENT_PROJECTION, &projection, false);
        context()->popElement(TD_ELEMENT_MODEL_VIEW, false);
        context()->popElement(TD_ELEMENT_PROJECTION, false);
        tdTexture::Element textures;
        textures.on[0] = true;
        textures.texture[0] = texture.get();
        context()->setElement(TD_ELEMENT_TEXTURE, &textures, false);
        fog->setDensity(0.001f * float(n % 7));
        context()->setElement(TD_ELEMENT_FOG, &fogElement, false);
        for (int record = 0; record < 8; ++record) {
            tdTransform::ElementModelView modelView;
            modelView.matrix.makeTranslate(float(record), 0, 0);
            context()->setElement(TD_ELEMENT_MODEL_VIEW, &modelView, false);
            context()->setState(states[record & 1].get());
        }
        texture->subloadLevel(context(), 0, 0, 0, 0, 0, 8, 8, true);
        context()->popElements(false);
    };
    for (int n = 0; n < 3; ++n) frame(n);  // warm-up: first uploads and pushes

    // OpenGL's driver allocates as it pleases: count what C++ code allocates.
    allocationcount::start(allocationcount::Threads::CALLING_THREAD, allocationcount::Kind::OPERATOR_NEW);
    for (int n = 0; n < 50; ++n) frame(n);
    EXPECT_EQ(allocationcount::stop(), 0);
    context()->setInheritState(nullptr);
}
