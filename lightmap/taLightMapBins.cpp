// The light map's channel bins: the creation bin, the render bin, and bin 0's
// cull pass with the redraw of self-lit records.

#include <new>

#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/base/tbThread.h"
#include "host/base/tbTime.h"
#include "host/render/tdDrawContext.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgChannelBin.h"
#include "host/scene/tgChannelBinMgr.h"
#include "host/scene/tgCullRecord.h"
#include "host/scene/tgServiceMgr.h"
#include "host/scene/tgThread.h"
#include "lightmap/Implementation/taLightMapBatch.h"
#include "lightmap/Implementation/taLightMapBudget.h"
#include "lightmap/Implementation/taLightMapProcessors.h"
#include "lightmap/taFrameValue.h"
#include "lightmap/taLightMap.h"

std::map<const tgChannel*, bool> taLightMap::s_mapBuilt;
std::mutex taLightMap::s_mapBuiltLock;
int taLightMap::s_createBinId = 0;
int taLightMap::s_renderBinId = 0;
tbRefPtr<tbMemBase> taLightMap::s_createProcessor;
std::atomic<const void*> taLightMap::s_createCullProcessor{nullptr};

// Several draw threads may build maps at once: the table is guarded. Only
// channels whose last creation pass built a map have an entry, which also
// goes with the channel's record, so the table follows the channels that
// come and go.
void taLightMap::setMapBuilt(const tgChannel* channel, bool built) {
    std::lock_guard<std::mutex> guard(s_mapBuiltLock);
    if (built)
        s_mapBuilt[channel] = true;
    else
        s_mapBuilt.erase(channel);
}

bool taLightMap::getMapBuilt(const tgChannel* channel) {
    std::lock_guard<std::mutex> guard(s_mapBuiltLock);
    auto it = s_mapBuilt.find(channel);
    return it != s_mapBuilt.end() && it->second;
}

namespace {
// The processors of this start that run in the host's bins, and the bin-0
// cull pass they replaced, which goes back when the class shuts down.
tbRefPtr<tgChannelProxy::BinProcessor> s_renderProcessor;
tbRefPtr<tgChannelProxy::BinProcessor> s_binZeroProcessor;
tbRefPtr<tgChannelProxy::BinProcessor> s_hostBinZeroProcessor;
}  // namespace

int taLightMap::reserveBins() {
    // Once per start: a second class initialisation keeps the processors
    // (and the build-time statistic the control registered on them).
    if (s_createProcessor) return TB_SUCCESS;
    tgChannelProxy* proxy = tgThread::resolveServiceMgr()->getChannelProxy();
    // The proxy gives a name reserved before back, described anew: a restart
    // finds the same two bins, now run by this start's processors only.
    auto* create = new LightMapCreateProcessor;
    s_createProcessor = create;
    tbRefPtr<tgChannelProxy::BinProcessor> createCull = new LightMapCreateCullProcessor;
    s_createCullProcessor.store(createCull.get(), std::memory_order_relaxed);
    s_createBinId =
        proxy->reserveBin(false, -1600, true, "taLightMap Create Channel Bin", nullptr, nullptr, createCull.get(),
                          create, nullptr, nullptr, tbThread::PRIORITY_DEFAULT, -1, tbThread::PRIORITY_DEFAULT, -1);
    s_renderProcessor = new LightMapRenderProcessor;
    tbRefPtr<tgChannelProxy::BinProcessor> renderCull = new tgChannelProxy::CullProcessor;
    s_renderBinId = proxy->reserveBin(false, 100, false, "taLightMap Render Channel Bin", nullptr, nullptr,
                                      renderCull.get(), s_renderProcessor.get(), nullptr, nullptr,
                                      tbThread::PRIORITY_DEFAULT, -1, tbThread::PRIORITY_DEFAULT, -1);
    if (const tgChannelProxyBinInfo* binZero = proxy->getBinInfo(tgChannelProxy::BIN_DEFAULT))
        s_hostBinZeroProcessor = binZero->cullProcessor.get();
    s_binZeroProcessor = new LightMapDefaultBinProcessor;
    proxy->setCullBinProcessor(tgChannelProxy::BIN_DEFAULT, s_binZeroProcessor.get());
    return TB_SUCCESS;
}

