#include "host/config/tcArgDefinitions.h"

#include "host/base/tbStatus.h"

int tcArgDefinitions::add(int type, const char* name) {
    if (!tcVariant::isValidType(type) || !name || !*name || findIndex(name) >= 0) return TB_FAILURE;
    m_args.push_back(Arg{static_cast<tcVariant::Type>(type), name});
    return TB_SUCCESS;
}

tcVariant::Type tcArgDefinitions::getType(std::size_t index) const {
    return index < m_args.size() ? m_args[index].type : tcVariant::TYPE_NONE;
}

const char* tcArgDefinitions::getName(std::size_t index) const {
    return index < m_args.size() ? m_args[index].name.c_str() : "";
}

int tcArgDefinitions::findIndex(const char* name) const {
    if (!name) return -1;
    for (std::size_t i = 0; i < m_args.size(); ++i)
        if (m_args[i].name == name) return static_cast<int>(i);
    return -1;
}
