#pragma once

#include "host/base/tbMemBase.h"

class tgChannelProxy;

// The scene layer's services of a running application: the channel proxy
// (the bin table). One process-wide default; tgThread::resolveServiceMgr()
// returns it.
class tgServiceMgr {
public:
    // The process-wide service manager (made on first use, never destroyed).
    static tgServiceMgr* getDefault();

    tgChannelProxy* getChannelProxy() const { return m_channelProxy.get(); }

private:
    tgServiceMgr();
    tbRefPtr<tgChannelProxy> m_channelProxy;
};
