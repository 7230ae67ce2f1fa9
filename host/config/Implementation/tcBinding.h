#pragma once

// The host's own bindings, layer by layer, built from the public binding
// table (host/config/tcBindingTable.h).

#include "host/config/tcBindingTable.h"

namespace tcu {
namespace binding {

// Properties every positionable binding shares (tcBindScene.cpp), and what
// the reference says of them.
Status setStrategy(tbBase* object, tcArgValues* values);
Status setStrategyEnable(tbBase* object, tcArgValues* values);
extern const char* const kSetStrategyText;
extern const char* const kSetStrategyEnableText;

// The tables of each layer (tcBindScene.cpp, tcBindApp.cpp).
int registerSceneBindings(tcConfigParser* parser);
int registerAppBindings(tcConfigParser* parser);

}  // namespace binding
}  // namespace tcu
