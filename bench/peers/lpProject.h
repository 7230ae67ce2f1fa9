#pragma once

#include <string>

namespace lobepeers {

// The project's own frame: the light-lobe module loaded by name, a
// configuration read as the viewer reads it, the host's frame loop (the
// lobes' update, cull, the light map's creation and application passes, the
// scene, and the window's swap, which finishes the GL work).
class ProjectFrame {
public:
    ProjectFrame() = default;
    ~ProjectFrame();
    ProjectFrame(const ProjectFrame&) = delete;
    ProjectFrame& operator=(const ProjectFrame&) = delete;

    // Loads the module, reads the configuration, opens its windows and
    // configures the modules; false with a message.
    bool open(const std::string& configFile, std::string& error);
    // One frame of the host's frame loop (the part that is timed).
    void frame();
    // Waits until the intersection workers have finished this frame's
    // request, as the viewer does after each frame (not timed), so each
    // frame's hits arrive at the next whatever the machine's load.
    void settle();
    // Writes the first window's image as a PNG.
    bool writeImage(const std::string& path, std::string& error);

private:
    bool m_initialized = false;
    bool m_configured = false;
};

}  // namespace lobepeers
