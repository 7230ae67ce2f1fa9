#include "host/app/taEnvFx.h"

taEnvFx::taEnvFx() { registerInstance(getStaticClassType()); }

taEnvFx::~taEnvFx() { unregisterInstance(getStaticClassType()); }

tbClassType* taEnvFx::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("taEnvFx", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
    return type;
}

tbClassType* taEnvFx::getClassType() const { return getStaticClassType(); }

tbBase::ConstIteratorInstanceAdaptor<taEnvFx> taEnvFx::begin() {
    return ConstIteratorInstanceImpl(getStaticClassType());
}

tbBase::ConstIteratorInstanceAdaptor<taEnvFx> taEnvFx::end() {
    const tbClassType* type = getStaticClassType();
    return ConstIteratorInstanceImpl(type, type->end_instance());
}
