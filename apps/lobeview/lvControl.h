#pragma once

namespace lobeview {

// Sets a property of the lobe control through the module's own
// configuration binding ("LightLobeControl"), as a file's entry would set
// it, so that the viewer needs nothing of the module but its names: the
// control is the first taLightLobeControl (a singleton the module makes when
// it starts). False when there is no control or the binding refuses the
// value (the parser reports it, naming "lobeview options").
bool setControlProperty(const char* property, const char* value);

// The control's keywords for the light map's render quality: good, better, best.
const char* renderQualityKeyword(const char* quality);

}  // namespace lobeview
