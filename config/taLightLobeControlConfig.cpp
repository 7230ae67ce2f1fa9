// The "LightLobeControl" configuration binding.

#include "config/Implementation/taConfigBinding.h"
#include "control/taLightLobeControl.h"
#include "host/scene/tgChannel.h"

using namespace talightlobe::detail;
using Status = tcConfigParser::ParseStatus;

namespace {

const char* const kClass = "taLightLobeControl";
constexpr int B = tcVariant::TYPE_BOOL;
constexpr int F = tcVariant::TYPE_FLOAT;
constexpr int K = tcVariant::TYPE_KEYWORD;
constexpr int R = tcVariant::TYPE_REFERENCE;

// The last row is also the value of any other text.
const Keyword kRenderQualities[] = {{"RENDER_QUALITY_BEST", taLightLobeControl::RENDER_QUALITY_BEST},
                                    {"RENDER_QUALITY_BETTER", taLightLobeControl::RENDER_QUALITY_BETTER},
                                    {"RENDER_QUALITY_GOOD", taLightLobeControl::RENDER_QUALITY_GOOD}};

taLightLobeControl* control(tbBase* object) { return static_cast<taLightLobeControl*>(object); }

Status setEnable(tbBase* o, tcArgValues* v) {
    control(o)->setEnable(readBool(v, kClass, "setEnable"));
    return tcConfigParser::PARSE_STATUS_OK;
}
Status setAllLobesEnable(tbBase* o, tcArgValues* v) {
    control(o)->setAllLobesEnable(readBool(v, kClass, "setAllLobesEnable"));
    return tcConfigParser::PARSE_STATUS_OK;
}
Status setEyepointFadeRange(tbBase* o, tcArgValues* v) {
    control(o)->setEyepointFadeRange(readFloat(v, kClass, "setEyepointFadeRange"));
    return tcConfigParser::PARSE_STATUS_OK;
}
Status setRenderQuality(tbBase* o, tcArgValues* v) {
    control(o)->setRenderQuality(static_cast<taLightLobeControl::RenderQuality>(
        keywordValue(kRenderQualities, readString(v, kClass, "setRenderQuality"),
                     taLightLobeControl::getStaticClassType(), "setRenderQuality")));
    return tcConfigParser::PARSE_STATUS_OK;
}
// The parser hands over only objects of the referenced class "taChannel"
// (a tgChannel); an unreadable reference arrives as null, which the control ignores.
Status addChannel(tbBase* o, tcArgValues* v) {
    control(o)->addChannel(static_cast<tgChannel*>(readBase(v, kClass, "addChannel")));
    return tcConfigParser::PARSE_STATUS_OK;
}
Status removeChannel(tbBase* o, tcArgValues* v) {
    control(o)->removeChannel(static_cast<tgChannel*>(readBase(v, kClass, "removeChannel")));
    return tcConfigParser::PARSE_STATUS_OK;
}

const Property kControlProperties[] = {
    {"setEnable", nullptr, {B}, {nullptr}, &setEnable},
    {"setEyepointFadeRange", nullptr, {F}, {nullptr}, &setEyepointFadeRange},
    {"setRenderQuality", nullptr, {K}, {nullptr}, &setRenderQuality},
    {"addChannel", "taChannel", {R}, {nullptr}, &addChannel},
    {"removeChannel", "taChannel", {R}, {nullptr}, &removeChannel},
    {"setAllLobesEnable", nullptr, {B}, {nullptr}, &setAllLobesEnable},
};

}  // namespace

int taLightLobeControl::configureParser() {
    return registerBinding("LightLobeControl", s_classType, kControlProperties);
}
