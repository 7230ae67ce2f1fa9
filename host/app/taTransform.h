#pragma once

#include "host/app/taPositionable.h"
#include "host/scene/tgTransform.h"

// A transform node that is also a positionable object of the application.
class taTransform : public tgTransform, public taPositionable {
public:
    explicit taTransform(tgThreadBuffer* buffer);

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

protected:
    taTransform(tgNode** clones, int index, tgThreadBuffer* buffer);
    ~taTransform() override;
};
