// The light map's channel table: one record per channel that gets a light
// map, with its texture, fog and per-frame values.

#include <new>

#include "host/app/taEnv.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/base/tbAlloc.h"
#include "host/base/tbFrameDataBase.h"
#include "host/base/tbNotify.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdState.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgThread.h"
#include "lightmap/Implementation/taLightMapBatch.h"
#include "lightmap/Implementation/taLightMapBudget.h"
#include "lightmap/Implementation/taLightMapEnvironments.h"
#include "lightmap/taLightMap.h"

taLightMap::_channel_data::_channel_data() {
    fog_element.on = false;
    fog_element.fog = nullptr;
}

taLightMap::_channel_data::~_channel_data() {
    tbUnref(texture_bits);
    texture_bits = nullptr;
    delete batch;
    batch = nullptr;
    delete budget;
    budget = nullptr;
    delete stats;
    stats = nullptr;
}

namespace {
// Cloud layers keep the fog element of the channel whose update set it last,
// and that element holds a plain pointer to the record's fog: a record that
// goes takes its overrides off every cloud layer, so that no cloud is ever
// drawn with a freed fog. The next update gives the layers of the remaining
// channels their overrides again.
void releaseCloudOverrides(const tdFog* fog) {
    if (!fog) return;
    for (auto e = taEnv::begin(), eLast = taEnv::end(); e != eLast; ++e)
        talightlobe::detail::forEachCloudLayerState(*e, [fog](tdState* state) {
            const auto* element = static_cast<const tdFog::Element*>(state->getElement(tdFog::Element::Id));
            if (element && element->fog == fog) talightlobe::detail::clearCloudOverrides(state);
        });
}
}  // namespace

int taLightMap::changeFrame() {
    return tgThread::resolveFrameNumber() + (tgThread::getStage() == tgThread::STAGE_APPLICATION ? 0 : 1);
}

taLightMap::_channel_data* taLightMap::findChannelData(const tgChannel* channel) const {
    std::lock_guard<std::mutex> guard(m_channelLock);
    auto it = m_channelData.find(channel);
    _channel_data* live = it == m_channelData.end() ? nullptr : it->second;
    const tgThread::Stage stage = tgThread::getStage();
    if (stage != tgThread::STAGE_CULL && stage != tgThread::STAGE_DRAW) return live;
    // The record the thread's frame had.
    const int frame = tgThread::resolveFrameNumber();
    if (live && live->first_frame <= frame) return live;
    for (const RetiredRecord& retired : m_retiredChannelData)
        if (retired.record->channel.get() == channel && retired.record->first_frame <= frame && frame < retired.frame)
            return retired.record;
    return nullptr;
}

std::size_t taLightMap::getNumChannels() const {
    std::lock_guard<std::mutex> guard(m_channelLock);
    return m_channelData.size();
}

void taLightMap::deleteChannelData(_channel_data* record) {
    releaseCloudOverrides(record->fog.get());
    {
        std::lock_guard<std::mutex> guard(s_mapBuiltLock);
        s_mapBuilt.erase(record->channel.get());
    }
    delete record;
}

void taLightMap::addChannel(const tgChannel* channel) {
    if (!channel) {
        tbNotify::print(tbNotify::LEVEL_WARNING, s_classType, "taLightMap::addChannel: no channel given -- ignoring");
        return;
    }
    if (findChannelData(channel)) return;

    // The record is made whole before it is entered: draw threads may look
    // it up as soon as it is in the table.
    auto* record = new _channel_data;
    record->channel = channel;
    record->texture_size = 0;
    record->texture_bits = nullptr;
    record->window = nullptr;
    record->first_frame = changeFrame();
    record->fade_fog = new tdFog;
    record->texture_blend = new tdTextureBlend;
    record->texture_coord_gen = new tdTextureCoordGen;
    if (record->texture_coord_gen) {
        // Texture coordinates (x, z, -y) of an observer-relative vertex, as
        // the light map's own generator gets them in configure().
        const tbPlane<float> planes[3] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}};
        for (int dimension = 0; dimension < 3; ++dimension) {
            record->texture_coord_gen->setMode(dimension, tdTextureCoordGen::MODE_OBJECT_LINEAR);
            record->texture_coord_gen->setPlane(dimension, planes[dimension]);
        }
    }
    record->stats = new (std::nothrow) taLightMapChannelStats(channel);
    record->budget = new (std::nothrow) taLightMapBudget;

    record->texture = new tdTexture;
    if (record->texture) {
        record->texture->setWrap(tdTexture::WRAP_CLAMP_TO_EDGE, tdTexture::WRAP_CLAMP_TO_EDGE, 0, 0);
        record->texture->setMinFilter(tdTexture::FILTER_LINEAR, 0);
        record->texture->setMagFilter(tdTexture::FILTER_LINEAR);
        record->texture->setFormat(tdTexture::FORMAT_RGB, tdTexture::TYPE_UNSIGNED_BYTE);
    }

    record->window = channel->getWindow();
    if (!record->window) {
        tbNotify::print(tbNotify::LEVEL_WARNING, s_classType, "Could not find window for channel %s!",
                        channel->getNameOrEmpty());
    } else {
        record->fog = new tdFog;
        record->fog_element.fog = record->fog.get();
    }
    std::lock_guard<std::mutex> guard(m_channelLock);
    m_channelData[channel] = record;
}

