#include "host/scene/tgTransform.h"

tgTransform::tgTransform(tgThreadBuffer* buffer) : tgNode(buffer) {}
tgTransform::tgTransform(tgNode** clones, int index, tgThreadBuffer* buffer) : tgNode(clones, index, buffer) {}
tgTransform::~tgTransform() = default;

tbClassType* tgTransform::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("tgTransform", tgNode::getStaticClassType(), tbFunctorR<tbBase*>(), false, true);
    return type;
}

tbClassType* tgTransform::getClassType() const { return getStaticClassType(); }