void taLightMap::releaseBins() {
    if (!s_createProcessor && !s_renderProcessor && !s_binZeroProcessor) return;
    // The bins stay reserved (there is no giving them back, and a restart
    // finds them by name), but nothing of this start runs in them any more:
    // frames drawn after the shutdown draw the scene as the host alone does.
    tgChannelProxy* proxy = tgThread::resolveServiceMgr()->getChannelProxy();
    const tgChannelProxyBinInfo* create = proxy->getBinInfo(s_createBinId);
    if (create && create->drawProcessor.get() == s_createProcessor.get())
        proxy->setDrawBinProcessor(s_createBinId, nullptr);
    // Lobes file complete records again once the channels take the plain pass.
    if (create && create->cullProcessor.get() == s_createCullProcessor.load(std::memory_order_relaxed)) {
        tbRefPtr<tgChannelProxy::BinProcessor> plain = new tgChannelProxy::CullProcessor;
        proxy->setCullBinProcessor(s_createBinId, plain.get());
    }
    s_createCullProcessor.store(nullptr, std::memory_order_relaxed);
    const tgChannelProxyBinInfo* render = proxy->getBinInfo(s_renderBinId);
    if (render && render->drawProcessor.get() == s_renderProcessor.get())
        proxy->setDrawBinProcessor(s_renderBinId, nullptr);
    // Bin 0's cull pass goes back to the one it replaced, unless the
    // application has put its own there since.
    const tgChannelProxyBinInfo* binZero = proxy->getBinInfo(tgChannelProxy::BIN_DEFAULT);
    if (binZero && binZero->cullProcessor.get() == s_binZeroProcessor.get())
        proxy->setCullBinProcessor(tgChannelProxy::BIN_DEFAULT, s_hostBinZeroProcessor.get());
    s_createProcessor.reset();
    s_renderProcessor.reset();
    s_binZeroProcessor.reset();
    s_hostBinZeroProcessor.reset();
}

// ---------------------------------------------------------------------------

LightMapCreateProcessor::~LightMapCreateProcessor() {
    // The last reference goes when no frame's bins hold the processor, so no
    // draw records into the handles any more.
    tbStat::Handle* build = m_buildTimeStat.exchange(nullptr);
    taDestroyStatHandle(build);
    tbStat::Handle* drawn = m_lobesDrawnStat.exchange(nullptr);
    taDestroyStatHandle(drawn);
}

int LightMapCreateProcessor::process(tdDrawContext* context, tgChannelProxy::Iterator begin,
                                     tgChannelProxy::Iterator end, const tgChannel* channel) const {
    const double t0 = tbTime::get();
    int drawn = 0;
    // Never makes a light map: without one (the class shut down) there is nothing to build.
    taLightMap* map = taLightMap::s_instance.get();
    if (!map || !map->getEnable()) {
        taLightMap::setMapBuilt(channel, false);
    } else {
        const double t1 = tbTime::get();
        const float scale = map->preRenderLobes(channel, context);
        if (taLightMapScaleBuildsMap(scale)) {
            // The cull pass chose the records (in view, within the budget)
            // and weighed their colours; the counts are of its choice.
            taLightMap::_channel_data* data = map->findChannelData(channel);
            std::size_t culled = 0, budgeted = 0;
            if (data && data->budget) {
                const unsigned int frame = static_cast<unsigned int>(tgThread::resolveFrameNumber());
                if (!data->budget->getCounts(frame, &culled, &budgeted)) culled = budgeted = 0;
            }
            for (auto it = begin; it != end; ++it) {
                auto* record = static_cast<taLightLobe::CullRecord*>(*it);
                record->m_intensityScale = scale;
                map->transformCullRecord(channel, record);
                ++drawn;
            }
            // The batches draw what the records' own draws would; without
            // them (switched off, or no memory) each record draws itself.
            if (!drawBatched(map, channel, context, begin, end))
                for (auto it = begin; it != end; ++it) (*it)->processDraw(context);
            if (data && data->stats) data->stats->record(culled, budgeted, std::size_t(end - begin));
            map->postRenderLobes(channel, context);
            taLightMap::setMapBuilt(channel, true);
        } else {
            tbNotify::print(tbNotify::LEVEL_TRACE, taLightMap::getStaticClassType(), "lightMap creation failed!\n");
            taLightMap::setMapBuilt(channel, false);
        }
        tbNotify::print(tbNotify::LEVEL_TRACE, taLightMap::getStaticClassType(), "Took %f sec for lightMap creation\n",
                        tbTime::get() - t1);
    }
    taRecordStatDuration(m_buildTimeStat.load(std::memory_order_acquire), tbTime::get() - t0);
    taRecordStatValue(m_lobesDrawnStat.load(std::memory_order_acquire), double(drawn));
    return TB_SUCCESS;
}

int LightMapCreateProcessor::process(tgChannelProxy::Iterator, tgChannelProxy::Iterator, const tgChannel*) const {
    return TB_SUCCESS;
}

