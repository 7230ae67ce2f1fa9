/*
 * Keeps the shared table of bins, each with its sorters, processors and thread settings. A bin's
 * id is its index in m_bins, which only grows, and m_order lists the same ids in running order.
 * Reservations enter through reserveBin, which takes the lock and then either describes a known
 * bin anew or appends one. Changes to the table raise m_version, so a reader can tell that what it
 * copied earlier is out of date.
 */
#include "host/scene/tgChannelProxy.h"

#include <algorithm>

#include "host/base/tbStatus.h"
#include "host/scene/tgCullRecord.h"
#include "host/scene/tgDefaultProcessor.h"

// ---- processors and sorters --------------------------------------------------

tgChannelProxy::BinProcessor::BinProcessor() = default;
tgChannelProxy::BinProcessor::~BinProcessor() = default;
// Both overloads have a body, so a subclass overrides only the phase it takes part in and the
// other still reports success.
int tgChannelProxy::BinProcessor::process(tdDrawContext*, Iterator, Iterator, const tgChannel*) const {
    return TB_SUCCESS;
}
int tgChannelProxy::BinProcessor::process(Iterator, Iterator, const tgChannel*) const { return TB_SUCCESS; }

tgChannelProxy::CullProcessor::CullProcessor() = default;
tgChannelProxy::CullProcessor::~CullProcessor() = default;
// Computes no change flags, unlike tgDefaultProcessor's cull pass: the records keep the flags they
// carry unless their own processCull alters them.
int tgChannelProxy::CullProcessor::process(Iterator begin, Iterator end, const tgChannel*) const {
    for (Iterator it = begin; it != end; ++it) (*it)->processCull();
    return TB_SUCCESS;
}

tgChannelProxy::OpaqueSorter::OpaqueSorter() = default;
tgChannelProxy::OpaqueSorter::~OpaqueSorter() = default;
// Sort values 2, 1, 2 with sequences 0, 1, 2 come out as sequences 1, 0, 2.
void tgChannelProxy::OpaqueSorter::sort(tgChannelBin::Entry* begin, tgChannelBin::Entry* end) const {
    // std::sort with the insertion place as tie-break: stable and allocation-free.
    auto less = [](const tgChannelBin::Entry& a, const tgChannelBin::Entry& b) {
        return a.sortValue != b.sortValue ? a.sortValue < b.sortValue : a.sequence < b.sequence;
    };
    // Bins whose records all share one sort value (the light map's) arrive in
    // order: one linear pass instead of a sort.
    if (std::is_sorted(begin, end, less)) return;
    std::sort(begin, end, less);
}

tgChannelProxy::TransparentSorter::TransparentSorter() = default;
tgChannelProxy::TransparentSorter::~TransparentSorter() = default;
// Only the value comparison is reversed, ties still go by rising sequence: sort values 2, 1, 2
// with sequences 0, 1, 2 come out as sequences 0, 2, 1.
void tgChannelProxy::TransparentSorter::sort(tgChannelBin::Entry* begin, tgChannelBin::Entry* end) const {
    auto farFirst = [](const tgChannelBin::Entry& a, const tgChannelBin::Entry& b) {
        return a.sortValue != b.sortValue ? a.sortValue > b.sortValue : a.sequence < b.sequence;
    };
    if (std::is_sorted(begin, end, farFirst)) return;
    std::sort(begin, end, farFirst);
}

// ---- the proxy ---------------------------------------------------------------

tgChannelProxy::tgChannelProxy() {
    // One processor serves both bins in both phases; the bins' reference pointers share it.
    tgDefaultProcessor* geometry = new tgDefaultProcessor;
    // The order of these two calls fixes the ids: the opaque bin must come first to be BIN_DEFAULT
    // (0), the transparent one second to be BIN_TRANSPARENT (1).
    addBin(false, 0, false, "Default Opaque Bin");
    addBin(true, 10, false, "Default Transparent Bin");
    for (auto& bin : m_bins) {
        bin->cullProcessor = geometry;
        bin->drawProcessor = geometry;
    }
}
tgChannelProxy::~tgChannelProxy() = default;

