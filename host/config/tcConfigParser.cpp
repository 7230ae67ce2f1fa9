/*
 * Reads XML configurations into named objects and sets them up by running registered callbacks. A
 * read has two passes: collect walks a file and its includes, loads modules and creates the
 * objects, then apply runs each object's properties and finishing callback, so a property can
 * refer to an object declared further down. Impl keeps classes and instances across reads, a
 * Reader keeps the files of one call, and a thread-local Position tells a running callback its
 * file and line. Methods that touch Impl hold its recursive lock, so a callback may call the
 * parser again on the same thread.
 */
#include "host/config/tcConfigParser.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/app/taModule.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/config/tcHostBindings.h"

namespace {

// Runs a property's or an entry's callback. Memory running out inside it
// fails that callback, reported at its line, instead of unwinding through
// the read (which would leave the parser's position and include chain
// behind).
tcConfigParser::ParseStatus callGuarded(const tcConfigParser::PropertyFunctor& functor, tbBase* object,
                                        tcArgValues* values, bool* outOfMemory) {
    // The two exceptions are the ways standard containers say they cannot grow: bad_alloc for no
    // memory, length_error for a size beyond their limit. Both end in PARSE_STATUS_ERROR with the
    // flag set, so the caller can add "out of memory" to its report.
    try {
        return functor(object, values);
    } catch (const std::bad_alloc&) {
        *outOfMemory = true;
    } catch (const std::length_error&) {
        *outOfMemory = true;
    }
    return tcConfigParser::PARSE_STATUS_ERROR;
}

// Level of every report about the input.
constexpr int kReportLevel = tbNotify::LEVEL_WARNING;
// Files nested deeper than this are refused: it ends include chains that a
// cycle check cannot see (the same file reached through changing paths).
constexpr int kMaxIncludeDepth = 16;
// One read loads at most this many files: a file may include the same
// (non-cyclic) file many times, and a tree of such files would grow
// exponentially with depth.
constexpr int kMaxFilesPerRead = 1024;
// Larger files are refused instead of read into memory.
constexpr long long kMaxFileBytes = 64ll * 1024 * 1024;

// Where a callback runs: the file and line of the property being applied,
// and the counter of the read's reports. One per reading thread.
struct Position {
    // Borrowed from the Source in use, so a callback that wants to keep the name has to copy it.
    const char* fileName = nullptr;
    // 0 stands for a property applied outside any file; reports then leave the line out.
    int line = 0;
    int* errorCount = nullptr;
};
// Null while no callback runs on this thread. Code that starts a callback saves the old pointer
// and puts it back afterwards, so a callback that starts another read finds its own position again
// when that read ends.
thread_local Position* t_position = nullptr;

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Strips XML white space from both ends; null and all-white text both give an empty string. For
// "\t 0.5 \n" first stops at the '0' and last just behind the '5', which leaves "0.5".
std::string trim(const char* text) {
    if (!text) return std::string();
    const char* first = text;
    const char* last = text + std::strlen(text);
    while (first < last && isXmlSpace(*first)) ++first;
    while (last > first && isXmlSpace(last[-1])) --last;
    return std::string(first, last);
}

// Element names the file format itself uses; no class may take them.
bool isReservedName(const char* name) {
    // The comparison is case-sensitive, so "module" remains free for a class.
    return std::strcmp(name, "config") == 0 || std::strcmp(name, "Module") == 0 || std::strcmp(name, "Include") == 0;
}

// Module names become a file name (lib<name>.so) and a symbol name
// (<name>Initialize), so only identifier characters are taken: a name from a
// file can never reach outside the module search path.
bool isModuleName(const char* name) {
    if (!name || !*name) return false;
    for (const char* c = name; *c; ++c) {
        // Plain ASCII ranges keep the answer independent of the locale. "lobe_2" passes, "../lobe"
        // fails at its first dot.
        bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_';
        if (!ok) return false;
    }
    return true;
}

// A bare name gives an empty folder, which collectInclude takes as the current one, and the root
// keeps its slash: "conf/a.xml" gives "conf", "/a.xml" gives "/", "a.xml" gives "".
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Resolves symbolic links and ".." so that two spellings of one file compare equal. An empty
// result means the path could not be resolved, and the cycle check then passes over it.
std::string canonicalPath(const std::string& path) {
    // With a null second argument realpath allocates the result, which has to go back through
    // free.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string result = resolved;
    std::free(resolved);
    return result;
}

// One file of a read: its text (parsed in place, so that every name and
// value pugixml hands out points into it and can be mapped to a line), the
// start of each line and the document.
struct Source {
    std::string name;       // as shown in messages
    std::string folder;     // where relative includes are looked up ("" = current folder)
    std::string canonical;  // resolved path for the include-cycle check ("" for text)
    // Must not be refilled or resized once parse has run, because the document's names and values
    // point into it.
    std::vector<char> buffer;
    std::vector<std::size_t> lineStarts;
    pugi::xml_document document;

    void setText(const char* text, std::size_t size) {
        // The line starts are taken from the original text, before pugixml rewrites the buffer in
        // place.
        buffer.assign(text, text + size);
        lineStarts.assign(1, 0);
        // A line ends at "\n", "\r\n" or a lone "\r", as XML has it.
        for (std::size_t i = 0; i < size; ++i) {
            // In "a\r\nb" the '\r' at 1 is passed over because '\n' follows, and the '\n' at 2
            // records a start at 3, so the pair counts as one line end.
            if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == size || text[i + 1] != '\n')))
                lineStarts.push_back(i + 1);
        }
    }
    int lineOfOffset(std::size_t offset) const {
        auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
        return static_cast<int>(it - lineStarts.begin());
    }
    // Line of a pointer into the buffer; fallback when it points elsewhere
    // (pugixml returns a shared "" for empty names and values).
    int lineOf(const char* p, int fallback) const {
        if (buffer.empty() || !p) return fallback;
        const char* first = buffer.data();
        if (p < first || p >= first + buffer.size()) return fallback;
        return lineOfOffset(static_cast<std::size_t>(p - first));
    }
    // A node whose name is not in the buffer gives 0, which report shows without a line.
    int lineOf(const pugi::xml_node& node) const { return lineOf(node.name(), 0); }
    // Line of the first character of a text that is not white space. Only
    // the start of a text keeps its place in the buffer (pugixml closes up
    // the characters behind a line-end it normalises), so the line-ends
    // skipped over are counted instead of looked up.
    int lineOfText(const char* p, int fallback) const {
        // -1 cannot be a real line, so it tells a pointer outside the buffer apart from a line
        // that was found.
        int line = lineOf(p, -1);
        if (line < 0) return fallback;
        for (; *p && isXmlSpace(*p); ++p)
            if (*p == '\n') ++line;
        return line;
    }
};

// An element of a file that names a configurable class, with the instance
// made for it.
struct Entry {
    // The Reader owns this Source through a unique_ptr, so it stays put while the list of sources
    // grows. The node is a handle into that Source's document and is good just as long.
    const Source* source;
    pugi::xml_node node;
    std::string className;
    // Also held here: a callback may clear the parser's table mid-read.
    tbRefPtr<tbBase> object;
};
}  // namespace

