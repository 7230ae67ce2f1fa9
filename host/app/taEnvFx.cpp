/*
 * Keeps the list of live effects: the base constructor registers every instance under the taEnvFx
 * type and the destructor takes it out, so begin and end also reach objects of derived classes.
 */
#include "host/app/taEnvFx.h"

#include "host/base/tbClassRegistry.h"

using Registry = tbClassRegistry<taEnvFx>;

taEnvFx::taEnvFx() { registerInstance(getStaticClassType()); }

taEnvFx::~taEnvFx() { unregisterInstance(getStaticClassType()); }

tbClassType* taEnvFx::getStaticClassType() {
    static tbClassType* type =
        Registry::createClassType("taEnvFx", tbBase::getStaticClassType(), nullptr, false, false);
    return type;
}

tbClassType* taEnvFx::getClassType() const { return getStaticClassType(); }

tbBase::ConstIteratorInstanceAdaptor<taEnvFx> taEnvFx::begin() { return Registry::begin(getStaticClassType()); }

tbBase::ConstIteratorInstanceAdaptor<taEnvFx> taEnvFx::end() { return Registry::end(getStaticClassType()); }
