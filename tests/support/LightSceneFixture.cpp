#include "support/LightSceneFixture.h"

#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/render/tdRenderElements.h"
#include "host/scene/tgCloneGraph.h"

tbRefPtr<tdWindow> LightSceneFixture::makeWindow() {
    tbRefPtr<tdWindow> window = new tgWindow;
    window->setSize(m_options.width, m_options.height);
    return window;
}

void LightSceneFixture::SetUp() {
    if (m_options.module) {
        m_module = talightlobeInitialize();
        ASSERT_TRUE(m_module);
        ASSERT_EQ(m_module->initialize(0, nullptr), 1);
    }
    GLTestFixture::SetUp();
    if (HasFatalFailure()) return;

    m_channel = new taChannel;
    m_channel->setName("main");
    m_channel->setFieldOfView(60, 60);
    m_channel->setNearFar(1, m_options.farClip);
    sceneWindow()->addChannel(m_channel.get());

    m_scene = new taScene;
    m_scene->setName("world");
    if (m_options.terrain) {
        tgTerrain::Parameters ground;
        ground.sizeX = ground.sizeY = 1000;
        ground.resolution = 20;
        ground.flat = true;
        m_terrain = tgTerrain::create(ground);
        ASSERT_TRUE(m_terrain);
        m_scene->addChild(m_terrain.get(), -1, tgNode::CHILD_MASK_DEFAULT);
    }
    m_channel->setScene(m_scene.get());

    m_observer = new taObserver;
    m_observer->setName("eye");
    m_observer->setPosition(0, 0, m_options.eyeHeight);
    m_observer->setOrientation(0, -90, 0);
    m_observer->addChannel(m_channel.get());

    m_env = new taEnv;
    m_env->setName("env");
    m_sun = new taEnvSun;
    m_moon = new taEnvMoon;
    m_moon->setPhase(1.0f);
    m_env->addEffect(m_sun.get());
    m_env->addEffect(m_moon.get());
    m_env->setTimeOfDay(0.0);
    m_env->setFogEnable(false);
    m_observer->addAttachment(m_env.get());
}

void LightSceneFixture::TearDown() {
    // The test's own OpenGL calls and its last image, before the module and
    // the scene let their objects go.
    checkAfterTest();
    if (m_module) {
        if (m_configured) m_module->unconfigure();
        m_module->shutdown();
    }
    if (m_channel) m_channel->setScene(nullptr);
    tgCloneGraph::instance()->process();
    taIsectorServiceAsynchronous::shutdownDefault();
    m_observer.reset();
    m_env.reset();
    m_sun.reset();
    m_moon.reset();
    m_terrain.reset();
    m_scene.reset();
    m_channel.reset();
    GLTestFixture::TearDown();
    m_module.reset();
}

taLightLobe* LightSceneFixture::addLobe(const char* name, double x, double y, double z, double h, double p, double r) {
    taLightLobe* lobe = taLightLobe::create();
    lobe->setName(name);
    lobe->setTranslate(x, y, z, false);
    lobe->setRotate(h, p, r, false);
    m_scene->addChild(lobe, -1, tgNode::CHILD_MASK_DEFAULT);
    return lobe;
}

void LightSceneFixture::configure() {
    m_module->preConfigure();
    m_module->configure();
    m_configured = true;
}

void LightSceneFixture::runFrames(int count) {
    for (int i = 0; i < count; ++i) taFrameLoop::instance()->runFrame();
}

tdImage LightSceneFixture::drawFrameInStages() {
    m_observer->updateChannels();
    m_env->applyToChannel(m_channel.get());
    tgCloneGraph::instance()->process();
    m_channel->cull();
    EXPECT_TRUE(window()->makeCurrent());
    m_env->applyLighting(m_channel.get());
    m_channel->draw(window()->getDrawContext());
    m_channel->recycle();
    window()->swapBuffers();
    return readImage();
}

bool LightSceneFixture::project(double x, double y, double z, double* column, double* row) const {
    tbMatrix<double> toEye = m_channel->getViewMatrixInverse();
    toEye.postMultiply(tgChannel::getEyeAxesMatrix());
    tdTransform::ElementProjection projection;
    m_channel->getProjection(&projection);
    const tbVec3<double> eye = toEye.transformPoint(tbVec3<double>(x, y, z));
    if (eye[2] >= 0.0) return false;  // OpenGL eye space looks down -z
    const tbMatrix<double> p(projection.matrix);
    const double cx = eye[0] * p[0] + eye[1] * p[4] + eye[2] * p[8] + p[12];
    const double cy = eye[0] * p[1] + eye[1] * p[5] + eye[2] * p[9] + p[13];
    const double cw = eye[0] * p[3] + eye[1] * p[7] + eye[2] * p[11] + p[15];
    const double width = m_options.width, height = m_options.height;
    *column = (cx / cw + 1.0) * 0.5 * width;
    *row = height - (cy / cw + 1.0) * 0.5 * height;
    return true;
}