// What outlives a single read: the class registrations, the instances made so far and the error
// count. Its helpers take no lock themselves, so the caller has to hold it, and pointers they
// return into the maps are good only until the entry is replaced or removed.
struct tcConfigParser::Impl {
    struct Prop {
        tcArgDefinitions definitions;
        PropertyFunctor functor;
        std::string referencedClass;  // empty: not a reference property
        std::string description;      // for the class reference; may be empty
        // Place in registration order (kept when the binding is replaced).
        std::size_t order = 0;
    };
    struct Class {
        tbClassType* classType = nullptr;
        // The class type's name when it was registered: a class type that was
        // destroyed is detected by name before it would be used.
        std::string classTypeName;
        std::map<std::string, Prop> props;
        PropertyFunctor finish;  // empty: none
        std::string description;
        std::size_t order = 0;
    };
    struct Instance {
        std::string name;
        tbRefPtr<tbBase> object;
        std::string fileName;  // where it was declared, as named in messages
        int line;
    };

    // Recursive because callbacks run with it held and may call the parser again from the same
    // thread; mutable so that const queries can take it.
    mutable std::recursive_mutex lock;
    std::map<std::string, Class> classes;
    std::vector<Instance> instances;
    // Name to position in instances. Positions stay right because instances grow at the end and
    // are otherwise emptied as a whole, together with this map.
    std::map<std::string, std::size_t> instanceIndex;
    int errorCount = 0;
    // Above 0 while a read runs, so a read started from a callback adds its faults to the outer
    // count instead of wiping it.
    int readDepth = 0;
    bool includeEnable = true;
    // Registration order of classes and properties, for the class reference.
    std::size_t nextOrder = 0;

    // Stores a property's binding. A replaced one keeps its place; its
    // description goes with the old binding.
    void storeProp(Class& c, const char* propName, const tcArgDefinitions& definitions, const PropertyFunctor& functor,
                   const char* referencedClass) {
        // The old order has to be fetched before the entry is overwritten. If setSpread was stored
        // with order 7, storing it again keeps 7 and leaves nextOrder alone.
        auto found = c.props.find(propName);
        const std::size_t order = found == c.props.end() ? nextOrder++ : found->second.order;
        Prop& prop = c.props[propName];
        prop = Prop();
        prop.order = order;
        prop.definitions = definitions;
        prop.functor = functor;
        prop.referencedClass = referencedClass ? referencedClass : "";
    }

    // The class type of a registered class while it is alive, else null.
    static tbClassType* liveType(const Class& c) {
        if (!c.classType) return nullptr;
        // The stored pointer is compared and not followed, because the type may be gone. A new
        // type with the same name at another address fails the comparison, so the class counts as
        // dead then as well.
        return tbClassType::find(c.classTypeName.c_str()) == c.classType ? c.classType : nullptr;
    }
    const Class* findClass(const char* name) const {
        if (!name) return nullptr;
        auto it = classes.find(name);
        return it == classes.end() ? nullptr : &it->second;
    }
    // A class type by class type name, else by configurable class name.
    tbClassType* resolveClassType(const std::string& name) const {
        // A class type's own name wins when a word is both that and the name of a configurable
        // class.
        if (tbClassType* t = tbClassType::find(name.c_str())) return t;
        const Class* c = findClass(name.c_str());
        return c ? liveType(*c) : nullptr;
    }
    // The property of a class or, failing that, of the configurable classes
    // bound to its class type's parents: a binding for a base class serves
    // every class derived from it.
    const Prop* findProp(const Class& c, const char* propName) const {
        // The class's own binding comes first, which is how a derived class overrides a property
        // of its base.
        auto it = c.props.find(propName);
        if (it != c.props.end()) return &it->second;
        tbClassType* type = liveType(c);
        // Climbs one parent at a time, so the nearest one with the property wins. If Spot derives
        // from Lobe and Lobe from Light, a property bound to both Lobe and Light comes from Lobe.
        // Where several classes are bound to the same parent, the map's name order decides. A dead
        // class type ends the search at the class's own properties.
        for (tbClassType* parent = type ? type->getParent() : nullptr; parent; parent = parent->getParent()) {
            for (const auto& other : classes) {
                if (liveType(other.second) != parent) continue;
                auto found = other.second.props.find(propName);
                if (found != other.second.props.end()) return &found->second;
            }
        }
        return nullptr;
    }
    // The finishing callback of a class or, like properties, of the nearest
    // configurable class bound to a parent of its class type.
    const PropertyFunctor* findFinish(const Class& c) const {
        // A callback that is not set does not block the search, so a class without one inherits
        // it.
        if (c.finish.isValid()) return &c.finish;
        tbClassType* type = liveType(c);
        for (tbClassType* parent = type ? type->getParent() : nullptr; parent; parent = parent->getParent()) {
            for (const auto& other : classes)
                if (liveType(other.second) == parent && other.second.finish.isValid()) return &other.second.finish;
        }
        return nullptr;
    }
    tbBase* findInstance(const std::string& name) const {
        auto it = instanceIndex.find(name);
        // The pointer is borrowed; the instance list keeps the reference.
        return it == instanceIndex.end() ? nullptr : instances[it->second].object.get();
    }
};

// One call of readFile or readString: the files it loaded, the entries they
// declare, and the include chain being read.
class tcConfigParser::Reader {
public:
    explicit Reader(tcConfigParser& parser) : m_impl(*parser.m_impl) {}

    // Loads and walks a file or text; false when it could not be read.
    bool readTop(const char* path, const char* text, const char* name);
    // One property applied to an object outside any file (applyProperty);
    // false when it was refused or its callback failed.
    bool applyOne(tbBase* object, const char* className, const char* propName, const PropertyArgument* arguments,
                  std::size_t count, const char* where);

private:
    // The attribute counts the hidden this as argument 1, so the format string is number 4 and its
    // values start at 5. With it the compiler can check the calls.
    void report(const Source* source, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));
    std::unique_ptr<Source> load(const std::string& path, const Source* from, int fromLine);
    bool parse(Source& source);
    bool collect(const Source& source, int depth);
    void collectModule(const Source& source, const pugi::xml_node& node);
    void collectInclude(const Source& source, const pugi::xml_node& node, int depth);
    void collectEntry(const Source& source, const pugi::xml_node& node);
    void apply(const Entry& entry);
    void applyProp(const Entry& entry, const Impl::Class& owner, const pugi::xml_node& node);
    bool readArgument(const Source& source, int line, const char* propName, const tcArgDefinitions& defs,
                      std::size_t index, const std::string& text, const Impl::Prop& prop, tcVariant* value);
    // Reads the given arguments (raw[i] where given[i], at lines[i]) and runs
    // the property's callback on object; false when the callback failed.
    bool runProp(const Source& source, int line, tbBase* object, const char* propName, const Impl::Prop& prop,
                 const std::vector<std::string>& raw, const std::vector<bool>& given, const std::vector<int>& lines);

    Impl& m_impl;
    // Kept to the end of the read, because entries point into these files until the second pass is
    // done.
    std::vector<std::unique_ptr<Source>> m_sources;
    std::vector<Entry> m_entries;
    // Resolved paths from the top file down to the one being walked, pushed and popped around
    // collect. One file may therefore be included twice side by side, but not from within itself.
    std::vector<std::string> m_includeChain;
    // Set when an include is nested too deep, goes beyond the file limit, or cannot be loaded or
    // parsed. Unknown classes and bad properties leave it false: they raise the error count and
    // the read still succeeds.
    bool m_failed = false;
};

