#pragma once

#include <map>
#include <vector>

class tgNode;

namespace tgu {

// Indexes of the options words, one per class level that reads options.
enum OptionIndex {
    OPTION_INDEX_BASE = 0,
    OPTION_INDEX_NODE = 1,
    OPTION_INDEX_USER_DATA = 2,
    OPTION_INDEX_TRANSFORM = 3,
    OPTION_INDEX_POSITIONABLE = 4,
    OPTION_INDEX_COUNT = 8
};

// Bits of the tbBase options word.
enum BaseOptions : unsigned int {
    BASE_OPTION_SKIP_BASE_CLASSES = 1,  // copy/compare only the most-derived class' own state
    BASE_OPTION_SKIP_NAME = 2,          // leave the name alone
    BASE_OPTION_SKIP_USER_DATA = 4      // leave the user data alone
};

// Bits of the tgNode options word.
enum NodeOptions : unsigned int {
    NODE_OPTION_KEEP_CHILDREN = 1,   // the destination keeps its own children; compare skips children
    NODE_OPTION_SHARE_CHILDREN = 2,  // children are shared, not deep-copied; compare wants the same pointers
    NODE_OPTION_COPY_SHARED_EACH_TIME =
        4  // a child with several parents is copied for each; compare ignores parent counts
};

// Options for the scene graph's copy and compare: one word of bits per class
// level, and the record of children already copied during one copy.
class Options {
public:
    Options() : m_words(OPTION_INDEX_COUNT, 0u) {}

    // The options word of a class level; unknown levels read as 0.
    unsigned int operator[](int index) const {
        return index >= 0 && index < int(m_words.size()) ? m_words[std::size_t(index)] : 0u;
    }
    unsigned int& operator[](int index) {
        if (index >= int(m_words.size())) m_words.resize(std::size_t(index) + 1, 0u);
        return m_words[std::size_t(index < 0 ? 0 : index)];
    }

    // Copies already made of shared children during one copy operation
    // (source node to its copy). Mutable: copying records into const options.
    mutable std::map<const tgNode*, tgNode*> copiedNodes;
    // Levels of children the copy or compare in progress has gone down; the
    // scene graph bounds it (tgNode::MAX_COPY_DEPTH).
    mutable int depth = 0;

private:
    std::vector<unsigned int> m_words;
};

}  // namespace tgu
