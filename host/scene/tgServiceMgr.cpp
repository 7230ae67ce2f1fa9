#include "host/scene/tgServiceMgr.h"

#include "host/scene/tgChannelProxy.h"
#include "host/scene/tgThread.h"

tgServiceMgr::tgServiceMgr() : m_channelProxy(new tgChannelProxy) {}

tgServiceMgr* tgServiceMgr::getDefault() {
    // Never destroyed: processors reserved by modules live in libraries whose
    // statics may be gone before the host's are.
    static tgServiceMgr* manager = new tgServiceMgr;
    return manager;
}

tgServiceMgr* tgThread::resolveServiceMgr() { return tgServiceMgr::getDefault(); }