void tcConfigParser::Reader::report(const Source* source, int line, const char* format, ...) {
    ++m_impl.errorCount;
    // Counted always, formatted only when shown.
    if (!tbNotify::isShown(kReportLevel)) return;
    // vsnprintf cuts a longer message at 1023 characters and still ends it with a zero.
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    // Without a source the fault is the top-level file itself, which the
    // message names; line 0 is a source outside any file (applyProperty).
    if (source && line > 0)
        tbNotify::print(kReportLevel, getStaticClassType(), "%s:%d: %s", source->name.c_str(), line, message);
    else if (source)
        tbNotify::print(kReportLevel, getStaticClassType(), "%s: %s", source->name.c_str(), message);
    else
        tbNotify::print(kReportLevel, getStaticClassType(), "%s", message);
}

// Reads one file whole into a new Source, or reports the cause and returns null. from and fromLine
// name the element that asked for the file, so a fault in an include is shown at its <Include>;
// the top-level file passes null and 0.
std::unique_ptr<Source> tcConfigParser::Reader::load(const std::string& path, const Source* from, int fromLine) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        report(from, fromLine, "cannot open configuration file '%s': %s", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    // Checked before opening, since fopen on a named pipe would wait for a writer and a folder has
    // no text to read.
    if (!S_ISREG(st.st_mode)) {
        report(from, fromLine, "'%s' is not a regular file", path.c_str());
        return nullptr;
    }
    // The limit itself is allowed: 67108864 bytes pass and one more is refused.
    if (st.st_size > kMaxFileBytes) {
        report(from, fromLine, "'%s' is too large for a configuration file (%lld bytes)", path.c_str(),
               static_cast<long long>(st.st_size));
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        report(from, fromLine, "cannot open configuration file '%s': %s", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    std::string text;
    char chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        text.append(chunk, n);
        // The file may have grown since stat, so the size is watched while reading too. At most
        // one chunk of 65536 bytes is held beyond the limit.
        if (static_cast<long long>(text.size()) > kMaxFileBytes) break;
    }
    // fread returns 0 both at the end and on a fault, so ferror has to tell the two apart, and it
    // must be asked before fclose.
    bool failed = std::ferror(file) != 0 || static_cast<long long>(text.size()) > kMaxFileBytes;
    std::fclose(file);
    if (failed) {
        report(from, fromLine, "cannot read configuration file '%s'", path.c_str());
        return nullptr;
    }
    auto source = std::make_unique<Source>();
    // The path is kept as it was asked for: messages show it, and resolveFileName takes relative
    // file names from its folder.
    source->name = path;
    source->folder = folderOf(path);
    source->canonical = canonicalPath(path);
    source->setText(text.data(), text.size());
    return source;
}

// Turns the text into a document and checks its root element. After false, which follows a report,
// nothing of that text is walked.
bool tcConfigParser::Reader::parse(Source& source) {
    // Handled first, so that the message can say what was expected; data() of an empty vector may
    // also be null.
    if (source.buffer.empty()) {
        report(&source, 1, "empty configuration: expected a <config> element");
        return false;
    }
    // In place, as UTF-8: names and values then point into the buffer, so
    // their lines can be found. pugixml expands no external entities.
    pugi::xml_parse_result result = source.document.load_buffer_inplace(source.buffer.data(), source.buffer.size(),
                                                                        pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        // pugixml's offset is looked up in the line starts recorded before parsing. It is held
        // between 0 and the buffer size, so the lookup gives a line of this text.
        std::size_t offset = result.offset > 0 ? static_cast<std::size_t>(result.offset) : 0;
        report(&source, source.lineOfOffset(std::min(offset, source.buffer.size())), "malformed XML: %s",
               result.description());
        return false;
    }
    pugi::xml_node root = source.document.document_element();
    if (!root || std::strcmp(root.name(), "config") != 0) {
        report(&source, root ? source.lineOf(root) : 1, "not a configuration: the root element is <%s>, not <config>",
               root ? root.name() : "");
        return false;
    }
    return true;
}

// Runs the two passes. path selects a file; otherwise text is read under name, and null text is
// taken as empty and fails in parse. The result covers loading, the XML and the includes. Faults
// in single entries show in getErrorCount instead.
bool tcConfigParser::Reader::readTop(const char* path, const char* text, const char* name) {
    std::unique_ptr<Source> source;
    if (path) {
        source = load(path, nullptr, 0);
    } else {
        source = std::make_unique<Source>();
        source->name = name && *name ? name : "(string)";
        source->folder = folderOf(source->name);
        source->setText(text ? text : "", text ? std::strlen(text) : 0);
    }
    if (!source || !parse(*source)) return false;
    // Taken before the move below empties the pointer; the Source itself stays where it is.
    Source& top = *source;
    m_sources.push_back(std::move(source));
    // Text from readString has no resolved path and so takes no place in the chain.
    if (!top.canonical.empty()) m_includeChain.push_back(top.canonical);
    collect(top, 0);
    // Every instance exists now; properties follow in file order.
    for (const Entry& entry : m_entries) apply(entry);
    return !m_failed;
}

// First pass over one file, in document order. The order matters: a <Module> has to stand before
// the elements whose classes it registers, and an <Include> is walked in full before the next
// sibling, so its entries come earlier in the list.
bool tcConfigParser::Reader::collect(const Source& source, int depth) {
    pugi::xml_node root = source.document.document_element();
    for (pugi::xml_node node = root.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            // White space between elements is no fault, so text counts only if something is left
            // after trimming.
            if (!trim(node.value()).empty())
                report(&source, source.lineOfText(node.value(), source.lineOf(root)), "unexpected text in <config>");
            continue;
        }
        if (node.type() != pugi::node_element) continue;
        if (std::strcmp(node.name(), "Module") == 0)
            collectModule(source, node);
        else if (std::strcmp(node.name(), "Include") == 0)
            collectInclude(source, node, depth);
        else
            collectEntry(source, node);
    }
    return true;
}

