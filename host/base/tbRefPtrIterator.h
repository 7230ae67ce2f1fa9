#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include "host/base/tbMemBase.h"

// Walks a vector of reference holders and yields plain pointers, so that a
// container that keeps its objects alive (a window's channels, an
// environment's effects) is walked by its callers as a list of pointers. The
// pointers stay valid while the container holds the objects.
template <class T>
class tbRefPtrConstIterator {
public:
    using Base = typename std::vector<tbRefPtr<T>>::const_iterator;
    using iterator_category = std::forward_iterator_tag;
    using value_type = T*;
    using difference_type = std::ptrdiff_t;
    using pointer = T* const*;
    using reference = T*;

    tbRefPtrConstIterator() = default;
    explicit tbRefPtrConstIterator(Base position) : m_position(position) {}

    T* operator*() const { return m_position->get(); }
    tbRefPtrConstIterator& operator++() {
        ++m_position;
        return *this;
    }
    tbRefPtrConstIterator operator++(int) {
        tbRefPtrConstIterator before = *this;
        ++m_position;
        return before;
    }
    bool operator==(const tbRefPtrConstIterator& o) const { return m_position == o.m_position; }
    bool operator!=(const tbRefPtrConstIterator& o) const { return m_position != o.m_position; }

private:
    Base m_position;
};
