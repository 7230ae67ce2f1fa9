#include "host/config/tcArgDefinitions.h"

#include <utility>

#include "host/base/tbStatus.h"

int tcArgDefinitions::add(int type, const char* name) {
    if (!tcVariant::isValidType(type) || !name || !*name || findIndex(name) >= 0) return TB_FAILURE;
    Arg arg;
    arg.type = static_cast<tcVariant::Type>(type);
    arg.name = name;
    m_args.push_back(std::move(arg));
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

int tcArgDefinitions::addKeyword(std::size_t index, const char* word) {
    if (index >= m_args.size() || !word || !*word) return TB_FAILURE;
    m_args[index].keywords.push_back(word);
    return TB_SUCCESS;
}

std::size_t tcArgDefinitions::getNumKeywords(std::size_t index) const {
    return index < m_args.size() ? m_args[index].keywords.size() : 0;
}

const char* tcArgDefinitions::getKeyword(std::size_t index, std::size_t word) const {
    if (index >= m_args.size() || word >= m_args[index].keywords.size()) return "";
    return m_args[index].keywords[word].c_str();
}

int tcArgDefinitions::setRange(std::size_t index, const tcArgRange& range) {
    if (index >= m_args.size()) return TB_FAILURE;
    m_args[index].range = range;
    return TB_SUCCESS;
}

tcArgRange tcArgDefinitions::getRange(std::size_t index) const {
    return index < m_args.size() ? m_args[index].range : tcArgRange();
}

int tcArgDefinitions::setOptional(std::size_t index, bool optional) {
    if (index >= m_args.size()) return TB_FAILURE;
    m_args[index].optional = optional;
    return TB_SUCCESS;
}

bool tcArgDefinitions::isOptional(std::size_t index) const { return index < m_args.size() && m_args[index].optional; }