void tcConfigParser::Reader::collectModule(const Source& source, const pugi::xml_node& node) {
    const int line = source.lineOf(node);
    // An unknown attribute is reported and counted, but does not stop the module from loading.
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::strcmp(a.name(), "name") != 0)
            report(&source, source.lineOf(a.name(), line), "unknown attribute '%s' of <Module>", a.name());
    if (node.first_child()) report(&source, line, "<Module> takes no content");
    std::string name = trim(node.attribute("name").value());
    if (name.empty()) {
        report(&source, line, "<Module> has no name");
        return;
    }
    if (!isModuleName(name.c_str())) {
        report(&source, line, "'%s' is not a module name (letters, digits and '_' only)", name.c_str());
        return;
    }
    // Asked before the load, because afterwards a module that was already there could not be told
    // from a new one.
    const bool known = taModule::find(name.c_str()) != nullptr;
    if (taModule::initializeModule(name.c_str()) != TB_SUCCESS) {
        report(&source, line, "module '%s' could not be loaded", name.c_str());
        return;
    }
    // A module that this element brought in is initialised at once, so that
    // the classes it registers can be used in the rest of the read.
    if (!known) {
        taModule* module = taModule::find(name.c_str());
        // An argument list in the manner of main: no arguments and a closing null.
        char* noArguments[] = {nullptr};
        if (module && module->initialize(0, noArguments) != TB_SUCCESS)
            report(&source, line, "module '%s' failed to initialize", name.c_str());
    }
}

// Reads the named file into this walk. A missing file name, disabled includes or a cycle are
// counted but do not fail the read; too much depth, too many files, or a file that cannot be
// loaded or parsed do.
void tcConfigParser::Reader::collectInclude(const Source& source, const pugi::xml_node& node, int depth) {
    const int line = source.lineOf(node);
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::strcmp(a.name(), "file") != 0)
            report(&source, source.lineOf(a.name(), line), "unknown attribute '%s' of <Include>", a.name());
    if (node.first_child()) report(&source, line, "<Include> takes no content");
    std::string file = trim(node.attribute("file").value());
    if (file.empty()) {
        report(&source, line, "<Include> has no file");
        return;
    }
    if (!m_impl.includeEnable) {
        report(&source, line, "includes are disabled; '%s' is not read", file.c_str());
        return;
    }
    // The top file has depth 0, so depth 16 is the last that is read and a chain holds at most 17
    // files.
    if (depth + 1 > kMaxIncludeDepth) {
        report(&source, line, "includes nested deeper than %d; '%s' is not read", kMaxIncludeDepth, file.c_str());
        m_failed = true;
        return;
    }
    // From "conf/main.xml", "lights.xml" becomes "conf/lights.xml", while "/etc/lights.xml" stays
    // as it is.
    std::string path = (file[0] == '/' || source.folder.empty()) ? file : source.folder + "/" + file;
    std::string canonical = canonicalPath(path);
    // A path that could not be resolved is let through to load, which reports a file that cannot
    // be opened.
    if (!canonical.empty() &&
        std::find(m_includeChain.begin(), m_includeChain.end(), canonical) != m_includeChain.end()) {
        report(&source, line, "'%s' includes itself (through '%s'); not read again", path.c_str(), canonical.c_str());
        return;
    }
    // The top file counts too, so at most 1023 includes can follow it.
    if (m_sources.size() >= static_cast<std::size_t>(kMaxFilesPerRead)) {
        report(&source, line, "more than %d files in one read; '%s' is not read", kMaxFilesPerRead, path.c_str());
        m_failed = true;
        return;
    }
    std::unique_ptr<Source> included = load(path, &source, line);
    if (!included || !parse(*included)) {
        // load or parse has reported the cause. The walk goes on with the next sibling, so later
        // faults show up in the same read.
        m_failed = true;
        return;
    }
    Source& inner = *included;
    m_sources.push_back(std::move(included));
    m_includeChain.push_back(canonical);
    collect(inner, depth + 1);
    // Without this pop, a later sibling that includes the same file would be taken for a cycle.
    m_includeChain.pop_back();
}

// Makes the object for one element and records it twice: in Impl, where names are looked up and
// the object outlives the read, and in m_entries for the second pass. A refusal is reported and
// drops this one element. Its children are not looked at until apply.
void tcConfigParser::Reader::collectEntry(const Source& source, const pugi::xml_node& node) {
    const int line = source.lineOf(node);
    const char* className = node.name();
    const Impl::Class* c = m_impl.findClass(className);
    if (!c) {
        report(&source, line, "unknown class '%s'", className);
        return;
    }
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::strcmp(a.name(), "name") != 0)
            report(&source, source.lineOf(a.name(), line), "unknown attribute '%s' of <%s>", a.name(), className);
    std::string name = trim(node.attribute("name").value());
    if (name.empty()) {
        report(&source, line, "<%s> has no name; the entry is skipped", className);
        return;
    }
    // Names are shared by all classes and by earlier reads, so the first holder keeps a name until
    // clear(). The test comes before create(), so a duplicate makes no object.
    if (m_impl.findInstance(name)) {
        report(&source, line, "the name '%s' is already used; this <%s> is skipped", name.c_str(), className);
        return;
    }
    tbClassType* type = Impl::liveType(*c);
    if (!type) {
        report(&source, line, "class '%s' has no live class type ('%s'); the entry is skipped", className,
               c->classTypeName.c_str());
        return;
    }
    if (!type->isCreatable()) {
        report(&source, line, "class '%s' (%s) cannot be made from a configuration", className, type->getName());
        return;
    }
    // Held from here on: a new object that is refused below dies with this
    // holder, a singleton returned by create() keeps its own holders.
    tbRefPtr<tbBase> object = type->create();
    if (!object) {
        report(&source, line, "class '%s' could not make an instance '%s'", className, name.c_str());
        return;
    }
    // Callbacks are chosen by the class in the file, so an object of an unrelated type must not
    // get as far as them.
    if (!object->isOfClassType(type)) {
        tbClassType* made = object->getClassType();
        report(&source, line, "class '%s' made an object of class type '%s', not '%s'", className,
               made ? made->getName() : "", type->getName());
        return;
    }
    object->setName(name.c_str(), true);
    // The size before the push is where the new instance lands: with three instances held, the
    // index is 3.
    m_impl.instanceIndex[name] = m_impl.instances.size();
    m_impl.instances.push_back(Impl::Instance{name, object, source.name, line});
    m_entries.push_back(Entry{&source, node, className, object});
}

