#include "host/app/taTransform.h"

taTransform::taTransform(tgThreadBuffer* buffer) : tgTransform(buffer) {}
taTransform::taTransform(tgNode** clones, int index, tgThreadBuffer* buffer) : tgTransform(clones, index, buffer) {}
taTransform::~taTransform() = default;

tbClassType* taTransform::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("taTransform", tgTransform::getStaticClassType(), tbFunctorR<tbBase*>(), true, true);
    return type;
}

tbClassType* taTransform::getClassType() const { return getStaticClassType(); }
