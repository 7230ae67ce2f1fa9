#include "host/scene/tgWindow.h"

#include <algorithm>

#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/scene/tgChannel.h"

tgWindow::tgWindow() { registerInstance(getStaticClassType()); }

tgWindow::~tgWindow() {
    unregisterInstance(getStaticClassType());
    for (tgChannel* c : m_channels) {
        c->m_window = nullptr;
        c->unref();
    }
}

tbClassType* tgWindow::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("tgWindow", tdWindow::getStaticClassType(),
                        tbFunctorR<tbBase*>([]() -> tbBase* { return create(); }), true, false);
    return type;
}
tgWindow* tgWindow::create() { return new tgWindow; }
tbClassType* tgWindow::getClassType() const { return getStaticClassType(); }

unsigned int tgWindow::size() { return getStaticClassType()->size_instance(true); }
tgWindow* tgWindow::get(int index) {
    return index < 0 ? nullptr : static_cast<tgWindow*>(getStaticClassType()->getInstance(std::size_t(index), true));
}
tbBase::ConstIteratorInstanceAdaptor<tgWindow> tgWindow::begin() {
    return tbBase::ConstIteratorInstanceImpl(getStaticClassType());
}
tbBase::ConstIteratorInstanceAdaptor<tgWindow> tgWindow::end() {
    const tbClassType* type = getStaticClassType();
    return tbBase::ConstIteratorInstanceImpl(type, type->end_instance());
}

int tgWindow::addChannel(tgChannel* channel) {
    if (!channel || (channel->m_window && channel->m_window != this)) return TB_FAILURE;
    if (channel->m_window == this) return TB_SUCCESS;
    channel->ref();
    channel->m_window = this;
    m_channels.push_back(channel);
    return TB_SUCCESS;
}

int tgWindow::removeChannel(tgChannel* channel) {
    auto it = std::find(m_channels.begin(), m_channels.end(), channel);
    if (it == m_channels.end()) return TB_FAILURE;
    m_channels.erase(it);
    channel->m_window = nullptr;
    channel->unref();
    return TB_SUCCESS;
}

void tgWindow::checkChannels() {
    if (m_channels.empty() && !m_reportedNoChannel)
        tbNotify::print(4, getClassType(), "window '%s' has no channel: nothing is drawn into it", getNameOrEmpty());
    m_reportedNoChannel = m_channels.empty();
}

void tgWindow::cullChannels() {
    checkChannels();
    for (tgChannel* channel : m_channels) channel->cull();
}

tgChannel* tgWindow::getChannel(int index) const {
    return index >= 0 && index < int(m_channels.size()) ? m_channels[std::size_t(index)] : nullptr;
}