// Second pass for one object: its property elements in file order, then the finishing callback
// once. By now the first pass has made the objects of the whole read, so a reference may point
// forwards.
void tcConfigParser::Reader::apply(const Entry& entry) {
    const Source& source = *entry.source;
    // A callback of an earlier entry may have removed the class.
    const Impl::Class* c = m_impl.findClass(entry.className.c_str());
    if (!c) {
        report(&source, source.lineOf(entry.node), "class '%s' was removed while the file was read",
               entry.className.c_str());
        return;
    }
    for (pugi::xml_node node = entry.node.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            if (!trim(node.value()).empty())
                report(&source, source.lineOfText(node.value(), source.lineOf(entry.node)),
                       "unexpected text in <%s>; properties are elements", entry.className.c_str());
            continue;
        }
        if (node.type() != pugi::node_element) continue;
        // Looked up again for every property: callbacks may register more.
        c = m_impl.findClass(entry.className.c_str());
        // The class was removed by one of its own callbacks. The rest of the element is dropped
        // without a report, the finishing callback included.
        if (!c) return;
        applyProp(entry, *c, node);
    }
    // Looked up once more, since the last property's callback may have changed or removed the
    // class.
    c = m_impl.findClass(entry.className.c_str());
    const PropertyFunctor* found = c ? m_impl.findFinish(*c) : nullptr;
    if (!found) return;
    // A copy: the callback may replace it.
    const PropertyFunctor finish = *found;
    tcArgValues none;
    // The finishing callback belongs to no single property, so it reports at the line of the whole
    // element.
    const int line = source.lineOf(entry.node);
    Position position{source.name.c_str(), line, &m_impl.errorCount};
    Position* outer = t_position;
    t_position = &position;
    bool outOfMemory = false;
    ParseStatus status = callGuarded(finish, entry.object.get(), &none, &outOfMemory);
    t_position = outer;
    if (status != PARSE_STATUS_OK)
        report(&source, line, "<%s> '%s' could not be completed%s", entry.className.c_str(),
               entry.object->getNameOrEmpty(), outOfMemory ? ": out of memory" : "");
}

// Turns one argument's text into value, or reports why not and returns false. Plain types go
// through setFromText; a reference is looked up by name and has its class checked before it is
// stored.
bool tcConfigParser::Reader::readArgument(const Source& source, int line, const char* propName,
                                          const tcArgDefinitions& defs, std::size_t index, const std::string& text,
                                          const Impl::Prop& prop, tcVariant* value) {
    const char* argName = defs.getName(index);
    const tcVariant::Type type = defs.getType(index);
    if (type != tcVariant::TYPE_REFERENCE) {
        if (value->setFromText(type, text.c_str())) return true;
        // An argument registered without a name of its own carries the property's name (see
        // addProperties), so the message gives that name once.
        if (std::strcmp(argName, propName) == 0)
            report(&source, line, "'%s': '%s' is not a valid %s", propName, text.c_str(), tcVariant::getTypeName(type));
        else
            report(&source, line, "'%s' of '%s': '%s' is not a valid %s", argName, propName, text.c_str(),
                   tcVariant::getTypeName(type));
        return false;
    }
    if (text.empty()) {
        report(&source, line, "'%s' of '%s' names no object", argName, propName);
        return false;
    }
    // Resolved at use and not at registration, so a property may refer to a class that is
    // registered later.
    tbClassType* wanted = prop.referencedClass.empty() ? nullptr : m_impl.resolveClassType(prop.referencedClass);
    if (!prop.referencedClass.empty() && !wanted) {
        report(&source, line, "'%s' refers to class '%s', which is not known", propName, prop.referencedClass.c_str());
        return false;
    }
    // The parser's own instances first, then the live instances of the
    // referenced class (objects the application made in code).
    tbBase* object = m_impl.findInstance(text);
    if (!object && wanted) object = wanted->findInstance(text.c_str(), true);
    if (!object) {
        report(&source, line, "'%s' refers to '%s', which does not exist", propName, text.c_str());
        return false;
    }
    // Needed for the parser's own instances, which are found by name alone, whatever their class.
    if (wanted && !object->isOfClassType(wanted)) {
        tbClassType* actual = object->getClassType();
        report(&source, line, "'%s' refers to '%s', a %s, which is not a %s", propName, text.c_str(),
               actual ? actual->getName() : "", prop.referencedClass.c_str());
        return false;
    }
    value->setReference(object);
    return true;
}

// Gathers the arguments of one property element from its attributes and text, then leaves reading
// and calling to runProp. Apart from an unknown property, faults found here are reported without
// stopping the call, so the callback may run with fewer arguments than the element lists.
void tcConfigParser::Reader::applyProp(const Entry& entry, const Impl::Class& owner, const pugi::xml_node& node) {
    const Source& source = *entry.source;
    const int line = source.lineOf(node);
    const char* propName = node.name();
    const Impl::Prop* found = m_impl.findProp(owner, propName);
    if (!found) {
        report(&source, line, "unknown property '%s' of class '%s'", propName, entry.className.c_str());
        return;
    }
    // A copy: the callback may replace this very binding.
    const Impl::Prop prop = *found;
    const tcArgDefinitions& defs = prop.definitions;
    const std::size_t count = defs.getNum();

    // Three lists run side by side with the definitions: the text, whether it was given, and its
    // line. The given flag keeps an empty attribute apart from an absent one.
    std::vector<std::string> raw(count);
    std::vector<bool> given(count, false);
    std::vector<int> lines(count, line);
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        int index = defs.findIndex(a.name());
        int attributeLine = source.lineOf(a.name(), line);
        if (index < 0) {
            report(&source, attributeLine, "unknown argument '%s' of '%s'", a.name(), propName);
            continue;
        }
        // If an argument turns up twice, the later attribute replaces the earlier.
        raw[index] = trim(a.value());
        given[index] = true;
        lines[index] = attributeLine;
    }
    std::string text;
    int textLine = line;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            // The line moves on with the pieces until one with visible text has been added, so a
            // fault points at the value and not at white space before it.
            if (trim(text.c_str()).empty()) textLine = source.lineOfText(child.value(), line);
            // A comment or CDATA section splits the content into pieces, so they are joined: "0."
            // and "5" give "0.5".
            text += child.value();
        } else if (child.type() == pugi::node_element) {
            report(&source, source.lineOf(child), "unexpected element <%s> inside '%s'", child.name(), propName);
        }
    }
    text = trim(text.c_str());
    if (!text.empty()) {
        // Text is a short form for the argument where there is exactly one. With several there is
        // no telling which is meant, so those need attributes. An attribute that was given wins
        // over the text.
        if (count == 1 && !given[0]) {
            raw[0] = text;
            given[0] = true;
            lines[0] = textLine;
        } else if (count == 1) {
            report(&source, textLine, "'%s' is given both as text and as an attribute; the attribute is used",
                   propName);
        } else if (count == 0) {
            report(&source, textLine, "'%s' takes no value", propName);
        } else {
            report(&source, textLine, "'%s' takes named arguments (attributes), not text", propName);
        }
    }

    runProp(source, line, entry.object.get(), propName, prop, raw, given, lines);
}

