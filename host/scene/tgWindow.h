#pragma once

#include <vector>

#include "host/base/tbRefPtrIterator.h"
#include "host/render/tdWindow.h"

class tgChannel;

// A window with the channels drawn into it, in the order they were added.
// The window keeps a reference on each channel. Application thread.
class tgWindow : public tdWindow {
public:
    using ChannelList = std::vector<tbRefPtr<tgChannel>>;
    using ChannelIterator = tbRefPtrConstIterator<tgChannel>;

    tgWindow();
    // A new, closed window (the class type's creation function).
    static tgWindow* create();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;
    // Instance iteration over every live window.
    static unsigned int size();
    static tgWindow* get(int index);
    static tbBase::ConstIteratorInstanceAdaptor<tgWindow> begin();
    static tbBase::ConstIteratorInstanceAdaptor<tgWindow> end();

    // Adds a channel (a channel belongs to one window at a time). Returns 1,
    // or -32767 for null or a channel of another window.
    int addChannel(tgChannel* channel);
    int removeChannel(tgChannel* channel);
    int getNumChannels() const { return int(m_channels.size()); }
    tgChannel* getChannel(int index) const;
    ChannelIterator begin_channel() const { return ChannelIterator(m_channels.begin()); }
    ChannelIterator end_channel() const { return ChannelIterator(m_channels.end()); }

    // The cull stage of a frame for this window: culls each of its channels
    // in order (the frame loop's call, on the cull thread). A window with no
    // channel is reported at level 4 once (nothing is drawn into it), and
    // again if it loses its channels after having had one.
    void cullChannels();
    // The report of cullChannels alone (a window with no channel, once),
    // for a frame loop that culls the channels on threads of their own.
    void checkChannels();

protected:
    ~tgWindow() override;

private:
    ChannelList m_channels;
    bool m_reportedNoChannel = false;  // whoever culls the window's channels
};
