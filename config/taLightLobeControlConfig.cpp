// The "LightLobeControl" configuration binding.

#include "control/taLightLobeControl.h"
#include "host/config/tcBindingTable.h"
#include "host/scene/tgChannel.h"

using namespace tcu::binding;

namespace {

// Reports name the class type, not the configurable class.
const char* const kClass = "taLightLobeControl";

// The last row is also the value of any other text.
const Keyword kRenderQualities[] = {{"RENDER_QUALITY_BEST", taLightLobeControl::RENDER_QUALITY_BEST},
                                    {"RENDER_QUALITY_BETTER", taLightLobeControl::RENDER_QUALITY_BETTER},
                                    {"RENDER_QUALITY_GOOD", taLightLobeControl::RENDER_QUALITY_GOOD}};

// Every callback calls its setter, also with an argument that was not read
// (reported, and then the initial value or the keyword table's fallback).
taLightLobeControl* control(tbBase* object) { return static_cast<taLightLobeControl*>(object); }

Status setEnable(tbBase* o, tcArgValues* v) {
    control(o)->setEnable(Args(o, v, kClass).getBool("setEnable"));
    return OK;
}
Status setAllLobesEnable(tbBase* o, tcArgValues* v) {
    control(o)->setAllLobesEnable(Args(o, v, kClass).getBool("setAllLobesEnable"));
    return OK;
}
Status setEyepointFadeRange(tbBase* o, tcArgValues* v) {
    control(o)->setEyepointFadeRange(Args(o, v, kClass).getFloat("setEyepointFadeRange"));
    return OK;
}
Status setRenderQuality(tbBase* o, tcArgValues* v) {
    control(o)->setRenderQuality(static_cast<taLightLobeControl::RenderQuality>(
        Args(o, v, kClass).getKeyword("setRenderQuality", kRenderQualities)));
    return OK;
}
// A negative count lifts the budget.
Status setMaxLobes(tbBase* o, tcArgValues* v) {
    control(o)->setMaxLobes(Args(o, v, kClass).getInt("setMaxLobes"));
    return OK;
}
// The parser hands over only objects of the referenced class "taChannel"
// (a tgChannel); an unreadable reference arrives as null, which the control ignores.
Status addChannel(tbBase* o, tcArgValues* v) {
    control(o)->addChannel(static_cast<tgChannel*>(Args(o, v, kClass).getBase("addChannel")));
    return OK;
}
Status removeChannel(tbBase* o, tcArgValues* v) {
    control(o)->removeChannel(static_cast<tgChannel*>(Args(o, v, kClass).getBase("removeChannel")));
    return OK;
}

const Property kControlProperties[] = {
    {"setEnable",
     nullptr,
     {B},
     {nullptr},
     &setEnable,
     "the light map as a whole: off, no lobe lights anything and the night darkens nothing either"},
    {"setEyepointFadeRange",
     nullptr,
     {F},
     {nullptr},
     &setEyepointFadeRange,
     "distance from the eye over which lobe light fades out, metres"},
    {"setRenderQuality",
     nullptr,
     {K},
     {nullptr},
     &setRenderQuality,
     "light-map texture size: RENDER_QUALITY_GOOD 128, RENDER_QUALITY_BETTER 256, RENDER_QUALITY_BEST 512",
     {kRenderQualities}},
    {"addChannel",
     "taChannel",
     {R},
     {nullptr},
     &addChannel,
     "a channel that gets a light map (default: every channel)"},
    {"removeChannel", "taChannel", {R}, {nullptr}, &removeChannel, "takes the channel's light map away"},
    {"setAllLobesEnable",
     nullptr,
     {B},
     {nullptr},
     &setAllLobesEnable,
     "every lobe's own switch (of the lobes that exist when it is read); lobes off keep the night"},
    {"setMaxLobes",
     nullptr,
     {I},
     {nullptr},
     &setMaxLobes,
     "the lobe budget: at most this many lobes light each channel's map, those whose pools put the most light on "
     "that channel's screen, a lobe entering or leaving it fading over four frames; negative (the default) is no "
     "limit"},
};

}  // namespace

// The table reports whatever the parser refuses; callers do not examine the
// result, so the binding succeeds in any case.
int taLightLobeControl::configureParser() {
    addClass(tcConfigParser::getTheConfigParser(), "LightLobeControl", s_classType, kControlProperties,
             "the one switchboard of all lobes (every element of this class names the same object)");
    return TB_SUCCESS;
}
