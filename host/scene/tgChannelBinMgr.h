#pragma once

#include <memory>
#include <vector>

#include "host/scene/tgChannelBin.h"

class tgChannel;
class tgChannelProxy;

// A channel's bins: one tgChannelBin per bin of the channel proxy, made when
// the proxy reserves them. Cull and draw stages of the channel only.
class tgChannelBinMgr {
public:
    explicit tgChannelBinMgr(tgChannel* channel);
    tgChannelBinMgr(const tgChannelBinMgr&) = delete;
    tgChannelBinMgr& operator=(const tgChannelBinMgr&) = delete;
    ~tgChannelBinMgr();

    // The channel's bin of that id, or null when no such bin is reserved.
    tgChannelBin* getBin(int id);
    // Number of bins and the bin at a position of the bin order.
    int getNumBins() const { return int(m_order.size()); }
    tgChannelBin* getBinInOrder(int position) const;
    // Picks up bins reserved since the last call.
    void refresh();
    tgChannel* getChannel() const { return m_channel; }

private:
    tgChannel* m_channel;
    tgChannelProxy* m_proxy;
    unsigned int m_version = ~0u;
    std::vector<std::unique_ptr<tgChannelBin>> m_bins;  // by id
    std::vector<tgChannelBin*> m_order;
};
