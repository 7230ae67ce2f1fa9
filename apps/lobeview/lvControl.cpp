#include "apps/lobeview/lvControl.h"

#include <cstring>

#include "host/base/tbBase.h"
#include "host/base/tbClassType.h"
#include "host/base/tbStatus.h"
#include "host/config/tcConfigParser.h"

namespace lobeview {

bool setControlProperty(const char* property, const char* value) {
    const tbClassType* type = tbClassType::find("taLightLobeControl");
    tbBase* control = type ? type->getInstance(0, true) : nullptr;
    if (!control) return false;
    return tcConfigParser::getTheConfigParser()->applyProperty(control, "LightLobeControl", property, value,
                                                               "lobeview options") == TB_SUCCESS;
}

const char* renderQualityKeyword(const char* quality) {
    if (std::strcmp(quality, "best") == 0) return "RENDER_QUALITY_BEST";
    if (std::strcmp(quality, "better") == 0) return "RENDER_QUALITY_BETTER";
    return "RENDER_QUALITY_GOOD";
}

}  // namespace lobeview
