#include "host/app/taEnvFx.h"

taEnvFx::taEnvFx() = default;

taEnvFx::~taEnvFx() = default;

tbClassType* taEnvFx::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("taEnvFx", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
    return type;
}

tbClassType* taEnvFx::getClassType() const { return getStaticClassType(); }