void taLightMap::removeChannel(const tgChannel* channel) {
    if (!channel) {
        tbNotify::print(tbNotify::LEVEL_WARNING, s_classType,
                        "taLightMap::removeChannel: no channel given -- ignoring");
        return;
    }
    _channel_data* record = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_channelLock);
        auto it = m_channelData.find(channel);
        if (it == m_channelData.end()) return;
        record = it->second;
        m_channelData.erase(it);
    }
    releaseCloudOverrides(record->fog.get());
    // The frames in flight still draw with the record: keep it until no
    // such frame can be drawn any more.
    std::lock_guard<std::mutex> guard(m_channelLock);
    m_retiredChannelData.push_back(RetiredRecord{record, changeFrame()});
}

void taLightMap::releaseRetiredChannelData(int frame) {
    // The frame loop keeps at most this many frames in flight, so the frames
    // in flight now all came after the one that retired these.
    const int keepFrames = tbFrameDataBase::getDefaultNumBuffers();
    for (std::size_t i = 0; i < m_retiredChannelData.size();) {
        const RetiredRecord retired = m_retiredChannelData[i];
        if (frame > retired.frame + keepFrames) {
            {
                std::lock_guard<std::mutex> guard(m_channelLock);
                m_retiredChannelData.erase(m_retiredChannelData.begin() + std::ptrdiff_t(i));
            }
            deleteChannelData(retired.record);
        } else {
            ++i;
        }
    }
    for (auto it = m_retiredStatHandles.begin(); it != m_retiredStatHandles.end();) {
        if (frame > it->frame + keepFrames) {
            delete it->handle;
            it = m_retiredStatHandles.erase(it);
        } else {
            ++it;
        }
    }
}

void taLightMap::releaseAllChannelData() {
    // Only when nothing is in flight (the light map goes at shutdown, after
    // the frame loop has drained).
    std::map<const tgChannel*, _channel_data*> records;
    std::vector<RetiredRecord> retiredRecords;
    {
        std::lock_guard<std::mutex> guard(m_channelLock);
        records.swap(m_channelData);
        retiredRecords.swap(m_retiredChannelData);
    }
    for (auto& entry : records) deleteChannelData(entry.second);
    for (auto& retired : retiredRecords) deleteChannelData(retired.record);
    for (auto& retired : m_retiredStatHandles) delete retired.handle;
    m_retiredStatHandles.clear();
}

void taLightMap::addEveryChannel() {
    const tbClassType* channelType = tgChannel::getStaticClassType();
    // Copy first: addChannel may report, and nothing may change the list meanwhile.
    std::vector<const tgChannel*> channels;
    channelType->lock_instance(true);
    for (auto it = channelType->begin_instance(); it != channelType->end_instance(); ++it)
        channels.push_back(static_cast<const tgChannel*>(*it));
    channelType->unlock_instance(true);
    for (const tgChannel* channel : channels) addChannel(channel);
}

void taLightMap::setIsectorService(taIsectorService* service) { m_isectorService = service; }

void taLightMap::preConfigure() {
    if (!m_isectorService) m_isectorService = taIsectorServiceAsynchronous::obtainDefault();
}

tdTexture* taLightMap::getMapTexture(const tgChannel* channel) {
    _channel_data* record = findChannelData(channel);
    if (!record) {
        tbNotify::print(tbNotify::LEVEL_WARNING, s_classType, "No channel data for channel %s",
                        channel ? channel->getNameOrEmpty() : "");
        return nullptr;
    }
    return record->texture.get();
}
