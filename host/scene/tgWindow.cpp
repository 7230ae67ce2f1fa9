/*
 * Ties channels to a window and runs their cull in list order. Membership is held twice, as a
 * reference in m_channels and as the channel's m_window pointer, and adding, removing and
 * destruction change both together. The class registry tracks the live windows, which the
 * constructor and destructor enter and leave.
 */
#include "host/scene/tgWindow.h"

#include <algorithm>

#include "host/base/tbClassRegistry.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/scene/tgChannel.h"

using Registry = tbClassRegistry<tgWindow>;

tgWindow::tgWindow() { registerInstance(getStaticClassType()); }

tgWindow::~tgWindow() {
    unregisterInstance(getStaticClassType());
    // A channel may outlive the window through other references, so its back pointer is cleared
    // first.
    for (tgChannel* c : m_channels) c->m_window = nullptr;
    m_channels.clear();
}

tbClassType* tgWindow::getStaticClassType() {
    static tbClassType* type =
        Registry::createClassType("tgWindow", tdWindow::getStaticClassType(), &tgWindow::create, true, false);
    return type;
}
tgWindow* tgWindow::create() { return new tgWindow; }
tbClassType* tgWindow::getClassType() const { return getStaticClassType(); }

unsigned int tgWindow::size() { return Registry::size(getStaticClassType()); }
tgWindow* tgWindow::get(int index) { return Registry::at(getStaticClassType(), index); }
tbBase::ConstIteratorInstanceAdaptor<tgWindow> tgWindow::begin() { return Registry::begin(getStaticClassType()); }
tbBase::ConstIteratorInstanceAdaptor<tgWindow> tgWindow::end() { return Registry::end(getStaticClassType()); }

int tgWindow::addChannel(tgChannel* channel) {
    if (!channel || (channel->m_window && channel->m_window != this)) return TB_FAILURE;
    // Adding a channel again succeeds without a second entry, so it is not culled twice.
    if (channel->m_window == this) return TB_SUCCESS;
    channel->m_window = this;
    m_channels.push_back(channel);
    return TB_SUCCESS;
}

int tgWindow::removeChannel(tgChannel* channel) {
    auto it = std::find(m_channels.begin(), m_channels.end(), channel);
    // Null ends here too, since addChannel never stores it.
    if (it == m_channels.end()) return TB_FAILURE;
    const tbRefPtr<tgChannel> held = std::move(*it);  // kept until the channel has left
    m_channels.erase(it);
    channel->m_window = nullptr;
    return TB_SUCCESS;
}

void tgWindow::checkChannels() {
    if (m_channels.empty() && !m_reportedNoChannel)
        tbNotify::print(tbNotify::LEVEL_HOST_WARNING, getClassType(),
                        "window '%s' has no channel: nothing is drawn into it", getNameOrEmpty());
    // Empty, empty, one channel, empty warns on the first and last checks: having a channel rearms
    // the report.
    m_reportedNoChannel = m_channels.empty();
}

void tgWindow::cullChannels() {
    checkChannels();
    // The list must not change during this loop, as adding or removing a channel can invalidate
    // its iterators.
    for (tgChannel* channel : m_channels) channel->cull();
}

tgChannel* tgWindow::getChannel(int index) const {
    return index >= 0 && index < int(m_channels.size()) ? m_channels[std::size_t(index)].get() : nullptr;
}
