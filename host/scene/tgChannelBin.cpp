#include "host/scene/tgChannelBin.h"

#include "host/scene/tgChannelProxy.h"

tgChannelBin::tgChannelBin(const tgChannelProxyBinInfo& info) : m_info(std::make_unique<tgChannelProxyBinInfo>(info)) {}
tgChannelBin::~tgChannelBin() = default;

void tgChannelBin::setInfo(const tgChannelProxyBinInfo& info) { *m_info = info; }

void tgChannelBin::insert(tgCullRecord* record, double sortValue) {
    if (!record) return;
    // Filled in place, member by member: an Entry built on the stack and
    // copied in is stored in pieces and loaded whole, a load that cannot
    // take its value from those stores and waits for them (a frame of
    // 10,000 lobes inserts 10,000 times per channel).
    const std::uint32_t sequence = std::uint32_t(m_entries.size());
    Entry& entry = m_entries.emplace_back();
    entry.record = record;
    entry.sortValue = sortValue;
    entry.sequence = sequence;
    m_sorted = false;
}

tgChannelBin::RecordVector& tgChannelBin::getRecords() {
    if (!m_sorted) {
        Entry* first = m_entries.data();
        Entry* last = first + m_entries.size();
        if (m_info->transparent) {
            if (m_info->transparentSorter) m_info->transparentSorter->sort(first, last);
        } else if (m_info->opaqueSorter) {
            m_info->opaqueSorter->sort(first, last);
        }
        m_records.clear();
        for (const Entry& e : m_entries) m_records.push_back(e.record);
        m_sorted = true;
    }
    return m_records;
}

void tgChannelBin::clear() {
    m_entries.clear();
    m_records.clear();
    m_sorted = true;
}

int tgChannelBin::getId() const { return m_info->id; }
int tgChannelBin::getOrder() const { return m_info->order; }
