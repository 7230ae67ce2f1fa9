#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class tgCullRecord;
struct tgChannelProxyBinInfo;

// One bin of one channel for one frame: the records filed into it with their
// sort values. The records are sorted (by the bin's sorter) when they are
// first read after a change; the order of equal sort values is the order of
// insertion.
class tgChannelBin {
public:
    using RecordVector = std::vector<tgCullRecord*>;
    // A record with its sort value and its place of insertion.
    struct Entry {
        tgCullRecord* record;
        double sortValue;
        std::uint32_t sequence;
    };

    // A bin described as info says (a copy is kept: see setInfo).
    explicit tgChannelBin(const tgChannelProxyBinInfo& info);
    tgChannelBin(const tgChannelBin&) = delete;
    tgChannelBin& operator=(const tgChannelBin&) = delete;
    ~tgChannelBin();

    // Files a record with a sort value. Cull thread of the channel.
    void insert(tgCullRecord* record, double sortValue);
    // The records in bin order (sorted on demand).
    RecordVector& getRecords();
    RecordVector::iterator begin() { return getRecords().begin(); }
    RecordVector::iterator end() { return getRecords().end(); }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    // Forgets every record (the channel recycles them first).
    void clear();

    int getId() const;
    int getOrder() const;
    // The bin's description as the channel last took it from the proxy: the
    // copy holds its processors and sorters, so a processor the application
    // replaces meanwhile lives on until the channel's next refresh.
    const tgChannelProxyBinInfo* getInfo() const { return m_info.get(); }
    // Takes a new description (the channel's cull thread, at a refresh).
    void setInfo(const tgChannelProxyBinInfo& info);

private:
    std::unique_ptr<tgChannelProxyBinInfo> m_info;
    std::vector<Entry> m_entries;
    RecordVector m_records;
    bool m_sorted = true;
};
