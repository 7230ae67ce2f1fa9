#include "host/app/taCoordConverter.h"

taCoordConverter::taCoordConverter() = default;
taCoordConverter::~taCoordConverter() = default;

tbClassType* taCoordConverter::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("taCoordConverter", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
    return type;
}
tbClassType* taCoordConverter::getClassType() const { return getStaticClassType(); }
