#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/config/tcVariant.h"

class tbBase;

// The arguments of one property as the parser read them, handed to the
// property's callback. Every defined argument has an entry; one that was
// absent or could not be read is marked not read.
//
// Each accessor returns 1 and writes *value when the argument of that name
// was read and has the accessor's type; otherwise it returns -32767 and
// leaves *value untouched. Strings stay valid until the callback returns.
class tcArgValues {
public:
    tcArgValues() = default;

    int getInt(const char* name, int* value) const;
    int getBool(const char* name, bool* value) const;
    int getFloat(const char* name, float* value) const;
    int getDouble(const char* name, double* value) const;
    // Serves string and keyword arguments.
    int getString(const char* name, const char** value) const;
    int getBitmask(const char* name, unsigned long* value) const;
    int getBase(const char* name, tbBase** value) const;

    // Whether the argument of that name was read.
    bool isRead(const char* name) const;
    std::size_t getNum() const { return m_entries.size(); }

    // Filling, for the parser (and tests): add every defined argument in
    // order, then set the ones that were read.
    void reset() { m_entries.clear(); }
    // Adds an argument that is not read (yet).
    void addUnread(const char* name, tcVariant::Type type);
    // Marks the argument read with that value; returns 1, or -32767 when no
    // argument has that name.
    int setValue(const char* name, const tcVariant& value);

private:
    struct Entry {
        std::string name;
        tcVariant::Type type;
        bool read;
        tcVariant value;
    };
    const Entry* findRead(const char* name, tcVariant::Type type) const;
    std::vector<Entry> m_entries;
};
