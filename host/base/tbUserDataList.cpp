#include "host/base/tbUserDataList.h"

#include "host/base/tbOptions.h"
#include "host/base/tbStatus.h"

int tbUserDataList::getOptionIndex() { return tgu::OPTION_INDEX_USER_DATA; }

void tbUserDataList::set(const char* key, tbMemBase* data) {
    for (Entry& e : m_entries) {
        if (tbString::compare(e.key.c_str(), key ? key : "") == 0) {
            e.data = data;
            return;
        }
    }
    m_entries.push_back(Entry{tbString(key), tbRefPtr<tbMemBase>(data)});
}

tbMemBase* tbUserDataList::get(const char* key) const {
    for (const Entry& e : m_entries)
        if (tbString::compare(e.key.c_str(), key ? key : "") == 0) return e.data.get();
    return nullptr;
}

bool tbUserDataList::remove(const char* key) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (tbString::compare(it->key.c_str(), key ? key : "") == 0) {
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

int tbUserDataList::copy(const tbUserDataList* source, unsigned int) {
    if (!source) return TB_FAILURE;
    if (source == this) return TB_SUCCESS;
    m_entries = source->m_entries;
    return TB_SUCCESS;
}

bool tbUserDataList::compare(const tbUserDataList* other) const {
    if (!other) return m_entries.empty();
    if (other->m_entries.size() != m_entries.size()) return false;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].key != other->m_entries[i].key) return false;
        if (m_entries[i].data.get() != other->m_entries[i].data.get()) return false;
    }
    return true;
}
