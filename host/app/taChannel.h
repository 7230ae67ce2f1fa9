#pragma once

#include "host/scene/tgChannel.h"

// The application layer's channel: a tgChannel that observers drive and the
// application iterates (class type "taChannel" with its own instance list).
class taChannel : public tgChannel {
public:
    taChannel();
    static taChannel* create();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    static unsigned int size();
    static taChannel* get(int index);
    static tbBase::ConstIteratorInstanceAdaptor<taChannel> begin();
    static tbBase::ConstIteratorInstanceAdaptor<taChannel> end();

protected:
    ~taChannel() override;
};
