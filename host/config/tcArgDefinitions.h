#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/config/tcArgRange.h"
#include "host/config/tcVariant.h"

// The typed, named arguments of one configurable property, in order. A
// caller fills one list, registers it with the parser (which copies it) and
// may reset and refill it for the next property right away.
//
// Beside its type and name an argument may say what values it takes, for
// the class reference and the schema the registry gives (lobeview
// --list-classes, --schema): the words of a keyword argument, the range of a
// number, and whether it may be left out. The parser reads arguments by type
// alone; checking those is the callback's.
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

    // Appends a word a keyword argument takes, in the order the callback
    // looks words up. Returns 1, or -32767 past the end or for a null or
    // empty word.
    int addKeyword(std::size_t index, const char* word);
    std::size_t getNumKeywords(std::size_t index) const;
    // A word of the argument; "" past either end.
    const char* getKeyword(std::size_t index, std::size_t word) const;
    // The range of a number argument, the width of a bit mask, or the range
    // of a whole number a string argument's callback reads from its text.
    // Returns 1, or -32767 past the end.
    int setRange(std::size_t index, const tcArgRange& range);
    // The argument's range; no range past the end.
    tcArgRange getRange(std::size_t index) const;
    // Whether the property may be given without the argument (its callback
    // has a value for it). Arguments are required unless said otherwise.
    // Returns 1, or -32767 past the end.
    int setOptional(std::size_t index, bool optional);
    bool isOptional(std::size_t index) const;

private:
    struct Arg {
        tcVariant::Type type;
        std::string name;
        std::vector<std::string> keywords;
        tcArgRange range;
        bool optional = false;
    };
    std::vector<Arg> m_args;
};
