/*
 * Gives the channels of each live observer that observer's world placement as their view matrix.
 * Channels and attachments are held through the same two templates, so both lists follow one set
 * of rules for null, duplicate and absent objects. The constructor and destructor enter and remove
 * the observer in the class type's instance list, which updateAllChannels walks once per frame.
 */
#include "host/app/taObserver.h"

#include <algorithm>

#include "host/base/tbClassRegistry.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/scene/tgChannel.h"

using Registry = tbClassRegistry<taObserver>;

namespace {

template <class List, class T>
int addHeld(List& list, T* object) {
    // Null never gets into a list, so updateChannels can call through the entries without a check.
    if (!object) return TB_FAILURE;
    if (std::find(list.begin(), list.end(), object) != list.end()) return TB_SUCCESS;
    list.push_back(object);
    return TB_SUCCESS;
}

template <class List, class T>
int removeHeld(List& list, T* object) {
    auto it = std::find(list.begin(), list.end(), object);
    if (it == list.end()) return TB_FAILURE;
    // Erasing drops the list's reference, which may be the last one, so object is not touched
    // afterwards.
    list.erase(it);
    return TB_SUCCESS;
}

}  // namespace

taObserver::taObserver() { registerInstance(getStaticClassType()); }

taObserver::~taObserver() {
    // Out of the instance list first, so that a later walk does not find an observer whose lists
    // are already emptied.
    unregisterInstance(getStaticClassType());
    // Channels first, then attachments, each in the order they were added.
    m_channels.clear();
    m_attachments.clear();
}

tbClassType* taObserver::getStaticClassType() {
    static tbClassType* type = Registry::createClassType(
        "taObserver", tbBase::getStaticClassType(), []() -> taObserver* { return new taObserver; }, true, false);
    return type;
}

tbClassType* taObserver::getClassType() const { return getStaticClassType(); }

tbBase::ConstIteratorInstanceAdaptor<taObserver> taObserver::begin() { return Registry::begin(getStaticClassType()); }

tbBase::ConstIteratorInstanceAdaptor<taObserver> taObserver::end() { return Registry::end(getStaticClassType()); }

int taObserver::addChannel(tgChannel* channel) { return addHeld(m_channels, channel); }

int taObserver::removeChannel(tgChannel* channel) { return removeHeld(m_channels, channel); }

bool taObserver::hasChannel(const tgChannel* channel) const {
    return std::find(m_channels.begin(), m_channels.end(), channel) != m_channels.end();
}

int taObserver::addAttachment(tbBase* attachment) { return addHeld(m_attachments, attachment); }

int taObserver::removeAttachment(tbBase* attachment) { return removeHeld(m_attachments, attachment); }

bool taObserver::hasAttachment(const tbBase* attachment) const {
    return std::find(m_attachments.begin(), m_attachments.end(), attachment) != m_attachments.end();
}

void taObserver::updateChannels() {
    // The flag remembers what the previous call found. With no channel, the first call prints and
    // the second is silent; a call that finds a channel clears the flag, so a later loss prints
    // again.
    if (m_channels.empty() && !m_reportedNoChannel)
        tbNotify::print(tbNotify::LEVEL_HOST_WARNING, getClassType(), "observer '%s' has no channel: it moves no view",
                        getNameOrEmpty());
    m_reportedNoChannel = m_channels.empty();
    if (m_channels.empty()) return;
    // Computed once before the loop, so that all channels of this observer get the same placement.
    const tbMatrix<double> eyeToWorld = getWorldMatrix();
    for (tgChannel* channel : m_channels) channel->setViewMatrix(eyeToWorld);
}

void taObserver::updateAllChannels() {
    tbClassType* type = getStaticClassType();
    // Held under the list's lock: an observer made or released by another
    // thread meanwhile must not move the list under the walk.
    type->lock_instance(true);
    for (auto it = begin(); it != end(); ++it) (*it)->updateChannels();
    type->unlock_instance(true);
}

taObserver* taObserver::create() { return new taObserver; }
