// The README's "Photometric lamp files" snippet, compiled by the build so
// that it cannot go stale. Keep the two in step.

#include <talightlobe/host/base/tbStatus.h>
#include <talightlobe/lobe/taLightLobe.h>

taLightLobe* makeLowBeam() {
    taLightLobe* lobe = taLightLobe::create();
    lobe->setRotate(0.0, 0.0, 0.0, false);  // a headlamp is aimed level; its file holds the cut-off
    lobe->setSpreadAngle(70.0f);            // the part of the beam the texture shows
    lobe->setTextureSize(256);              // a sharp cut-off needs texels
    if (lobe->setIesFile("ies/low_beam.ies") != TB_SUCCESS) {
        // One warning named the file and line; the lobe keeps its texture.
    }
    lobe->setBrightness(0.4f);  // the file's peak candela gives this light
    return lobe;
}
