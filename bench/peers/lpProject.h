#pragma once

#include <string>
#include <vector>

#include "host/app/taFrameLoop.h"

class taTransform;

namespace lobepeers {

struct Scene;

// The project's own frame: the light-lobe module loaded by name, a
// configuration read as the viewer reads it, the host's frame loop (the
// lobes' update, cull, the light map's creation and application passes, the
// scene, and the window's swap, which finishes the GL work) in either of its
// threading models.
class ProjectFrame {
public:
    ProjectFrame() = default;
    ~ProjectFrame();
    ProjectFrame(const ProjectFrame&) = delete;
    ProjectFrame& operator=(const ProjectFrame&) = delete;

    // Loads the module, reads the configuration (the one lobepeers wrote for
    // `scene`), opens its windows, configures the modules and sets the frame
    // loop's threading model; false with a message. A moving scene's lobes
    // are found by the names the configuration gives them.
    bool open(const std::string& configFile, const Scene& scene, taFrameLoop::ThreadingModel model, std::string& error);
    // One frame of the host's frame loop (the part that is timed): a moving
    // scene's lobes are first placed where `scene` has its lights now.
    // Pipelined, the frame's application stage and sync point; its cull and
    // draw follow on the frame loop's threads.
    void frame(const Scene& scene);
    // Waits until the intersection workers have finished this frame's
    // request, as the viewer does after each frame, so each frame's hits
    // arrive at the next whatever the machine's load.
    void settle();
    // Starts the stage times afresh (after the warm-up).
    void resetStageTimes();
    // Waits until every frame run so far is drawn, then gives the stage times
    // of the frames since resetStageTimes.
    taFrameLoop::StageTimes finish();
    // Writes the first window's image as a PNG (after finish; pipelined, the
    // draw threads hand the window's context back first).
    bool writeImage(const std::string& path, std::string& error);

private:
    bool m_initialized = false;
    bool m_configured = false;
    // The scene's lobes in light order (moving scenes only); the parser holds
    // them until the destructor clears it.
    std::vector<taTransform*> m_lobes;
};

}  // namespace lobepeers
