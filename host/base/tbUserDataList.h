#pragma once

#include <vector>

#include "host/base/tbMemBase.h"
#include "host/base/tbString.h"

// Named pieces of application data attached to an object. Entries are
// counted objects; the list keeps one reference on each.
class tbUserDataList {
public:
    // Options word bits for copy(): 1 shares the data objects (the default
    // copies the entries, sharing their data); kept for symmetry with nodes.
    static int getOptionIndex();

    // Adds or replaces the entry of that key.
    void set(const char* key, tbMemBase* data);
    // The data of that key, or null.
    tbMemBase* get(const char* key) const;
    // Removes the entry of that key; returns whether there was one.
    bool remove(const char* key);
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }

    // Makes this list hold the entries of source (data shared by reference).
    // Returns 1, or -32767 for a null source.
    int copy(const tbUserDataList* source, unsigned int options);
    // True when both lists hold the same keys with the same data objects.
    bool compare(const tbUserDataList* other) const;

private:
    struct Entry {
        tbString key;
        tbRefPtr<tbMemBase> data;
    };
    std::vector<Entry> m_entries;
};
