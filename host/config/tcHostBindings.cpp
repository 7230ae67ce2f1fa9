#include "host/config/tcHostBindings.h"

#include "host/base/tbClassType.h"
#include "host/base/tbStatus.h"
#include "host/config/Implementation/tcBinding.h"

namespace tcu {
namespace binding {
// DisExercise (tcBindDis.cpp).
int registerDisBindings(tcConfigParser* parser);
}  // namespace binding
}  // namespace tcu

int tcHostBindings::registerAll() { return registerWith(tcConfigParser::getTheConfigParser()); }

int tcHostBindings::registerWith(tcConfigParser* parser) {
    if (!parser) return TB_FAILURE;
    const int scene = tcu::binding::registerSceneBindings(parser);
    const int app = tcu::binding::registerAppBindings(parser);
    const int dis = tcu::binding::registerDisBindings(parser);
    return scene == TB_SUCCESS && app == TB_SUCCESS && dis == TB_SUCCESS ? TB_SUCCESS : TB_FAILURE;
}
