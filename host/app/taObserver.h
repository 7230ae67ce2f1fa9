#pragma once

#include <vector>

#include "host/app/taPositionable.h"
#include "host/base/tbBase.h"
#include "host/base/tbRefPtrIterator.h"

class tgChannel;

// The eye of the application: a positionable whose world placement is the
// view of the channels it drives, with the set of objects attached to it
// (its environment among them: services look for the observer's taEnv in the
// attachments).
//
// The observer keeps a reference on each channel and each attachment. Lists
// keep the order of adding; adding an object that is already there does
// nothing. Application thread.
class taObserver : public tbBase, public taPositionable {
public:
    using ChannelList = std::vector<tbRefPtr<tgChannel>>;
    using AttachmentList = std::vector<tbRefPtr<tbBase>>;
    using ChannelIterator = tbRefPtrConstIterator<tgChannel>;
    using AttachmentIterator = tbRefPtrConstIterator<tbBase>;

    taObserver();
    // A new taObserver, held by whoever keeps it (every class is made with create()).
    static taObserver* create();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    // Every live observer, in order of creation.
    static tbBase::ConstIteratorInstanceAdaptor<taObserver> begin();
    static tbBase::ConstIteratorInstanceAdaptor<taObserver> end();

    // Channels this observer looks through. Return 1, or -32767 for a null
    // channel (add) or one not in the list (remove).
    int addChannel(tgChannel* channel);
    int removeChannel(tgChannel* channel);
    bool hasChannel(const tgChannel* channel) const;
    ChannelIterator begin_channel() const { return ChannelIterator(m_channels.begin()); }
    ChannelIterator end_channel() const { return ChannelIterator(m_channels.end()); }
    std::size_t size_channel() const { return m_channels.size(); }

    // Attached objects (environments and whatever else rides with the eye).
    // Same results as for channels.
    int addAttachment(tbBase* attachment);
    int removeAttachment(tbBase* attachment);
    bool hasAttachment(const tbBase* attachment) const;
    AttachmentIterator begin_attachment() const { return AttachmentIterator(m_attachments.begin()); }
    AttachmentIterator end_attachment() const { return AttachmentIterator(m_attachments.end()); }
    std::size_t size_attachment() const { return m_attachments.size(); }

    // Sets every channel's view (eye to world) to the observer's world
    // placement. Once per frame, after the positionables have moved and
    // before the frame is culled. An observer with no channel is reported at
    // level 4 once (it moves no view), and again if it loses its channels
    // after having had one.
    void updateChannels();
    // updateChannels on every live observer.
    static void updateAllChannels();

    tbMemBase* getCountedObject() override { return this; }

protected:
    ~taObserver() override;

private:
    ChannelList m_channels;
    AttachmentList m_attachments;
    bool m_reportedNoChannel = false;
};
