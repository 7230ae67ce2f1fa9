#include "host/app/taChannel.h"

taChannel::taChannel() { registerInstance(getStaticClassType()); }
taChannel::~taChannel() { unregisterInstance(getStaticClassType()); }
taChannel* taChannel::create() { return new taChannel; }

tbClassType* taChannel::getStaticClassType() {
    static tbClassType* type = new tbClassType("taChannel", tgChannel::getStaticClassType(),
                                               tbFunctorR<tbBase*>([]() -> tbBase* { return create(); }), true, false);
    return type;
}
tbClassType* taChannel::getClassType() const { return getStaticClassType(); }
unsigned int taChannel::size() { return getStaticClassType()->size_instance(true); }
taChannel* taChannel::get(int index) {
    return index < 0 ? nullptr : static_cast<taChannel*>(getStaticClassType()->getInstance(std::size_t(index), true));
}
tbBase::ConstIteratorInstanceAdaptor<taChannel> taChannel::begin() {
    return tbBase::ConstIteratorInstanceImpl(getStaticClassType());
}
tbBase::ConstIteratorInstanceAdaptor<taChannel> taChannel::end() {
    const tbClassType* type = getStaticClassType();
    return tbBase::ConstIteratorInstanceImpl(type, type->end_instance());
}
