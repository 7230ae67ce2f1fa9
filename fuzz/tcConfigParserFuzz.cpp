// libFuzzer target for the configuration parser: every input is read as a
// configuration file by a parser that knows a small class with a property of
// every argument type. Built and run by scripts/fuzz.sh.
//
// The target is hermetic: modules are searched for in no folder, and
// includes resolve against a private folder holding two files that include
// each other (inputs may still name absolute paths, which are only read).

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/app/taModule.h"
#include "host/base/tbNotify.h"
#include "host/config/tcConfigParser.h"

namespace {

tbBase* createThing();
tbBase* createOther();

tbClassType* thingType() {
    static tbClassType* type =
        new tbClassType("tcFuzzThing", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(&createThing), true, false);
    return type;
}
tbClassType* otherType() {
    static tbClassType* type =
        new tbClassType("tcFuzzOther", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(&createOther), true, false);
    return type;
}

// Keeps a digest of what callbacks read, so that every value is touched
// (a dangling string or object would show under AddressSanitizer).
class Thing : public tbBase {
public:
    tbClassType* getClassType() const override { return thingType(); }
    unsigned long digest = 0;

protected:
    ~Thing() override = default;
};

class Other : public tbBase {
public:
    tbClassType* getClassType() const override { return otherType(); }

protected:
    ~Other() override = default;
};

tbBase* createThing() { return new Thing; }
tbBase* createOther() { return new Other; }

unsigned long hashText(const char* text) {
    unsigned long h = 5381;
    for (; text && *text; ++text) h = h * 33 + static_cast<unsigned char>(*text);
    return h;
}

using Status = tcConfigParser::ParseStatus;

// One argument, the module's way: on a failed read report it and go on
// with the initial value.
template <class T, class Reader>
T readArgument(tcArgValues* values, const char* name, T initial, Reader reader) {
    T value = initial;
    if ((values->*reader)(name, &value) != 1) tcConfigParser::stubsParseError("tcFuzzThing", name);
    return value;
}

Status onInt(tbBase* object, tcArgValues* values) {
    static_cast<Thing*>(object)->digest += unsigned(readArgument(values, "setInt", 0, &tcArgValues::getInt));
    return tcConfigParser::PARSE_STATUS_OK;
}
Status onBool(tbBase* object, tcArgValues* values) {
    static_cast<Thing*>(object)->digest += readArgument(values, "setBool", false, &tcArgValues::getBool);
    return tcConfigParser::PARSE_STATUS_OK;
}
Status onFloat(tbBase* object, tcArgValues* values) {
    float v = readArgument(values, "setFloat", 0.0f, &tcArgValues::getFloat);
    static_cast<Thing*>(object)->digest += v > 0.0f ? 1 : 0;
    return tcConfigParser::PARSE_STATUS_OK;
}
Status onVector(tbBase* object, tcArgValues* values) {
    double sum = 0.0;
    for (const char* axis : {"x", "y", "z"}) sum += readArgument(values, axis, 0.0, &tcArgValues::getDouble);
    static_cast<Thing*>(object)->digest += sum > 0.0 ? 1 : 0;
    return tcConfigParser::PARSE_STATUS_OK;
}
Status onString(tbBase* object, tcArgValues* values) {
    const char* text = readArgument<const char*>(values, "setString", nullptr, &tcArgValues::getString);
    static_cast<Thing*>(object)->digest += hashText(text);
    return tcConfigParser::PARSE_STATUS_OK;
}
Status onKeyword(tbBase* object, tcArgValues* values) {
    const char* text = readArgument<const char*>(values, "setKeyword", nullptr, &tcArgValues::getString);
    static_cast<Thing*>(object)->digest += tbString::compare(text, "KEYWORD_ONE") == 0 ? 1 : 2;
    return tcConfigParser::PARSE_STATUS_OK;
}
Status onMask(tbBase* object, tcArgValues* values) {
    static_cast<Thing*>(object)->digest += readArgument(values, "setMask", 0ul, &tcArgValues::getBitmask);
    return tcConfigParser::PARSE_STATUS_OK;
}
Status onChild(tbBase* object, tcArgValues* values) {
    tbBase* child = readArgument<tbBase*>(values, "addChild", nullptr, &tcArgValues::getBase);
    static_cast<Thing*>(object)->digest += child ? hashText(child->getNameOrEmpty()) : 0;
    return tcConfigParser::PARSE_STATUS_OK;
}
Status onOther(tbBase* object, tcArgValues* values) {
    tbBase* other = readArgument<tbBase*>(values, "setOther", nullptr, &tcArgValues::getBase);
    static_cast<Thing*>(object)->digest += other ? 1 : 0;
    return tcConfigParser::PARSE_STATUS_OK;
}
Status onFail(tbBase*, tcArgValues*) { return tcConfigParser::PARSE_STATUS_ERROR; }

void registerClasses();

// Callbacks may change the parser while it reads: drop its instances, or
// register the whole binding again.
Status onClear(tbBase*, tcArgValues*) {
    tcConfigParser::getTheConfigParser()->clear();
    return tcConfigParser::PARSE_STATUS_OK;
}
Status onRegister(tbBase*, tcArgValues*) {
    registerClasses();
    return tcConfigParser::PARSE_STATUS_OK;
}

void registerClasses() {
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    parser->addConfigurableClass("Thing", thingType());
    parser->addConfigurableClass("Other", otherType());
    tcArgDefinitions defs;
    struct One {
        const char* name;
        int type;
        Status (*callback)(tbBase*, tcArgValues*);
    };
    const One ones[] = {{"setInt", 1, onInt},       {"setBool", 2, onBool},       {"setFloat", 3, onFloat},
                        {"setString", 6, onString}, {"setKeyword", 8, onKeyword}, {"setMask", 9, onMask},
                        {"fail", 1, onFail},        {"clear", 2, onClear},        {"register", 2, onRegister}};
    for (const One& one : ones) {
        defs.reset();
        defs.add(one.type, one.name);
        parser->addConfigurableProp("Thing", one.name, tcConfigParser::PropertyFunctor(one.callback), defs);
    }
    defs.reset();
    defs.add(4, "x");
    defs.add(4, "y");
    defs.add(4, "z");
    parser->addConfigurableProp("Thing", "setVector", tcConfigParser::PropertyFunctor(onVector), defs);
    defs.reset();
    defs.add(10, "addChild");
    parser->addReferenceProp("Thing", "addChild", tcConfigParser::PropertyFunctor(onChild), defs, "tcFuzzThing");
    defs.reset();
    defs.add(10, "setOther");
    parser->addReferenceProp("Thing", "setOther", tcConfigParser::PropertyFunctor(onOther), defs, "Other");
}

// Messages are formatted (the threshold lets everything through) and dropped.
void dropSink(int, const char*, const char* message, void*) {
    volatile std::size_t length = std::strlen(message);
    (void)length;
}

std::string s_inputName;
std::string s_folder;

void removeFolder() {
    if (s_folder.empty()) return;
    std::remove((s_folder + "/a.xml").c_str());
    std::remove((s_folder + "/b.xml").c_str());
    ::rmdir(s_folder.c_str());
}

void writeFile(const std::string& path, const char* text) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tbNotify::setSink(&dropSink, nullptr);
    tbNotify::setThreshold(0);
    taModule::setModuleSearchPath({});
    registerClasses();

    char folder[] = "/tmp/tcConfigParserFuzz.XXXXXX";
    if (::mkdtemp(folder)) {
        std::string dir = folder;
        writeFile(dir + "/a.xml",
                  "<config>\n<Thing name=\"from_a\"><addChild>from_b</addChild></Thing>\n"
                  "<Include file=\"b.xml\"/>\n</config>\n");
        writeFile(dir + "/b.xml",
                  "<config>\n<Thing name=\"from_b\"><setInt>2</setInt></Thing>\n"
                  "<Include file=\"a.xml\"/>\n</config>\n");
        s_inputName = dir + "/input.xml";
        s_folder = dir;
        std::atexit(&removeFolder);
    } else {
        s_inputName = "input.xml";
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parser reads text: the input up to its first zero byte.
    std::string text(reinterpret_cast<const char*>(data), size);
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    parser->readString(text.c_str(), s_inputName.c_str());
    // Each input starts from the same state: no instances, the full binding.
    parser->clear();
    registerClasses();
    return 0;
}
