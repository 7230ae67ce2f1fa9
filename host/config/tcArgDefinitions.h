#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/config/tcVariant.h"

// The typed, named arguments of one configurable property, in order. A
// caller fills one list, registers it with the parser (which copies it) and
// may reset and refill it for the next property right away.
class tcArgDefinitions {
public:
    tcArgDefinitions() = default;

    // Empties the list.
    void reset() { m_args.clear(); }
    // Appends an argument of a tcVariant::Type. Returns 1, or -32767 (and
    // appends nothing) for an unknown type, a null or empty name, or a name
    // the list already has.
    int add(int type, const char* name);

    std::size_t getNum() const { return m_args.size(); }
    bool empty() const { return m_args.empty(); }
    // Type and name of an argument; TYPE_NONE and "" past the end.
    tcVariant::Type getType(std::size_t index) const;
    const char* getName(std::size_t index) const;
    // Position of the argument of that name, or -1.
    int findIndex(const char* name) const;

private:
    struct Arg {
        tcVariant::Type type;
        std::string name;
    };
    std::vector<Arg> m_args;
};
