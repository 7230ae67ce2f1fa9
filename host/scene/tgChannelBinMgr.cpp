#include "host/scene/tgChannelBinMgr.h"

#include "host/scene/tgChannelProxy.h"
#include "host/scene/tgServiceMgr.h"

tgChannelBinMgr::tgChannelBinMgr(tgChannel* channel)
    : m_channel(channel), m_proxy(tgServiceMgr::getDefault()->getChannelProxy()) {
    refresh();
}
tgChannelBinMgr::~tgChannelBinMgr() = default;

void tgChannelBinMgr::refresh() {
    const unsigned int version = m_proxy->getVersion();
    if (version == m_version) return;
    m_version = version;
    // Each bin takes a copy of its description (with references on its
    // processors), so that nothing the application changes in the proxy is
    // read while this channel's frame is culled and drawn.
    const int n = m_proxy->getNumBins();
    tgChannelProxyBinInfo info;
    for (int id = 0; id < n; ++id) {
        if (!m_proxy->copyBinInfo(id, &info)) break;
        if (id < int(m_bins.size()))
            m_bins[std::size_t(id)]->setInfo(info);
        else
            m_bins.push_back(std::make_unique<tgChannelBin>(info));
    }
    std::vector<int> ids;
    m_proxy->getBinOrder(&ids);
    m_order.clear();
    for (int id : ids)
        if (id >= 0 && id < int(m_bins.size())) m_order.push_back(m_bins[std::size_t(id)].get());
}

tgChannelBin* tgChannelBinMgr::getBin(int id) {
    if (id < 0) return nullptr;
    if (id >= int(m_bins.size())) refresh();
    return id < int(m_bins.size()) ? m_bins[std::size_t(id)].get() : nullptr;
}

tgChannelBin* tgChannelBinMgr::getBinInOrder(int position) const {
    return position >= 0 && position < int(m_order.size()) ? m_order[std::size_t(position)] : nullptr;
}