taLightMapBudget* taLightMap::getLobeChooser(const tgChannel* channel, tgChannelBin* bin) {
    const tgChannelProxyBinInfo* info = bin ? bin->getInfo() : nullptr;
    const void* pass = s_createCullProcessor.load(std::memory_order_relaxed);
    if (!channel || !info || !pass || info->cullProcessor.get() != pass) return nullptr;
    taLightMap* map = s_instance.get();
    _channel_data* data = map && map->getEnable() ? map->findChannelData(channel) : nullptr;
    taLightMapBudget* budget = data ? data->budget : nullptr;
    if (!budget) return nullptr;
    // Without this frame's eye position there is nothing to choose by: every
    // lobe files its record, as it would without a budget.
    const unsigned int frame = static_cast<unsigned int>(tgThread::resolveFrameNumber());
    const tbVec3<double>* observer = data->observer_pos.read(nullptr, frame);
    if (!observer) return nullptr;
    // What the creation pass draws the records through: observer-relative
    // world coordinates to eye coordinates (the channel's view turned, not
    // moved, as preRenderLobes makes it), and the channel's projection. On
    // the cull thread the channel's getters give the frame's own settings,
    // which its draw reads too.
    tbMatrix<double> view = channel->getViewMatrixInverse();
    view[12] = view[13] = view[14] = 0.0;
    view *= channel->getEyeAxesMatrix();
    tdTransform::ElementProjection projection;
    channel->getProjection(&projection);
    budget->open(bin, tbMatrix<float>(view), projection.matrix, *observer, map->getMaxLobes(), frame);
    return budget;
}

bool taLightMap::addLobeCandidate(taLightMapBudget* chooser, const taLightLobe* lobe) {
    return chooser && chooser->addCandidate(lobe);
}

int LightMapCreateCullProcessor::process(tgChannelProxy::Iterator, tgChannelProxy::Iterator,
                                         const tgChannel* channel) const {
    tgChannelBin* bin = channel ? channel->getChannelBinMgr()->getBin(taLightMap::getMapCreateBinID()) : nullptr;
    taLightMap* map = taLightMap::s_instance.get();
    taLightMap::_channel_data* data = map ? map->findChannelData(channel) : nullptr;
    taLightMapBudget* budget = data ? data->budget : nullptr;
    // The choice the traversal's lobes were handed to; without memory for it
    // every one of them is drawn, as it would be without a budget. One left
    // open by an earlier cull is not this frame's: its lobes are not read.
    if (budget) {
        const unsigned int frame = static_cast<unsigned int>(tgThread::resolveFrameNumber());
        if (!bin || !budget->isOpenFor(frame))
            budget->discard();
        else if (!budget->select())
            budget->fileAll();
    }
    if (bin) tgChannelProxy::CullProcessor::process(bin->begin(), bin->end(), channel);
    return TB_SUCCESS;
}

bool LightMapCreateProcessor::drawBatched(taLightMap* map, const tgChannel* channel, tdDrawContext* context,
                                          tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end) const {
    if (!taLightMapBatch::getEnabled()) return false;
    taLightMap::_channel_data* data = map->findChannelData(channel);
    if (!data) return false;
    if (!data->batch) data->batch = new (std::nothrow) taLightMapBatch;
    return data->batch && data->batch->draw(context, begin, end);
}

int LightMapRenderProcessor::process(tdDrawContext* context, tgChannelProxy::Iterator begin,
                                     tgChannelProxy::Iterator end, const tgChannel* channel) const {
    taLightMap* map = taLightMap::s_instance.get();
    if (!map || !taLightMap::getMapBuilt(channel)) return TB_SUCCESS;
    const double t0 = tbTime::get();
    map->renderMap(channel, context);
    tbNotify::print(tbNotify::LEVEL_TRACE, taLightMap::getStaticClassType(), "Took %f sec for lightMap render\n",
                    tbTime::get() - t0);
    // The marked records again, on top of the modulated image: one
    // polygon-offset step nearer than in bin 0. Their change flags were
    // computed over bin 0's order and the map pass changed the model-view
    // and the state since, so the first record sets both whatever its flags
    // say; each translucent record's sample coverage is undone after it.
    tgDefaultProcessor::DrawOptions redraw;
    redraw.forceFirst = true;
    redraw.decalLevelRaise = 1;
    redraw.coverage = tgDefaultProcessor::COVERAGE_PER_RECORD;
    tgDefaultProcessor::drawRecords(context, begin, end, channel, redraw);
    return TB_SUCCESS;
}

int LightMapRenderProcessor::process(tgChannelProxy::Iterator, tgChannelProxy::Iterator, const tgChannel*) const {
    return TB_SUCCESS;
}

int LightMapDefaultBinProcessor::process(tgChannelProxy::Iterator begin, tgChannelProxy::Iterator end,
                                         const tgChannel* channel) const {
    // The host's own bin-0 bookkeeping: each record's cull work, then the
    // change flags 0x1 and 0x2 over the bin's order.
    tgDefaultProcessor::process(begin, end, channel);
    // Marked records are drawn again after the map; they stay in bin 0 too.
    tgChannelBin* renderBin = channel->getChannelBinMgr()->getBin(taLightMap::getMapRenderBinID());
    if (!renderBin) return TB_SUCCESS;
    for (auto it = begin; it != end; ++it)
        if ((*it)->getFlags() & tgCullRecord::FLAG_SELF_LIT) renderBin->insert(*it, 0.0);
    return TB_SUCCESS;
}
