#pragma once

#include <memory>
#include <vector>

#include "host/base/tbLock.h"
#include "host/base/tbMemBase.h"
#include "host/base/tbString.h"
#include "host/base/tbThread.h"
#include "host/scene/tgChannelBin.h"

class tdDrawContext;
class tgChannel;
class tgCullRecord;

// The channels' shared bin table: which bins exist, their order values,
// names, sorters and processors. Each channel keeps its own records per bin
// (tgChannelBinMgr). Bin 0 (order 0) holds opaque geometry, bin 1
// (order 10) translucent geometry sorted back to front; reserveBin adds more.
//
// Bins are reserved and processors replaced on the application thread
// between frames; cull and draw stages only read the table.
class tgChannelProxy : public tbMemBase {
public:
    enum { BIN_DEFAULT = 0, BIN_TRANSPARENT = 1, FIRST_RESERVED_BIN = 2 };
    using Iterator = tgChannelBin::RecordVector::iterator;

    // A pass over one bin of one channel. Counted; the proxy keeps references.
    class BinProcessor : public tbMemBase {
    public:
        // Draw phase, in the channel's context; returns 1. The default does nothing.
        virtual int process(tdDrawContext* context, Iterator begin, Iterator end, const tgChannel* channel) const;
        // Cull phase, on the channel's cull thread; returns 1. The default does nothing.
        virtual int process(Iterator begin, Iterator end, const tgChannel* channel) const;

    protected:
        BinProcessor();
        ~BinProcessor() override;
    };

    // The plain cull-phase pass: runs each record's processCull.
    class CullProcessor : public BinProcessor {
    public:
        CullProcessor();
        using BinProcessor::process;
        int process(Iterator begin, Iterator end, const tgChannel* channel) const override;

    protected:
        ~CullProcessor() override;
    };

    // Orders a bin's entries; the defaults sort by sort value, ascending
    // (opaque) or descending (transparent: far first), ties in insertion order.
    class OpaqueSorter : public tbMemBase {
    public:
        OpaqueSorter();
        virtual void sort(tgChannelBin::Entry* begin, tgChannelBin::Entry* end) const;

    protected:
        ~OpaqueSorter() override;
    };
    class TransparentSorter : public tbMemBase {
    public:
        TransparentSorter();
        virtual void sort(tgChannelBin::Entry* begin, tgChannelBin::Entry* end) const;

    protected:
        ~TransparentSorter() override;
    };

    tgChannelProxy();

    // Reserves a bin and returns its id (2 and up). transparent: the bin's
    // records are ordered by the transparent sorter (far first), else by the
    // opaque one; null sorters take the defaults. readsFrameBuffer marks a bin
    // that draws into and copies from the frame buffer (recorded for tools).
    // The processors: cull phase, draw phase, a second cull-phase pass and a
    // second draw-phase pass, each optional; the proxy keeps references. The
    // priorities and the two ints (processor affinities) are recorded.
    // Bins run in order of their order value (ties: lower id first); draw
    // processors run also when the bin is empty. A name that reserveBin was
    // given before gives back that bin, with everything this call passes in
    // place of what it had (processors and sorters not passed are dropped),
    // so a module that reserves its bins again on a restart keeps one set.
    // A null or empty name always gets a new bin. Application thread.
    int reserveBin(bool transparent, int order, bool readsFrameBuffer, const char* name, OpaqueSorter* opaqueSorter,
                   TransparentSorter* transparentSorter, BinProcessor* cullProcessor, BinProcessor* drawProcessor,
                   BinProcessor* cullProcessor2, BinProcessor* drawProcessor2, tbThread::Priority cullPriority,
                   int cullAffinity, tbThread::Priority drawPriority, int drawAffinity);
    // Replaces the cull-phase processor of a bin (null: no cull pass).
    // Returns 1, or -32767 for an unknown bin.
    int setCullBinProcessor(int bin, BinProcessor* processor);
    // Replaces the draw-phase processor of a bin. Returns 1 or -32767.
    int setDrawBinProcessor(int bin, BinProcessor* processor);

    int getNumBins() const;
    // The bin's description, or null for an unknown id. Stable while the proxy
    // lives; its fields change when bins are reserved or processors replaced,
    // so a stage on another thread reads it only through copyBinInfo.
    const tgChannelProxyBinInfo* getBinInfo(int bin) const;
    // Copies a bin's description under the proxy's lock (false for an unknown id).
    bool copyBinInfo(int bin, tgChannelProxyBinInfo* info) const;
    // Bin ids in bin order.
    void getBinOrder(std::vector<int>* ids) const;
    // Grows with every reservation and every replaced processor (channels
    // refresh their bins when it changes).
    unsigned int getVersion() const;

protected:
    ~tgChannelProxy() override;

private:
    int addBin(bool transparent, int order, bool readsFrameBuffer, const char* name);
    int findReservedBin(const char* name) const;
    int reserveNewBin(bool transparent, int order, bool readsFrameBuffer, const char* name, OpaqueSorter* opaqueSorter,
                      TransparentSorter* transparentSorter, BinProcessor* cullProcessor, BinProcessor* drawProcessor,
                      BinProcessor* cullProcessor2, BinProcessor* drawProcessor2, tbThread::Priority cullPriority,
                      int cullAffinity, tbThread::Priority drawPriority, int drawAffinity);
    static void describeBin(tgChannelProxyBinInfo& info, OpaqueSorter* opaqueSorter,
                            TransparentSorter* transparentSorter, BinProcessor* cullProcessor,
                            BinProcessor* drawProcessor, BinProcessor* cullProcessor2, BinProcessor* drawProcessor2,
                            tbThread::Priority cullPriority, int cullAffinity, tbThread::Priority drawPriority,
                            int drawAffinity);
    void sortOrder();

    mutable tbLock m_lock;
    std::vector<std::unique_ptr<tgChannelProxyBinInfo>> m_bins;
    std::vector<int> m_order;
    unsigned int m_version = 0;
};

// What the proxy knows about a bin.
struct tgChannelProxyBinInfo {
    int id = 0;
    int order = 0;
    bool transparent = false;
    bool readsFrameBuffer = false;
    tbString name;
    tbRefPtr<tgChannelProxy::OpaqueSorter> opaqueSorter;
    tbRefPtr<tgChannelProxy::TransparentSorter> transparentSorter;
    tbRefPtr<tgChannelProxy::BinProcessor> cullProcessor;
    tbRefPtr<tgChannelProxy::BinProcessor> drawProcessor;
    tbRefPtr<tgChannelProxy::BinProcessor> cullProcessor2;
    tbRefPtr<tgChannelProxy::BinProcessor> drawProcessor2;
    tbThread::Priority cullPriority = tbThread::PRIORITY_DEFAULT;
    int cullAffinity = -1;
    tbThread::Priority drawPriority = tbThread::PRIORITY_DEFAULT;
    int drawAffinity = -1;
};
