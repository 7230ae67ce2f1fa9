#include "support/LightSceneFixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/render/tdRenderElements.h"
#include "host/scene/tgCloneGraph.h"
#include "testPaths.h"

void LightSceneFixture::SetUp() {
    m_module = talightlobeInitialize();
    ASSERT_TRUE(m_module);
    ASSERT_EQ(m_module->initialize(0, nullptr), 1);

    m_window = new tgWindow;
    m_window->setSize(WIDTH, HEIGHT);
    if (m_window->open() != 1) GTEST_SKIP() << "no headless OpenGL context on this machine";
    m_channel = new taChannel;
    m_channel->setName("main");
    m_channel->setFieldOfView(60, 60);
    m_channel->setNearFar(1, 2000);
    m_window->addChannel(m_channel.get());

    m_scene = new taScene;
    m_scene->setName("world");
    tgTerrain::Parameters ground;
    ground.sizeX = ground.sizeY = 1000;
    ground.resolution = 20;
    ground.flat = true;
    m_terrain = tgTerrain::create(ground);
    ASSERT_TRUE(m_terrain);
    m_scene->addChild(m_terrain.get(), -1, 0xFFFFFFFBu);
    m_channel->setScene(m_scene.get());

    m_observer = new taObserver;
    m_observer->setName("eye");
    m_observer->setPosition(0, 0, 100);
    m_observer->setOrientation(0, -90, 0);
    m_observer->addChannel(m_channel.get());

    m_env = new taEnv;
    m_env->setName("env");
    m_env->addEffect(new taEnvSun);
    auto* moon = new taEnvMoon;
    moon->setPhase(1.0f);
    m_env->addEffect(moon);
    m_env->setTimeOfDay(0.0);
    m_env->setFogEnable(false);
    m_observer->addAttachment(m_env.get());
}

void LightSceneFixture::TearDown() {
    if (m_module) {
        if (m_configured) m_module->unconfigure();
        m_module->shutdown();
    }
    if (m_channel) m_channel->setScene(nullptr);
    tgCloneGraph::instance()->process();
    taIsectorServiceAsynchronous::shutdownDefault();
    m_observer.reset();
    m_env.reset();
    m_terrain.reset();
    m_scene.reset();
    m_channel.reset();
    m_window.reset();
    m_module.reset();
}

taLightLobe* LightSceneFixture::addLobe(const char* name, double x, double y, double z, double h, double p, double r) {
    taLightLobe* lobe = taLightLobe::create();
    lobe->setName(name);
    lobe->setTranslate(x, y, z, false);
    lobe->setRotate(h, p, r, false);
    m_scene->addChild(lobe, -1, 0xFFFFFFFBu);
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

tdImage LightSceneFixture::readImage() {
    tdImage image;
    m_window->makeCurrent();
    m_window->readPixels(image);
    return image;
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
    *column = (cx / cw + 1.0) * 0.5 * WIDTH;
    *row = HEIGHT - (cy / cw + 1.0) * 0.5 * HEIGHT;
    return true;
}

double LightSceneFixture::brightness(const tdImage& image, int column, int row) {
    const unsigned char* px = image.row(row) + std::size_t(column) * std::size_t(image.channels);
    return (px[0] + px[1] + px[2]) / 3.0;
}

std::string LightSceneFixture::saveImage(const tdImage& image, const char* suffix) const {
    const char* env = std::getenv("TALIGHTLOBE_TEST_OUTPUT");
    std::string folder = env && *env ? env : std::string(TALIGHTLOBE_TEST_BINARY_DIR) + "/test-output";
    ::mkdir(folder.c_str(), 0755);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterised tests have a '/' in their names: it must not make a folder of the file name.
    std::string file = std::string(info->test_suite_name()) + "." + info->name() + "-" + suffix + ".png";
    std::replace(file.begin(), file.end(), '/', '_');
    std::string path = folder + "/" + file;
    std::string error;
    return tdu::writePNG(path.c_str(), image, error) ? path : std::string();
}