// Where a property element and applyProperty meet: reads what was given, sets the position and
// runs the callback. The result is the callback's status alone; an argument that could not be read
// shows in the error count.
bool tcConfigParser::Reader::runProp(const Source& source, int line, tbBase* object, const char* propName,
                                     const Impl::Prop& prop, const std::vector<std::string>& raw,
                                     const std::vector<bool>& given, const std::vector<int>& lines) {
    const tcArgDefinitions& defs = prop.definitions;
    const std::size_t count = defs.getNum();
    tcArgValues values;
    // Each argument is declared before any is set, so the callback can ask for all of them by name
    // and those that get no value remain unread.
    for (std::size_t i = 0; i < count; ++i) values.addUnread(defs.getName(i), defs.getType(i));
    for (std::size_t i = 0; i < count; ++i) {
        if (!given[i]) continue;  // left to the callback, which knows its default
        tcVariant value;
        // A text that cannot be read leaves its argument unread, and the callback still runs with
        // the others.
        if (readArgument(source, lines[i], propName, defs, i, raw[i], prop, &value))
            values.setValue(defs.getName(i), value);
    }

    // The callback sees where it is, for stubsParseError.
    Position position{source.name.c_str(), line, &m_impl.errorCount};
    Position* outer = t_position;
    t_position = &position;
    bool outOfMemory = false;
    ParseStatus status = callGuarded(prop.functor, object, &values, &outOfMemory);
    // position is a local, so the thread's pointer has to be put back before this function
    // returns. It also comes before the report below, which names its line itself.
    t_position = outer;
    if (status == PARSE_STATUS_OK) return true;
    report(&source, line, "'%s' of '%s' failed%s", propName, object->getNameOrEmpty(),
           outOfMemory ? ": out of memory" : "");
    return false;
}

// Here the caller supplies the object, so its class is checked first; for an entry of a file,
// collectEntry has done that already. A refused argument is counted, but the callback still runs
// with the rest.
bool tcConfigParser::Reader::applyOne(tbBase* object, const char* className, const char* propName,
                                      const PropertyArgument* arguments, std::size_t count, const char* where) {
    Source source;
    source.name = where && *where ? where : "(applyProperty)";
    source.folder = folderOf(source.name);
    const int before = m_impl.errorCount;
    const char* name = propName ? propName : "";
    const Impl::Class* c = m_impl.findClass(className);
    tbClassType* type = c ? Impl::liveType(*c) : nullptr;
    const Impl::Prop* found = c ? m_impl.findProp(*c, name) : nullptr;
    if (!object) {
        report(&source, 0, "no object given for '%s'", name);
        return false;
    }
    if (!c || !type) {
        report(&source, 0, "unknown class '%s'", className ? className : "");
        return false;
    }
    if (!object->isOfClassType(type)) {
        const tbClassType* actual = object->getClassType();
        report(&source, 0, "'%s' is a %s, not a %s; '%s' is not applied", object->getNameOrEmpty(),
               actual ? actual->getName() : "", type->getName(), name);
        return false;
    }
    if (!found) {
        report(&source, 0, "unknown property '%s' of class '%s'", name, className);
        return false;
    }
    // A copy: the callback may replace this very binding.
    const Impl::Prop prop = *found;
    const std::size_t defined = prop.definitions.getNum();
    std::vector<std::string> raw(defined);
    std::vector<bool> given(defined, false);
    const std::vector<int> lines(defined, 0);
    for (std::size_t k = 0; arguments && k < count; ++k) {
        const char* argument = arguments[k].name;
        // A null name means the one argument there is. For a property with three it gives -1 and
        // is reported, because the text could belong to any of them.
        const int index = argument ? prop.definitions.findIndex(argument) : (defined == 1 ? 0 : -1);
        if (index < 0) {
            if (argument)
                report(&source, 0, "unknown argument '%s' of '%s'", argument, name);
            else
                report(&source, 0, "'%s' takes named arguments", name);
            continue;
        }
        // trim turns a null text into an empty one, which still counts as given.
        raw[std::size_t(index)] = trim(arguments[k].text);
        given[std::size_t(index)] = true;
    }
    const bool ran = runProp(source, 0, object, name, prop, raw, given, lines);
    // A callback may return OK although one of its arguments was reported, so the count has to be
    // unchanged as well. If it stood at 4 and one argument is refused, it is 5 and the result is
    // false.
    return ran && m_impl.errorCount == before;
}

// --- the parser ---------------------------------------------------------

tcConfigParser::tcConfigParser() : m_impl(std::make_unique<Impl>()) {}

tcConfigParser::~tcConfigParser() = default;

// Built on the first call, while other threads that call it wait. registerWith has to work on the
// pointer it is handed: calling this function from there would enter the unfinished initialisation
// again.
tcConfigParser* tcConfigParser::getTheConfigParser() {
    // Never destroyed: the instances it holds may belong to modules whose
    // code and statics are gone by the time this library's statics would
    // be; clear() is the orderly way to release them.
    static const tbRefPtr<tcConfigParser>* parser = [] {
        auto* held = new tbRefPtr<tcConfigParser>(new tcConfigParser);  // a holder never released
        // The host's own classes are configurable from the first use on.
        tcHostBindings::registerWith(held->get());
        return held;
    }();
    return parser->get();
}

