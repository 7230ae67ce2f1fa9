/*
 * Holds the arguments of one property and hands them out by name and type. Entries start unread
 * through addUnread(), and setValue() then fills them by name, so an argument has to be added
 * before it can be set. The getters share findRead(), add a null check on the output pointer, and
 * write through it only once both tests have passed.
 */
#include "host/config/tcArgValues.h"

#include "host/base/tbStatus.h"

const tcArgValues::Entry* tcArgValues::findRead(const char* name, tcVariant::Type type) const {
    if (!name) return nullptr;
    for (const Entry& e : m_entries) {
        if (e.name != name) continue;
        // The first entry of that name decides; a later duplicate is not tried.
        if (!e.read) return nullptr;
        tcVariant::Type held = e.value.getType();
        // The type held by the value counts, not the declared one. Keywords double as strings, but
        // numbers are not converted: an int asked for with getDouble() fails.
        bool matches = held == type || (type == tcVariant::TYPE_STRING && held == tcVariant::TYPE_KEYWORD);
        return matches ? &e : nullptr;
    }
    return nullptr;
}

int tcArgValues::getInt(const char* name, int* value) const {
    const Entry* e = findRead(name, tcVariant::TYPE_INT);
    if (!e || !value) return TB_FAILURE;
    *value = e->value.getInt();
    return TB_SUCCESS;
}

int tcArgValues::getBool(const char* name, bool* value) const {
    const Entry* e = findRead(name, tcVariant::TYPE_BOOL);
    if (!e || !value) return TB_FAILURE;
    *value = e->value.getBool();
    return TB_SUCCESS;
}

int tcArgValues::getFloat(const char* name, float* value) const {
    const Entry* e = findRead(name, tcVariant::TYPE_FLOAT);
    if (!e || !value) return TB_FAILURE;
    *value = e->value.getFloat();
    return TB_SUCCESS;
}

int tcArgValues::getDouble(const char* name, double* value) const {
    const Entry* e = findRead(name, tcVariant::TYPE_DOUBLE);
    if (!e || !value) return TB_FAILURE;
    *value = e->value.getDouble();
    return TB_SUCCESS;
}

int tcArgValues::getString(const char* name, const char** value) const {
    const Entry* e = findRead(name, tcVariant::TYPE_STRING);
    if (!e || !value) return TB_FAILURE;
    *value = e->value.getString();
    return TB_SUCCESS;
}

int tcArgValues::getBitmask(const char* name, unsigned long* value) const {
    const Entry* e = findRead(name, tcVariant::TYPE_BITMASK);
    if (!e || !value) return TB_FAILURE;
    *value = e->value.getBitmask();
    return TB_SUCCESS;
}

int tcArgValues::getBase(const char* name, tbBase** value) const {
    const Entry* e = findRead(name, tcVariant::TYPE_REFERENCE);
    if (!e || !value) return TB_FAILURE;
    *value = e->value.getReference();
    return TB_SUCCESS;
}

bool tcArgValues::isRead(const char* name) const {
    if (!name) return false;
    for (const Entry& e : m_entries)
        if (e.name == name) return e.read;
    // An unknown name gives the same answer as an argument left unread.
    return false;
}

void tcArgValues::addUnread(const char* name, tcVariant::Type type) {
    // A std::string cannot be built from a null pointer, hence the empty name.
    m_entries.push_back(Entry{name ? name : "", type, false, tcVariant()});
}

int tcArgValues::setValue(const char* name, const tcVariant& value) {
    if (!name) return TB_FAILURE;
    for (Entry& e : m_entries) {
        if (e.name != name) continue;
        e.value = value;
        e.read = true;
        return TB_SUCCESS;
    }
    return TB_FAILURE;
}
