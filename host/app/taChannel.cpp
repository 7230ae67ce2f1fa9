#include "host/app/taChannel.h"

#include "host/base/tbClassRegistry.h"

using Registry = tbClassRegistry<taChannel>;

taChannel::taChannel() { registerInstance(getStaticClassType()); }
taChannel::~taChannel() { unregisterInstance(getStaticClassType()); }
taChannel* taChannel::create() { return new taChannel; }

tbClassType* taChannel::getStaticClassType() {
    static tbClassType* type =
        Registry::createClassType("taChannel", tgChannel::getStaticClassType(), &taChannel::create, true, false);
    return type;
}
tbClassType* taChannel::getClassType() const { return getStaticClassType(); }
unsigned int taChannel::size() { return Registry::size(getStaticClassType()); }
taChannel* taChannel::get(int index) { return Registry::at(getStaticClassType(), index); }
tbBase::ConstIteratorInstanceAdaptor<taChannel> taChannel::begin() { return Registry::begin(getStaticClassType()); }
tbBase::ConstIteratorInstanceAdaptor<taChannel> taChannel::end() { return Registry::end(getStaticClassType()); }