// Made on the first call and not deleted afterwards, so the pointer stays good for the rest of the
// program. Static reports use it without needing a parser object.
tbClassType* tcConfigParser::getStaticClassType() {
    static tbClassType* type =
        new tbClassType("tcConfigParser", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
    return type;
}

tbClassType* tcConfigParser::getClassType() const { return getStaticClassType(); }

// Registers a class, or points a known one at another class type. In the second case its
// properties, description, finishing callback and place in the order all stay.
int tcConfigParser::addConfigurableClass(const char* className, tbClassType* classType) {
    if (!className || !*className || !classType) {
        tbNotify::print(kReportLevel, getStaticClassType(), "addConfigurableClass: no %s given",
                        classType ? "class name" : "class type");
        return TB_FAILURE;
    }
    if (isReservedName(className)) {
        tbNotify::print(kReportLevel, getStaticClassType(), "addConfigurableClass: '%s' is a word of the file format",
                        className);
        return TB_FAILURE;
    }
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    auto found = m_impl->classes.find(className);
    if (found == m_impl->classes.end()) {
        found = m_impl->classes.emplace(className, Impl::Class()).first;
        found->second.order = m_impl->nextOrder++;
    }
    Impl::Class& c = found->second;
    c.classType = classType;
    // Copied, since liveType needs the name at a time when the type itself may be gone.
    c.classTypeName = classType->getName();
    return TB_SUCCESS;
}

// Takes the properties and the finishing callback with it. Objects already made stay in the
// instance list, and a read under way deals with the loss in apply.
int tcConfigParser::removeConfigurableClass(const char* className) {
    if (!className) return TB_FAILURE;
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    return m_impl->classes.erase(className) ? TB_SUCCESS : TB_FAILURE;
}

bool tcConfigParser::isConfigurableClass(const char* className) const {
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    return m_impl->findClass(className) != nullptr;
}

tbClassType* tcConfigParser::getConfigurableClassType(const char* className) const {
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    const Impl::Class* c = m_impl->findClass(className);
    return c ? c->classType : nullptr;
}

namespace {
// Guards addConfigurableProp: a reference stored there would have no referenced class, and
// readArgument would then take any instance of that name without a class check.
bool hasReference(const tcArgDefinitions& defs) {
    for (std::size_t i = 0; i < defs.getNum(); ++i)
        if (defs.getType(i) == tcVariant::TYPE_REFERENCE) return true;
    return false;
}
}  // namespace

// The name and callback are checked before the lock is taken, the class under it. Storing a name
// again replaces its binding and drops its description, so setPropDescription has to come
// afterwards.
int tcConfigParser::addConfigurableProp(const char* className, const char* propName, const PropertyFunctor& functor,
                                        const tcArgDefinitions& definitions) {
    if (hasReference(definitions)) {
        tbNotify::print(kReportLevel, getStaticClassType(),
                        "addConfigurableProp: %s.%s has a reference argument; use addReferenceProp",
                        className ? className : "", propName ? propName : "");
        return TB_FAILURE;
    }
    if (!propName || !*propName || !functor.isValid()) {
        tbNotify::print(kReportLevel, getStaticClassType(), "addConfigurableProp: %s.%s needs a name and a callback",
                        className ? className : "", propName ? propName : "");
        return TB_FAILURE;
    }
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    // A null class name becomes end(), so it fails in the same way as an unknown one.
    auto it = className ? m_impl->classes.find(className) : m_impl->classes.end();
    if (it == m_impl->classes.end()) {
        tbNotify::print(kReportLevel, getStaticClassType(), "addConfigurableProp: class '%s' is not registered",
                        className ? className : "");
        return TB_FAILURE;
    }
    m_impl->storeProp(it->second, propName, definitions, functor, nullptr);
    return TB_SUCCESS;
}

int tcConfigParser::addReferenceProp(const char* className, const char* propName, const PropertyFunctor& functor,
                                     const tcArgDefinitions& definitions, const char* referencedClassName) {
    // The order of the tests matters: getType(0) is asked only once there is known to be exactly
    // one argument.
    if (definitions.getNum() != 1 || definitions.getType(0) != tcVariant::TYPE_REFERENCE || !referencedClassName ||
        !*referencedClassName) {
        tbNotify::print(kReportLevel, getStaticClassType(),
                        "addReferenceProp: %s.%s needs one reference argument and a referenced class",
                        className ? className : "", propName ? propName : "");
        return TB_FAILURE;
    }
    if (!propName || !*propName || !functor.isValid()) {
        tbNotify::print(kReportLevel, getStaticClassType(), "addReferenceProp: %s.%s needs a name and a callback",
                        className ? className : "", propName ? propName : "");
        return TB_FAILURE;
    }
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    auto it = className ? m_impl->classes.find(className) : m_impl->classes.end();
    if (it == m_impl->classes.end()) {
        tbNotify::print(kReportLevel, getStaticClassType(), "addReferenceProp: class '%s' is not registered",
                        className ? className : "");
        return TB_FAILURE;
    }
    m_impl->storeProp(it->second, propName, definitions, functor, referencedClassName);
    return TB_SUCCESS;
}

// Stores the functor without checking it. One that is not valid takes the class's own callback
// away, and findFinish then turns to the parents.
int tcConfigParser::setFinishFunctor(const char* className, const PropertyFunctor& functor) {
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    auto it = className ? m_impl->classes.find(className) : m_impl->classes.end();
    if (it == m_impl->classes.end()) {
        tbNotify::print(kReportLevel, getStaticClassType(), "setFinishFunctor: class '%s' is not registered",
                        className ? className : "");
        return TB_FAILURE;
    }
    it->second.finish = functor;
    return TB_SUCCESS;
}

// Null when no callback runs on the calling thread; a read on another thread is not seen.
const char* tcConfigParser::getCurrentFileName() {
    const Position* position = t_position;
    return position ? position->fileName : nullptr;
}

// 0 has two meanings, no callback running or a property applied outside a file; getCurrentFileName
// is null in the first case only.
int tcConfigParser::getCurrentLine() {
    const Position* position = t_position;
    return position ? position->line : 0;
}

// Works on the text alone and does not ask whether the file exists. In a callback for
// "conf/main.xml", "beam.dat" gives "conf/beam.dat"; for "/main.xml" it gives "/beam.dat".
// Absolute and empty names come back unchanged, as do relative ones when no callback runs or the
// current name has no folder.
std::string tcConfigParser::resolveFileName(const char* file) {
    std::string path = file ? file : "";
    const char* current = getCurrentFileName();
    const std::string from = current ? current : "";
    const std::size_t slash = from.rfind('/');
    if (!path.empty() && path[0] != '/' && slash != std::string::npos)
        path = (slash == 0 ? std::string("/") : from.substr(0, slash + 1)) + path;
    return path;
}

// Looks at the class's own bindings, unlike findProp: a property inherited from a parent gives
// false.
bool tcConfigParser::hasProp(const char* className, const char* propName) const {
    if (!propName) return false;
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    const Impl::Class* c = m_impl->findClass(className);
    return c && c->props.count(propName) != 0;
}

// Null clears the description. An unknown class gives TB_FAILURE without a report.
int tcConfigParser::setClassDescription(const char* className, const char* description) {
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    auto it = className ? m_impl->classes.find(className) : m_impl->classes.end();
    if (it == m_impl->classes.end()) return TB_FAILURE;
    it->second.description = description ? description : "";
    return TB_SUCCESS;
}

// Finds a property bound to this very class, so an inherited one cannot be described through a
// derived class.
int tcConfigParser::setPropDescription(const char* className, const char* propName, const char* description) {
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    auto it = className ? m_impl->classes.find(className) : m_impl->classes.end();
    if (it == m_impl->classes.end() || !propName) return TB_FAILURE;
    auto prop = it->second.props.find(propName);
    if (prop == it->second.props.end()) return TB_FAILURE;
    prop->second.description = description ? description : "";
    return TB_SUCCESS;
}

// Copies the registrations out, in registration order, so the result can be used after the lock is
// released. Each class lists its own properties first and then those it inherits, each name once,
// so the list agrees with what findProp would pick.
std::vector<tcConfigParser::ClassInfo> tcConfigParser::describeClasses() const {
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    using Named = std::pair<const std::string*, const Impl::Prop*>;
    auto byOrder = [](const Named& a, const Named& b) { return a.second->order < b.second->order; };
    std::vector<std::pair<std::size_t, const std::string*>> order;
    // The map is sorted by name, so the order numbers bring the classes back into registration
    // order. Each number is handed out once, so the name pointers do not decide the sort.
    for (const auto& c : m_impl->classes) order.emplace_back(c.second.order, &c.first);
    std::sort(order.begin(), order.end());

    std::vector<ClassInfo> result;
    result.reserve(order.size());
    for (const auto& entry : order) {
        const Impl::Class& c = m_impl->classes.at(*entry.second);
        ClassInfo info;
        info.name = *entry.second;
        info.description = c.description;
        info.classTypeName = c.classTypeName;
        tbClassType* type = Impl::liveType(c);
        // A class whose type is gone is still listed, as not creatable and without inherited
        // properties.
        info.creatable = type && type->isCreatable();
        info.hasFinish = m_impl->findFinish(c) != nullptr;
        // Names already listed for this class. If Spot and its parent Lobe both bind setSpread,
        // the one from Spot is listed and the one from Lobe is passed over; setColor, bound to
        // Lobe alone, follows with definedBy "Lobe".
        std::vector<std::string> seen;
        auto addAll = [&](const std::string& definedBy, const Impl::Class& owner) {
            std::vector<Named> props;
            for (const auto& p : owner.props)
                if (std::find(seen.begin(), seen.end(), p.first) == seen.end()) props.emplace_back(&p.first, &p.second);
            // Sorted within one owner, so inherited properties stay behind the class's own even
            // when they were registered earlier.
            std::sort(props.begin(), props.end(), byOrder);
            for (const Named& p : props) {
                seen.push_back(*p.first);
                info.properties.push_back(PropertyInfo{*p.first, p.second->description, p.second->referencedClass,
                                                       definedBy, p.second->definitions});
            }
        };
        addAll(info.name, c);
        // As Impl::findProp looks them up: parents nearest first, and for each
        // the classes bound to it in name order; the first binding of a name wins.
        for (tbClassType* parent = type ? type->getParent() : nullptr; parent; parent = parent->getParent())
            for (const auto& other : m_impl->classes)
                if (Impl::liveType(other.second) == parent) addAll(other.first, other.second);
        result.push_back(std::move(info));
    }
    return result;
}

// A caller that wants to know whether the read had no faults at all has to check getErrorCount as
// well as the result.
int tcConfigParser::readFile(const char* path) {
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    if (m_impl->readDepth == 0) m_impl->errorCount = 0;
    if (!path || !*path) {
        ++m_impl->errorCount;
        tbNotify::print(kReportLevel, getStaticClassType(), "readFile: no file name given");
        return TB_FAILURE;
    }
    ++m_impl->readDepth;
    Reader reader(*this);
    bool ok = reader.readTop(path, nullptr, nullptr);
    --m_impl->readDepth;
    return ok ? TB_SUCCESS : TB_FAILURE;
}

// name is what messages show, and its folder is where relative includes are looked up:
// "conf/inline" takes them from "conf". A null or empty name becomes "(string)", which has no
// folder.
int tcConfigParser::readString(const char* text, const char* name) {
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    if (m_impl->readDepth == 0) m_impl->errorCount = 0;
    ++m_impl->readDepth;
    Reader reader(*this);
    bool ok = reader.readTop(nullptr, text, name);
    --m_impl->readDepth;
    return ok ? TB_SUCCESS : TB_FAILURE;
}

int tcConfigParser::applyProperty(tbBase* object, const char* className, const char* propName,
                                  const PropertyArgument* arguments, std::size_t count, const char* where) {
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    Reader reader(*this);
    return reader.applyOne(object, className, propName, arguments, count, where) ? TB_SUCCESS : TB_FAILURE;
}

int tcConfigParser::applyProperty(tbBase* object, const char* className, const char* propName, const char* text,
                                  const char* where) {
    // The null name tells applyOne to use the property's one argument, so this form suits
    // properties that take a single value.
    const PropertyArgument argument{nullptr, text};
    return applyProperty(object, className, propName, &argument, 1, where);
}

int tcConfigParser::getErrorCount() const {
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    return m_impl->errorCount;
}

// collectInclude asks for this setting at each <Include>, so a change made by a module or callback
// also reaches a walk that is still going on.
void tcConfigParser::setIncludeEnable(bool enable) {
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    m_impl->includeEnable = enable;
}

bool tcConfigParser::getIncludeEnable() const {
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    return m_impl->includeEnable;
}

// The pointer is borrowed: the parser holds the reference, and clear() gives it up.
tbBase* tcConfigParser::find(const char* name) const {
    if (!name) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    return m_impl->findInstance(name);
}

std::size_t tcConfigParser::getNumInstances() const {
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    return m_impl->instances.size();
}

// Indexes follow the order in which entries were made, with those of an included file at the place
// of its <Include>. An index past the end gives null.
tbBase* tcConfigParser::getInstance(std::size_t index) const {
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    return index < m_impl->instances.size() ? m_impl->instances[index].object.get() : nullptr;
}

// The text belongs to the instance record, so copy it before another read adds instances or
// clear() drops them.
const char* tcConfigParser::getInstanceFileName(std::size_t index) const {
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    return index < m_impl->instances.size() ? m_impl->instances[index].fileName.c_str() : nullptr;
}

int tcConfigParser::getInstanceLine(std::size_t index) const {
    std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
    return index < m_impl->instances.size() ? m_impl->instances[index].line : 0;
}

void tcConfigParser::clear() {
    std::vector<Impl::Instance> released;
    {
        std::lock_guard<std::recursive_mutex> guard(m_impl->lock);
        // List and map have to be emptied under the same lock: a name left in the map would index
        // an empty list.
        released.swap(m_impl->instances);
        m_impl->instanceIndex.clear();
    }
    // Released outside the lock, newest first: a destructor may call back
    // into the parser, and later instances may refer to earlier ones.
    while (!released.empty()) released.pop_back();
}

// Static, so it reaches the error counter through the thread's position and not through a parser
// object. Outside a callback the message is still printed, but nothing is counted.
void tcConfigParser::stubsParseError(const char* classTypeName, const char* argumentName) {
    const char* type = classTypeName ? classTypeName : "";
    const char* argument = argumentName ? argumentName : "";
    Position* position = t_position;
    if (position && position->errorCount) ++*position->errorCount;
    if (position && position->line > 0)
        tbNotify::print(kReportLevel, getStaticClassType(), "%s:%d: %s: cannot read the argument '%s'",
                        position->fileName ? position->fileName : "", position->line, type, argument);
    else if (position)
        tbNotify::print(kReportLevel, getStaticClassType(), "%s: %s: cannot read the argument '%s'",
                        position->fileName ? position->fileName : "", type, argument);
    else
        tbNotify::print(kReportLevel, getStaticClassType(), "%s: cannot read the argument '%s'", type, argument);
}

// Counts and prints in the same three forms as stubsParseError: file and line, the name alone when
// the line is 0, or neither when no callback runs. A null range is shown as empty brackets.
void tcConfigParser::stubsParseOutOfRange(const char* classTypeName, const char* argumentName, const char* range) {
    const char* type = classTypeName ? classTypeName : "";
    const char* argument = argumentName ? argumentName : "";
    const char* allowed = range ? range : "";
    Position* position = t_position;
    if (position && position->errorCount) ++*position->errorCount;
    if (position && position->line > 0)
        tbNotify::print(kReportLevel, getStaticClassType(), "%s:%d: %s: the argument '%s' is out of range (%s)",
                        position->fileName ? position->fileName : "", position->line, type, argument, allowed);
    else if (position)
        tbNotify::print(kReportLevel, getStaticClassType(), "%s: %s: the argument '%s' is out of range (%s)",
                        position->fileName ? position->fileName : "", type, argument, allowed);
    else
        tbNotify::print(kReportLevel, getStaticClassType(), "%s: the argument '%s' is out of range (%s)", type,
                        argument, allowed);
}
