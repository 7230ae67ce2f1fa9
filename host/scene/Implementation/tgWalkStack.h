#pragma once

// The explicit stacks of the scene graph's walks. Graphs may be far deeper
// than a thread's call stack allows recursion (a chain of tens of thousands
// of transforms is a valid graph), so the walks over children and parents
// loop over a stack of their own instead of calling themselves.
//
// Each thread keeps one vector per entry type and reuses it, so a warm walk
// allocates nothing. Walks may nest (a virtual call made by a walk may start
// another): each works above the size it found and gives the vector back at
// that size. A walk that needs two stacks of one entry type at once gives
// them different slots. After the thread's storage is gone (static
// destruction at exit) a walk falls back to a vector of its own.

#include <cstddef>
#include <vector>

template <class Entry, int Slot = 0>
class tgWalkStack {
public:
    tgWalkStack() : m_entries(storage()), m_base(m_entries.size()) {}
    ~tgWalkStack() { m_entries.resize(m_base); }
    tgWalkStack(const tgWalkStack&) = delete;
    tgWalkStack& operator=(const tgWalkStack&) = delete;

    void push(const Entry& entry) { m_entries.push_back(entry); }
    bool empty() const { return m_entries.size() == m_base; }
    Entry pop() {
        Entry entry = m_entries.back();
        m_entries.pop_back();
        return entry;
    }

private:
    struct Storage {
        std::vector<Entry> entries;
        ~Storage() { gone() = true; }
    };
    static bool& gone() {
        static thread_local bool g = false;
        return g;
    }
    std::vector<Entry>& storage() {
        if (gone()) return m_fallback;
        static thread_local Storage s;
        return s.entries;
    }

    std::vector<Entry> m_fallback;
    std::vector<Entry>& m_entries;
    std::size_t m_base;
};
