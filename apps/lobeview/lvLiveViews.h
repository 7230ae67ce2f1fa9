#pragma once

#include <vector>

#include "host/base/tbMemBase.h"

class taModule;
class tgWindow;

namespace lobeview {

// The views of --view drawn live into the windows: a channel bin of the
// viewer's own, drawn after everything else in every channel, shows each
// channel's light-map texture as a square in its lower-left corner and
// every lobe's footprint grid as lines over the image (the colours of the
// files' footprints). The modules are asked through the host's module
// interface, as for the files. Application thread, except the drawing.
class LiveViews {
public:
    LiveViews();
    // Takes the viewer's drawing out of the bin (the bin stays reserved).
    ~LiveViews();
    LiveViews(const LiveViews&) = delete;
    LiveViews& operator=(const LiveViews&) = delete;

    // Finds the modules that have the views and reserves the bin.
    void prepare();
    bool hasLightMap() const { return m_lightMapModule != nullptr; }
    bool hasFootprints() const { return m_footprintsModule != nullptr; }
    // Which views are shown from the next update on (a view no module has is not).
    void show(bool lightMap, bool footprints);
    bool showsLightMap() const { return m_showLightMap; }
    bool showsFootprints() const { return m_showFootprints; }
    // Between frames: takes from the modules what the next frame shows
    // (the footprints and maps the last frame left).
    void update(const std::vector<tgWindow*>& windows);

private:
    class Drawing;
    tbRefPtr<Drawing> m_drawing;
    int m_bin = -1;
    taModule* m_lightMapModule = nullptr;
    taModule* m_footprintsModule = nullptr;
    bool m_showLightMap = false;
    bool m_showFootprints = false;
};

}  // namespace lobeview
