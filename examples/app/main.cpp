// lobeapp: the smallest application of talightlobe. It loads the module by
// name through the host, builds a night scene in code (flat ground, an eye
// above it looking down, a moon, one lobe pointing down), runs the frames it
// takes the lobe's ground hits to arrive, and writes the image. It checks the
// image itself: the ground under the beam must be brighter than beside it.
// Then it shuts down in the host's order (the README lists the steps).
//
//   lobeapp [out.png]        exit status 0 when the beam is seen

#include <talightlobe/host/app/taChannel.h>
#include <talightlobe/host/app/taEnv.h>
#include <talightlobe/host/app/taEnvMoon.h>
#include <talightlobe/host/app/taEnvSun.h>
#include <talightlobe/host/app/taFrameLoop.h>
#include <talightlobe/host/app/taIsectorService.h>
#include <talightlobe/host/app/taIsectorServiceAsynchronous.h>
#include <talightlobe/host/app/taModule.h>
#include <talightlobe/host/app/taObserver.h>
#include <talightlobe/host/app/taScene.h>
#include <talightlobe/host/base/tbStatus.h>
#include <talightlobe/host/render/tdImage.h>
#include <talightlobe/host/scene/tgCloneGraph.h>
#include <talightlobe/host/scene/tgTerrain.h>
#include <talightlobe/host/scene/tgWindow.h>
#include <talightlobe/lobe/taLightLobe.h>

#include <cstdio>
#include <cstdlib>

namespace {
double brightness(const tdImage& image, int column, int row) {
    const unsigned char* px = image.row(row) + column * image.channels;
    return (px[0] + px[1] + px[2]) / 3.0;
}
}  // namespace

int main(int argc, char** argv) {
    const char* output = argc > 1 ? argv[1] : "lobeapp.png";
    // The default search path is the folder of libtahost, where the module is installed.
    if (taModule::initializeModule("talightlobe") != TB_SUCCESS || taModule::initializeAll(argc, argv) != TB_SUCCESS) {
        std::fprintf(stderr, "lobeapp: the module talightlobe could not be loaded\n");
        return EXIT_FAILURE;
    }
    int status = EXIT_FAILURE;
    {
        tbRefPtr<tgWindow> window = new tgWindow;
        window->setSize(320, 240);
        if (window->open() != TB_SUCCESS) {
            std::fprintf(stderr, "lobeapp: no headless OpenGL context\n");
            taModule::shutdownAll();
            taModule::releaseAll();
            return EXIT_FAILURE;
        }
        tbRefPtr<taChannel> channel = new taChannel;
        channel->setFieldOfView(60, 0);
        channel->setNearFar(1, 2000);
        window->addChannel(channel.get());

        tbRefPtr<taScene> scene = new taScene;
        tgTerrain::Parameters ground;
        ground.sizeX = ground.sizeY = 1000;
        ground.resolution = 20;
        ground.flat = true;
        tbRefPtr<tgTerrain> terrain = tgTerrain::create(ground);
        scene->addChild(terrain.get(), -1, tgNode::CHILD_MASK_DEFAULT);
        channel->setScene(scene.get());

        tbRefPtr<taObserver> eye = new taObserver;
        eye->setPosition(0, 0, 100);
        eye->setOrientation(0, -90, 0);
        eye->addChannel(channel.get());
        tbRefPtr<taEnv> env = new taEnv;
        env->addEffect(new taEnvSun);
        env->addEffect(new taEnvMoon);
        env->setTimeOfDay(0.0);  // midnight
        eye->addAttachment(env.get());

        // A lobe 40 m up at x = 30, pointing straight down (pitch -90).
        taLightLobe* lobe = taLightLobe::create();
        lobe->setName("beam");
        lobe->setTranslate(30, 0, 40, false);
        lobe->setRotate(0, -90, 0, false);
        scene->addChild(lobe, -1, tgNode::CHILD_MASK_DEFAULT);

        taModule::preConfigureAll();
        taModule::configureAll();
        taModule::onFirstFrameAll();
        // The lobe's ground hits, asked for in frame 1, are published at the
        // start of frame 3 once each frame waits for the intersection worker;
        // without the wait they may come later on a busy machine.
        for (int i = 0; i < 3; ++i) {
            taFrameLoop::instance()->runFrame();
            taIsectorService::waitIdleAll();
        }
        taModule::onLastFrameAll();

        tdImage image;
        std::string error;
        if (!window->readPixels(image) || !tdu::writePNG(output, image, error)) {
            std::fprintf(stderr, "lobeapp: cannot write %s: %s\n", output, error.c_str());
        } else {
            // x = 30 seen from 100 m up through a 60-degree field (half width
            // 100 tan 30 = 57.7 m) lies right of the centre;
            // the mirror point on the left is unlit ground.
            const int lit = image.width / 2 + int(30.0 / 57.735 * image.width / 2);
            const int unlit = image.width - 1 - lit;
            const double under = brightness(image, lit, image.height / 2);
            const double beside = brightness(image, unlit, image.height / 2);
            std::printf("lobeapp: wrote %s; under the beam %.1f, beside it %.1f\n", output, under, beside);
            status = under > beside + 20.0 ? EXIT_SUCCESS : EXIT_FAILURE;
            if (status != EXIT_SUCCESS) std::fprintf(stderr, "lobeapp: the beam is not visible in the image\n");
        }
        // The shutdown order: the modules leave the frame and the channel
        // lets go of its scene; the holders of this block release the
        // scene's objects at its end; then the clone graph lets their clones
        // go, the intersection worker stops, the modules' classes go, and
        // last the modules.
        taModule::unconfigureAll();
        channel->setScene(nullptr);
    }
    tgCloneGraph::instance()->process();
    taIsectorServiceAsynchronous::shutdownDefault();
    // In that order nothing of the module outlives its classes.
    if (taLightLobe::size() != 0) {
        std::fprintf(stderr, "lobeapp: a lobe outlived its scene\n");
        status = 1;
    }
    taModule::shutdownAll();
    taModule::releaseAll();
    return status;
}