// Takes no lock itself: reserveBin already holds it, and the constructor has no other users yet.
int tgChannelProxy::addBin(bool transparent, int order, bool readsFrameBuffer, const char* name) {
    auto info = std::make_unique<tgChannelProxyBinInfo>();
    info->id = int(m_bins.size());
    info->order = order;
    info->transparent = transparent;
    info->readsFrameBuffer = readsFrameBuffer;
    info->name = name;
    info->opaqueSorter = new OpaqueSorter;
    info->transparentSorter = new TransparentSorter;
    const int id = info->id;
    m_bins.push_back(std::move(info));
    m_order.push_back(id);
    // Must follow both insertions, since the comparison looks up each id's order in m_bins. With
    // orders 0 and 10 in place, a new bin 2 of order 5 makes m_order 0, 2, 1.
    sortOrder();
    ++m_version;
    return id;
}

void tgChannelProxy::sortOrder() {
    // By order value, equal orders by id.
    std::sort(m_order.begin(), m_order.end(), [this](int a, int b) {
        const int orderA = m_bins[std::size_t(a)]->order, orderB = m_bins[std::size_t(b)]->order;
        return orderA != orderB ? orderA < orderB : a < b;
    });
}

int tgChannelProxy::reserveBin(bool transparent, int order, bool readsFrameBuffer, const char* name,
                               OpaqueSorter* opaqueSorter, TransparentSorter* transparentSorter,
                               BinProcessor* cullProcessor, BinProcessor* drawProcessor, BinProcessor* cullProcessor2,
                               BinProcessor* drawProcessor2, tbThread::Priority cullPriority, int cullAffinity,
                               tbThread::Priority drawPriority, int drawAffinity) {
    tbLockGuard guard(m_lock);
    // A name reserved before gives back its bin, described anew: a module
    // started again in the same process finds its bins where they were, and
    // its old processors leave the proxy instead of running beside the new ones.
    const int id = findReservedBin(name);
    if (id < 0)
        return reserveNewBin(transparent, order, readsFrameBuffer, name, opaqueSorter, transparentSorter, cullProcessor,
                             drawProcessor, cullProcessor2, drawProcessor2, cullPriority, cullAffinity, drawPriority,
                             drawAffinity);
    tgChannelProxyBinInfo& info = *m_bins[std::size_t(id)];
    info.transparent = transparent;
    info.readsFrameBuffer = readsFrameBuffer;
    // The id stays the same, so m_order needs sorting again only when the order value moved.
    if (info.order != order) {
        info.order = order;
        sortOrder();
    }
    ++m_version;
    // Fresh defaults go in first because describeBin skips null sorters; without them a sorter
    // from the previous reservation would stay in the bin.
    info.opaqueSorter = new OpaqueSorter;
    info.transparentSorter = new TransparentSorter;
    describeBin(info, opaqueSorter, transparentSorter, cullProcessor, drawProcessor, cullProcessor2, drawProcessor2,
                cullPriority, cullAffinity, drawPriority, drawAffinity);
    return id;
}

// Passes over bins 0 and 1, so reserving under a default bin's name makes a new bin instead of
// taking over the default one.
int tgChannelProxy::findReservedBin(const char* name) const {
    if (!name || !*name) return -1;
    for (const auto& bin : m_bins)
        if (bin->id >= FIRST_RESERVED_BIN && bin->name == name) return bin->id;
    return -1;
}

int tgChannelProxy::reserveNewBin(bool transparent, int order, bool readsFrameBuffer, const char* name,
                                  OpaqueSorter* opaqueSorter, TransparentSorter* transparentSorter,
                                  BinProcessor* cullProcessor, BinProcessor* drawProcessor,
                                  BinProcessor* cullProcessor2, BinProcessor* drawProcessor2,
                                  tbThread::Priority cullPriority, int cullAffinity, tbThread::Priority drawPriority,
                                  int drawAffinity) {
    const int id = addBin(transparent, order, readsFrameBuffer, name);
    describeBin(*m_bins[std::size_t(id)], opaqueSorter, transparentSorter, cullProcessor, drawProcessor, cullProcessor2,
                drawProcessor2, cullPriority, cullAffinity, drawPriority, drawAffinity);
    return id;
}

// Null means two things here: a null sorter leaves the one in place, while a null processor
// empties its slot.
void tgChannelProxy::describeBin(tgChannelProxyBinInfo& info, OpaqueSorter* opaqueSorter,
                                 TransparentSorter* transparentSorter, BinProcessor* cullProcessor,
                                 BinProcessor* drawProcessor, BinProcessor* cullProcessor2,
                                 BinProcessor* drawProcessor2, tbThread::Priority cullPriority, int cullAffinity,
                                 tbThread::Priority drawPriority, int drawAffinity) {
    if (opaqueSorter) info.opaqueSorter = opaqueSorter;
    if (transparentSorter) info.transparentSorter = transparentSorter;
    info.cullProcessor = cullProcessor;
    info.drawProcessor = drawProcessor;
    // The second passes are set only here; setCullBinProcessor and setDrawBinProcessor replace
    // just the first ones.
    info.cullProcessor2 = cullProcessor2;
    info.drawProcessor2 = drawProcessor2;
    info.cullPriority = cullPriority;
    info.cullAffinity = cullAffinity;
    info.drawPriority = drawPriority;
    info.drawAffinity = drawAffinity;
}

// An unknown bin returns before the version moves. Passing the processor that is already in place
// still counts as a change.
int tgChannelProxy::setCullBinProcessor(int bin, BinProcessor* processor) {
    tbLockGuard guard(m_lock);
    if (bin < 0 || bin >= int(m_bins.size())) return TB_FAILURE;
    m_bins[std::size_t(bin)]->cullProcessor = processor;
    ++m_version;
    return TB_SUCCESS;
}

int tgChannelProxy::setDrawBinProcessor(int bin, BinProcessor* processor) {
    tbLockGuard guard(m_lock);
    if (bin < 0 || bin >= int(m_bins.size())) return TB_FAILURE;
    m_bins[std::size_t(bin)]->drawProcessor = processor;
    ++m_version;
    return TB_SUCCESS;
}

int tgChannelProxy::getNumBins() const {
    tbLockGuard guard(m_lock);
    return int(m_bins.size());
}

// The pointer survives later reservations because m_bins holds each description through a
// unique_ptr: growth moves the pointers, not the descriptions. The lock covers the lookup only,
// not what the caller reads afterwards.
const tgChannelProxyBinInfo* tgChannelProxy::getBinInfo(int bin) const {
    tbLockGuard guard(m_lock);
    return bin >= 0 && bin < int(m_bins.size()) ? m_bins[std::size_t(bin)].get() : nullptr;
}

// The copy has reference pointers of its own, so its sorters and processors stay alive even if the
// table replaces them meanwhile.
bool tgChannelProxy::copyBinInfo(int bin, tgChannelProxyBinInfo* info) const {
    tbLockGuard guard(m_lock);
    if (!info || bin < 0 || bin >= int(m_bins.size())) return false;
    *info = *m_bins[std::size_t(bin)];
    return true;
}

void tgChannelProxy::getBinOrder(std::vector<int>* ids) const {
    tbLockGuard guard(m_lock);
    *ids = m_order;
}

// A new proxy already stands at 2, one step for each default bin.
unsigned int tgChannelProxy::getVersion() const {
    tbLockGuard guard(m_lock);
    return m_version;
}
