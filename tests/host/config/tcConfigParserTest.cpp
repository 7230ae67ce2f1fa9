/*
 * Exercises the configuration parser from outside: small reference-counted test classes are
 * registered with properties of several argument types, XML text or files are read, and the tests
 * look at what the callbacks received and what was reported. A callback writes its value as text
 * into the object's seen and order, while the notification sink appends reports to the fixture's
 * m_reports. The parser is one object for the whole process, so SetUp registers the classes again,
 * and TearDown clears the instances and detaches the sink. Further groups cover includes, modules,
 * properties applied without a file, and the registry's description of its classes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "host/app/taModule.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/config/tcConfigParser.h"
#include "testPaths.h"

namespace {

// --- a small configurable class with a property of every type -----------

tbBase* createThing();
tbBase* createSpecialThing();
tbBase* createOther();
tbBase* createSolo();

// This and the class types below are made on first use and kept for the rest of the process,
// because the shared parser goes on referring to them after a test ends. The creators are declared
// ahead since the class types need their addresses and the classes need the class types.
tbClassType* thingType() {
    static tbClassType* type =
        new tbClassType("tcTestThing", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(&createThing), true, false);
    return type;
}
tbClassType* specialThingType() {
    static tbClassType* type =
        new tbClassType("tcTestSpecialThing", thingType(), tbFunctorR<tbBase*>(&createSpecialThing), true, false);
    return type;
}
tbClassType* otherType() {
    static tbClassType* type =
        new tbClassType("tcTestOther", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(&createOther), true, false);
    return type;
}
// Its parent is thingType(), so a Solo entry finds the properties bound to Thing without a binding
// of its own.
tbClassType* soloType() {
    static tbClassType* type =
        new tbClassType("tcTestSolo", thingType(), tbFunctorR<tbBase*>(&createSolo), true, false);
    return type;
}
// Differs from otherType() in its name and in the first flag. It still has a working creator, so
// the ClassNotCreatable case shows that the flag alone is enough for the parser to refuse an
// entry.
tbClassType* lockedType() {
    static tbClassType* type =
        new tbClassType("tcTestLocked", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(&createOther), false, false);
    return type;
}

// Counts Thing and the classes derived from it. Tests compare it with a value taken at their
// start, not with zero, because the Solo object stays alive once it has been made.
int s_liveThings = 0;

// Records what each callback saw, as text: "unread" when the accessor did
// not return 1 (the callback then reports it, as the module's do).
class Thing : public tbBase {
public:
    Thing() { ++s_liveThings; }
    tbClassType* getClassType() const override { return thingType(); }
    std::map<std::string, std::string> seen;
    std::vector<std::string> order;

protected:
    // Protected, so a Thing cannot live on the stack or be deleted from a test: it goes away when
    // its last reference is released, and the count then shows whether the parser let go of it.
    ~Thing() override { --s_liveThings; }
};

class SpecialThing : public Thing {
public:
    // Needed for the parser to accept the object: without the override it would report
    // thingType(), and an object that is not of its entry's class type is refused, as
    // RefusedObjectIsReleased shows.
    tbClassType* getClassType() const override { return specialThingType(); }
};

class Solo : public Thing {
public:
    tbClassType* getClassType() const override { return soloType(); }
};

class Other : public tbBase {
public:
    tbClassType* getClassType() const override { return otherType(); }
};

tbBase* createThing() { return new Thing; }
tbBase* createSpecialThing() { return new SpecialThing; }
tbBase* createOther() { return new Other; }
// A singleton: create() hands out the one object.
tbBase* createSolo() {
    // The static pointer holds one reference until the process ends, so clearing the parser does
    // not destroy the object. Callers get a borrowed pointer to the same object each time.
    static tbRefPtr<tbBase> solo = new Solo;
    return solo.get();
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The buffer holds 255 characters and the terminator; anything longer is cut. The numbers
// formatted here are far shorter than that.
std::string format(const char* fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    return text;
}

// The object must be a Thing, since the cast is not checked. A property whose argument has its own
// name is stored under that name, such as "setCount"; otherwise the two are joined, as in
// "setPosition.x". A repeated key overwrites its value in seen but is added to order again, so
// order shows each call and seen shows the last one.
void record(tbBase* object, const char* prop, const char* arg, const std::string& value) {
    auto* thing = static_cast<Thing*>(object);
    std::string key = std::string(prop) + (std::string(arg) == prop ? "" : std::string(".") + arg);
    thing->seen[key] = value;
    thing->order.push_back(key);
}

using Status = tcConfigParser::ParseStatus;

// Makes a callback that reads one argument and records it. The formatter runs only when the getter
// returned 1, so the pointer types are not dereferenced while they still hold their initial null.
// An unread argument is reported through stubsParseError but the callback still returns OK: the
// fault is counted by its report and not as a failed callback.
#define THING_CALLBACK(function, prop, Type, init, getter, formatter) \
    Status function(tbBase* object, tcArgValues* values) {            \
        Type value = init;                                            \
        if (values->getter(prop, &value) != 1) {                      \
            tcConfigParser::stubsParseError("tcTestThing", prop);     \
            record(object, prop, prop, "unread");                     \
        } else {                                                      \
            record(object, prop, prop, formatter);                    \
        }                                                             \
        return tcConfigParser::PARSE_STATUS_OK;                       \
    }

// The precision matters for the expected texts: 9 significant digits tell any two floats apart and
// 17 any two doubles. So -2.5e-3 read as a float is recorded as -0.00249999994, and 0.1 read as a
// double as 0.10000000000000001.
THING_CALLBACK(onCount, "setCount", int, 0, getInt, format("%d", value))
THING_CALLBACK(onEnable, "setEnable", bool, false, getBool, value ? "true" : "false")
THING_CALLBACK(onBrightness, "setBrightness", float, 0.0f, getFloat, format("%.9g", double(value)))
THING_CALLBACK(onRange, "setRange", double, 0.0, getDouble, format("%.17g", value))
THING_CALLBACK(onFile, "setFile", const char*, nullptr, getString, std::string(value))
THING_CALLBACK(onMode, "setMode", const char*, nullptr, getString, std::string(value))
THING_CALLBACK(onMask, "setMask", unsigned long, 0ul, getBitmask, format("0x%lx", value))
THING_CALLBACK(onTarget, "setTarget", tbBase*, nullptr, getBase, std::string(value->getNameOrEmpty()))
THING_CALLBACK(onAnything, "setAnything", tbBase*, nullptr, getBase, std::string(value->getNameOrEmpty()))

Status onPosition(tbBase* object, tcArgValues* values) {
    // Each axis is read and recorded by itself, so one bad value leaves the other two in place.
    // When none of the three is given, this loop makes three reports.
    for (const char* axis : {"x", "y", "z"}) {
        double v = 0.0;
        if (values->getDouble(axis, &v) != 1) {
            tcConfigParser::stubsParseError("tcTestThing", axis);
            record(object, "setPosition", axis, "unread");
        } else {
            record(object, "setPosition", axis, format("%.17g", v));
        }
    }
    return tcConfigParser::PARSE_STATUS_OK;
}

// Neither reports nor records anything, so the report that a test sees for setFailing comes from
// the parser, and the object's order stays empty.
Status onFailing(tbBase*, tcArgValues*) { return tcConfigParser::PARSE_STATUS_ERROR; }
// Memory running out inside a callback, as a large grid would make it.
Status onExhausting(tbBase*, tcArgValues*) { throw std::bad_alloc(); }
// The finish of an Other entry named "exhausting" runs out of memory.
Status onOtherFinish(tbBase* object, tcArgValues*) {
    // The name has to be set before the finish functor runs for this to work, so the test also
    // relies on that order.
    if (std::string(object->getNameOrEmpty()) == "exhausting") throw std::bad_alloc();
    return tcConfigParser::PARSE_STATUS_OK;
}

template <class F>
tcConfigParser::PropertyFunctor functor(F f) {
    return tcConfigParser::PropertyFunctor(f);
}

// Runs before each test. Registering a property again replaces its binding, so a test that rebinds
// setCount or setTarget of Thing needs no cleanup: the next SetUp puts these callbacks back. What
// a test adds under other names, or to SpecialThing itself, is not undone here.
void registerThing() {
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    parser->addConfigurableClass("Thing", thingType());
    parser->addConfigurableClass("SpecialThing", specialThingType());
    parser->addConfigurableClass("Other", otherType());
    parser->addConfigurableClass("Solo", soloType());
    parser->addConfigurableClass("Locked", lockedType());
    tcArgDefinitions defs;
    // One row for each property with a single argument. The type number has to agree with the
    // getter its callback uses: setRange has 4 and reads with getDouble, and the registry test
    // finds the 4 used for setPosition again as TYPE_DOUBLE.
    struct One {
        const char* name;
        int type;
        Status (*callback)(tbBase*, tcArgValues*);
    };
    const One ones[] = {{"setCount", 1, onCount}, {"setEnable", 2, onEnable},   {"setBrightness", 3, onBrightness},
                        {"setRange", 4, onRange}, {"setFile", 6, onFile},       {"setMode", 8, onMode},
                        {"setMask", 9, onMask},   {"setFailing", 1, onFailing}, {"setExhausting", 1, onExhausting}};
    for (const One& one : ones) {
        // The same definitions object serves all rows. Without the reset the arguments would pile
        // up, and setEnable would be declared with setCount's argument as well as its own.
        defs.reset();
        defs.add(one.type, one.name);
        parser->addConfigurableProp("Thing", one.name, functor(one.callback), defs);
    }
    // The arguments keep the order in which they are added: the registry test expects index 2 to
    // be "z".
    defs.reset();
    defs.add(4, "x");
    defs.add(4, "y");
    defs.add(4, "z");
    parser->addConfigurableProp("Thing", "setPosition", functor(onPosition), defs);
    defs.reset();
    defs.add(10, "setTarget");
    // A reference needs addReferenceProp and the name of the class it may point to. Here that is
    // the class type's name, tcTestThing, and not the name Thing used in files; a later test shows
    // that a configurable class name works too.
    parser->addReferenceProp("Thing", "setTarget", functor(onTarget), defs, "tcTestThing");
    defs.reset();
    defs.add(10, "setAnything");
    // tbBase is the parent of the other class types here, so this property takes an object of any
    // of them, such as an Other, which setTarget refuses.
    parser->addReferenceProp("Thing", "setAnything", functor(onAnything), defs, "tbBase");
    // The finish functor belongs to the class rather than to a property. It makes hasFinish true
    // for Other in the registry, while Thing has none.
    parser->setFinishFunctor("Other", functor(onOtherFinish));
}

// --- fixture --------------------------------------------------------------

struct Report {
    int level;
    std::string className;
    std::string message;
};

// The user pointer must be the std::vector<Report> that was given to setSink. The texts are copied
// into strings, so a report stays readable after the call that made it has returned.
void captureSink(int level, const char* className, const char* message, void* user) {
    static_cast<std::vector<Report>*>(user)->push_back(Report{level, className, message});
}

class tcConfigParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink goes in before the registration, so a complaint about a binding would land in
        // m_reports as well. Tests that expect an exact number of reports depend on
        // registerThing() being silent.
        tbNotify::setSink(&captureSink, &m_reports);
        registerThing();
        // Set for each test because IncludesCanBeDisabled turns it off on the shared parser.
        parser()->setIncludeEnable(true);
    }
    // Clears while the sink is still in place, then detaches it, because the sink writes into
    // m_reports, which is destroyed with the fixture.
    void TearDown() override {
        parser()->clear();
        tbNotify::setSink(nullptr, nullptr);
    }

    static tcConfigParser* parser() { return tcConfigParser::getTheConfigParser(); }

    // The name is what reports put in front of the line number, as in "test.xml:3:", and it need
    // not be a file that exists.
    int read(const std::string& body, const char* name = "test.xml") {
        return parser()->readString(body.c_str(), name);
    }
    // The cast is unchecked, so this is for names whose object is a Thing or derived from it. An
    // unknown name gives null.
    Thing* thing(const char* name) { return static_cast<Thing*>(parser()->find(name)); }

    // Whether some report contains both fragments.
    bool hasReport(const std::string& a, const std::string& b = "") const {
        // Both fragments must be in the same report. An empty second fragment is found in any
        // text, so a call with one argument tests that one alone.
        for (const Report& r : m_reports)
            if (r.message.find(a) != std::string::npos && r.message.find(b) != std::string::npos) return true;
        return false;
    }
    std::string allReports() const {
        std::string all;
        for (const Report& r : m_reports) all += "  [" + std::to_string(r.level) + "] " + r.message + "\n";
        return all;
    }

    // Filled by captureSink during the test. It starts empty each time because the framework makes
    // a new fixture object for each test.
    std::vector<Report> m_reports;
};

// --- values ----------------------------------------------------------------

struct ValueCase {
    const char* label;
    const char* property;  // the property element(s) inside <Thing name="t">
    const char* key;       // what the callback recorded
    const char* expected;  // its value, or "unread"
    bool reported;         // whether a report names line 2 of value.xml
};

// The framework finds this by its argument type and uses it in failure messages; otherwise it
// would print the bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.label; }

class tcConfigParserValueTest : public tcConfigParserTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(tcConfigParserValueTest, CallbackSeesTheValueOrNotRead) {
    const ValueCase& c = GetParam();
    std::string xml = std::string("<config><Thing name=\"t\">\n") + c.property + "\n</Thing></config>";
    // The read succeeds even for a value that cannot be read: such a fault shows in the reports
    // and the error count, and the callback still runs and sees the argument as unread.
    ASSERT_EQ(read(xml, "value.xml"), TB_SUCCESS) << allReports();
    Thing* t = thing("t");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->seen.count(c.key), 1u) << "callback not called; reports:\n" << allReports();
    EXPECT_EQ(t->seen[c.key], c.expected);
    EXPECT_EQ(hasReport("value.xml:2:"), c.reported) << allReports();
    EXPECT_EQ(parser()->getErrorCount() > 0, c.reported);
}

// Several rows sit just past a limit. 2147483648 is one more than the largest 32-bit int. 1e39 is
// too large for a float but fits a double, so setBrightness refuses it and setRange takes it,
// while 1e400 is too large for both. 4294967291 and 0xFFFFFFFB are the same mask written in two
// ways. The ThreeArguments rows each look at one argument: with y="oops" one row finds y unread
// and another finds z read as 3, both with a report.
const ValueCase kValueCases[] = {
    {"IntPlain", "<setCount>42</setCount>", "setCount", "42", false},
    {"IntSignsAndSpace", "<setCount>  -7 </setCount>", "setCount", "-7", false},
    {"IntPlusSign", "<setCount>+7</setCount>", "setCount", "7", false},
    {"IntAsAttribute", "<setCount setCount=\"5\"/>", "setCount", "5", false},
    {"IntTrailingGarbage", "<setCount>12abc</setCount>", "setCount", "unread", true},
    {"IntOutOfRange", "<setCount>2147483648</setCount>", "setCount", "unread", true},
    {"IntFraction", "<setCount>1.5</setCount>", "setCount", "unread", true},
    {"IntMissing", "<setCount/>", "setCount", "unread", true},
    {"BoolTrueAnyCase", "<setEnable>TrUe</setEnable>", "setEnable", "true", false},
    {"BoolOn", "<setEnable>on</setEnable>", "setEnable", "true", false},
    {"BoolOff", "<setEnable>OFF</setEnable>", "setEnable", "false", false},
    {"BoolOne", "<setEnable>1</setEnable>", "setEnable", "true", false},
    {"BoolZero", "<setEnable>0</setEnable>", "setEnable", "false", false},
    {"BoolYesIsNoBool", "<setEnable>yes</setEnable>", "setEnable", "unread", true},
    {"BoolTwo", "<setEnable>2</setEnable>", "setEnable", "unread", true},
    {"FloatPlain", "<setBrightness>1.5</setBrightness>", "setBrightness", "1.5", false},
    {"FloatExponent", "<setBrightness>-2.5e-3</setBrightness>", "setBrightness", "-0.00249999994", false},
    {"FloatNaN", "<setBrightness>nan</setBrightness>", "setBrightness", "unread", true},
    {"FloatInf", "<setBrightness>inf</setBrightness>", "setBrightness", "unread", true},
    {"FloatTooLargeForFloat", "<setBrightness>1e39</setBrightness>", "setBrightness", "unread", true},
    {"FloatComma", "<setBrightness>1,5</setBrightness>", "setBrightness", "unread", true},
    {"FloatEmptyAttribute", "<setBrightness setBrightness=\"\"/>", "setBrightness", "unread", true},
    {"DoubleFine", "<setRange>0.1</setRange>", "setRange", "0.10000000000000001", false},
    {"DoubleLargeFitsDouble", "<setRange>1e39</setRange>", "setRange", "9.9999999999999994e+38", false},
    {"DoubleOverflow", "<setRange>1e400</setRange>", "setRange", "unread", true},
    {"DoubleInfinity", "<setRange>-infinity</setRange>", "setRange", "unread", true},
    {"DoubleHexIsNoDouble", "<setRange>0x10</setRange>", "setRange", "unread", true},
    {"StringKeepsInnerSpace", "<setFile> lamps/left beam.png </setFile>", "setFile", "lamps/left beam.png", false},
    {"StringEscapes", "<setFile>a&amp;b</setFile>", "setFile", "a&b", false},
    {"StringCdata", "<setFile><![CDATA[<raw>]]></setFile>", "setFile", "<raw>", false},
    {"StringEmpty", "<setFile></setFile>", "setFile", "unread", true},
    {"KeywordAsText", "<setMode>FALLOFF_CUBIC</setMode>", "setMode", "FALLOFF_CUBIC", false},
    {"KeywordAnyWordIsRead", "<setMode>512</setMode>", "setMode", "512", false},
    {"BitmaskDecimal", "<setMask>4294967291</setMask>", "setMask", "0xfffffffb", false},
    {"BitmaskHex", "<setMask>0xFFFFFFFB</setMask>", "setMask", "0xfffffffb", false},
    {"BitmaskHexUpperX", "<setMask>0X10</setMask>", "setMask", "0x10", false},
    {"BitmaskNegative", "<setMask>-1</setMask>", "setMask", "unread", true},
    {"BitmaskBareHexPrefix", "<setMask>0x</setMask>", "setMask", "unread", true},
    {"BitmaskHexGarbage", "<setMask>0x1g</setMask>", "setMask", "unread", true},
    {"BitmaskOverflow", "<setMask>0x1FFFFFFFFFFFFFFFF</setMask>", "setMask", "unread", true},
    {"ThreeArgumentsAll", "<setPosition x=\"1\" y=\"-2.5\" z=\"3e2\"/>", "setPosition.z", "300", false},
    {"ThreeArgumentsOneBad", "<setPosition x=\"1\" y=\"oops\" z=\"3\"/>", "setPosition.y", "unread", true},
    {"ThreeArgumentsOneMissing", "<setPosition x=\"1\" z=\"3\"/>", "setPosition.y", "unread", true},
    {"ThreeArgumentsOthersStillRead", "<setPosition x=\"1\" y=\"oops\" z=\"3\"/>", "setPosition.z", "3", true},
    {"ThreeArgumentsUnknownArgument", "<setPosition x=\"1\" y=\"2\" z=\"3\" w=\"4\"/>", "setPosition.x", "1", true},
    {"ThreeArgumentsTextRefused", "<setPosition x=\"1\" y=\"2\" z=\"3\">7</setPosition>", "setPosition.z", "3", true},
};

// The label becomes part of the test's name, so labels must be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, tcConfigParserValueTest, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.label; });

// --- bad input ---------------------------------------------------------------

struct BadInputCase {
    const char* label;
    const char* xml;
    const char* where;     // "file:line:" the report must carry
    const char* fragment;  // and a word of it
    // A failure stands for text that could not be parsed, is empty or has the wrong root, or for
    // an included file that could not be read. Faults in a single entry, property or module are
    // reported and counted, but the read still succeeds.
    int status;            // what readString returns
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.label; }

class tcConfigParserBadInputTest : public tcConfigParserTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(tcConfigParserBadInputTest, IsReportedWithFileAndLine) {
    const BadInputCase& c = GetParam();
    EXPECT_EQ(read(c.xml, "bad.xml"), c.status) << allReports();
    // The place and the fragment are looked for in one report, so a right message at a wrong line
    // fails the test.
    EXPECT_TRUE(hasReport(c.where, c.fragment)) << "expected '" << c.where << "' + '" << c.fragment << "' among:\n"
                                                << allReports();
    EXPECT_GT(parser()->getErrorCount(), 0);
    for (const Report& r : m_reports) {
        // Only the reports at the expected place are checked for level and class. Those made
        // through stubsParseError are among them, so they must look like the parser's own.
        if (r.message.find(c.where) == std::string::npos) continue;
        EXPECT_EQ(r.level, 5) << r.message;
        EXPECT_EQ(r.className, "tcConfigParser") << r.message;
    }
}

const BadInputCase kBadInputCases[] = {
    {"MalformedXml", "<config>\n<Thing name=\"a\">\n</Thin>\n</config>", "bad.xml:3:", "malformed XML", TB_FAILURE},
    {"UnclosedRoot", "<config>\n<Thing name=\"a\"/>\n", "bad.xml:", "malformed XML", TB_FAILURE},
    {"EmptyText", "", "bad.xml:1:", "empty", TB_FAILURE},
    {"NotAConfig", "\n<settings/>", "bad.xml:2:", "<settings>", TB_FAILURE},
    {"UnknownClass", "<config>\n\n<Lamp name=\"a\"/>\n</config>", "bad.xml:3:", "unknown class 'Lamp'", TB_SUCCESS},
    {"MissingName", "<config>\n<Thing>\n<setCount>1</setCount></Thing>\n</config>", "bad.xml:2:", "no name",
     TB_SUCCESS},
    {"EmptyName", "<config>\n<Thing name=\"  \"/>\n</config>", "bad.xml:2:", "no name", TB_SUCCESS},
    {"DuplicateName", "<config>\n<Thing name=\"a\"/>\n<Other name=\"a\"/>\n</config>", "bad.xml:3:", "already used",
     TB_SUCCESS},
    {"UnknownProperty", "<config>\n<Thing name=\"a\">\n\n<setColour>red</setColour>\n</Thing>\n</config>",
     "bad.xml:4:", "unknown property 'setColour'", TB_SUCCESS},
    {"UnknownAttributeOfEntry", "<config>\n<Thing name=\"a\"\n colour=\"red\"/>\n</config>",
     "bad.xml:3:", "unknown attribute 'colour'", TB_SUCCESS},
    {"UnknownArgumentOnItsOwnLine",
     "<config>\n<Thing name=\"a\">\n<setPosition x=\"1\"\n  w=\"2\"/>\n</Thing>\n</config>",
     "bad.xml:4:", "unknown argument 'w'", TB_SUCCESS},
    {"UnreadableValue", "<config>\n<Thing name=\"a\">\n<setBrightness>bright</setBrightness>\n</Thing>\n</config>",
     "bad.xml:3:", "'bright'", TB_SUCCESS},
    {"StubsParseErrorCarriesLine", "<config>\n<Thing name=\"a\">\n\n\n<setBrightness/>\n</Thing>\n</config>",
     "bad.xml:5:", "tcTestThing: cannot read the argument 'setBrightness'", TB_SUCCESS},
    {"ReferenceToNothing", "<config>\n<Thing name=\"a\">\n<setTarget>ghost</setTarget>\n</Thing>\n</config>",
     "bad.xml:3:", "'ghost', which does not exist", TB_SUCCESS},
    {"ReferenceToWrongClass",
     "<config>\n<Other name=\"o\"/>\n<Thing name=\"a\">\n<setTarget>o</setTarget>\n</Thing>\n</config>",
     "bad.xml:4:", "not a tcTestThing", TB_SUCCESS},
    {"ReferenceEmpty", "<config>\n<Thing name=\"a\">\n<setTarget> </setTarget>\n</Thing>\n</config>",
     "bad.xml:3:", "cannot read the argument 'setTarget'", TB_SUCCESS},
    {"TextDirectlyInConfig", "<config>\nstray words\n</config>", "bad.xml:2:", "unexpected text", TB_SUCCESS},
    {"TextDirectlyInEntry", "<config>\n<Thing name=\"a\">\n stray\n</Thing>\n</config>",
     "bad.xml:3:", "unexpected text", TB_SUCCESS},
    {"ElementInsideProperty", "<config>\n<Thing name=\"a\">\n<setCount>\n<deeper/>\n</setCount>\n</Thing>\n</config>",
     "bad.xml:4:", "unexpected element <deeper>", TB_SUCCESS},
    {"ValueTwice", "<config>\n<Thing name=\"a\">\n<setCount setCount=\"1\">2</setCount>\n</Thing>\n</config>",
     "bad.xml:3:", "both as text and as an attribute", TB_SUCCESS},
    {"CallbackFails", "<config>\n<Thing name=\"a\">\n<setFailing>1</setFailing>\n</Thing>\n</config>",
     "bad.xml:3:", "failed", TB_SUCCESS},
    {"CallbackRunsOutOfMemory", "<config>\n<Thing name=\"a\">\n<setExhausting>1</setExhausting>\n</Thing>\n</config>",
     "bad.xml:3:", "'setExhausting' of 'a' failed: out of memory", TB_SUCCESS},
    {"FinishRunsOutOfMemory", "<config>\n\n<Other name=\"exhausting\"/>\n</config>",
     "bad.xml:3:", "<Other> 'exhausting' could not be completed: out of memory", TB_SUCCESS},
    {"ClassNotCreatable", "<config>\n<Locked name=\"l\"/>\n</config>", "bad.xml:2:", "cannot be made", TB_SUCCESS},
    {"ModuleWithoutName", "<config>\n<Module/>\n</config>", "bad.xml:2:", "no name", TB_SUCCESS},
    {"UnknownModule", "<config>\n\n<Module name=\"tcNoSuchModule\"/>\n</config>",
     "bad.xml:3:", "'tcNoSuchModule' could not be loaded", TB_SUCCESS},
    {"ModuleNameWithPath", "<config>\n<Module name=\"../../tmp/evil\"/>\n</config>", "bad.xml:2:", "not a module name",
     TB_SUCCESS},
    {"IncludeWithoutFile", "<config>\n<Include/>\n</config>", "bad.xml:2:", "no file", TB_SUCCESS},
    {"IncludeMissingFile", "<config>\n<Include file=\"/nonexistent/tc/none.xml\"/>\n</config>",
     "bad.xml:2:", "cannot open", TB_FAILURE},
    {"IncludeOfAFolder", "<config>\n<Include file=\"/\"/>\n</config>", "bad.xml:2:", "not a regular file", TB_FAILURE},
};

INSTANTIATE_TEST_SUITE_P(BadInput, tcConfigParserBadInputTest, ::testing::ValuesIn(kBadInputCases),
                         [](const ::testing::TestParamInfo<BadInputCase>& info) { return info.param.label; });

TEST_F(tcConfigParserTest, MalformedFileAppliesNothing) {
    // The entry "a" is complete and comes before the broken part, yet it is not made: the text has
    // to be well formed as a whole before anything in it is applied.
    EXPECT_EQ(read("<config><Thing name=\"a\"><setCount>1</setCount></Thing><oops></config>"), TB_FAILURE);
    EXPECT_EQ(parser()->find("a"), nullptr);
    EXPECT_EQ(parser()->getNumInstances(), 0u);
}

TEST_F(tcConfigParserTest, EntriesAfterAFaultAreStillRead) {
    // The unknown class costs one error and its own entry; the entry after it is made and set as
    // usual.
    ASSERT_EQ(read("<config>\n<Lamp name=\"x\"/>\n<Thing name=\"a\"><setCount>3</setCount></Thing>\n</config>"),
              TB_SUCCESS);
    ASSERT_NE(thing("a"), nullptr);
    EXPECT_EQ(thing("a")->seen["setCount"], "3");
    EXPECT_EQ(parser()->getErrorCount(), 1);
    // The next read starts counting afresh.
    ASSERT_EQ(read("<config><Thing name=\"b\"/></config>"), TB_SUCCESS);
    EXPECT_EQ(parser()->getErrorCount(), 0);
}

// Memory running out in a callback fails that property only: the read goes
// on, and later reports still name their own lines.
TEST_F(tcConfigParserTest, CallbackOutOfMemoryFailsOnlyThatProperty) {
    ASSERT_EQ(read("<config>\n<Thing name=\"a\">\n<setExhausting>1</setExhausting>\n<setCount>4</setCount>\n"
                   "<setBrightness/>\n</Thing>\n</config>"),
              TB_SUCCESS);
    ASSERT_NE(thing("a"), nullptr);
    EXPECT_EQ(thing("a")->seen["setCount"], "4");
    EXPECT_TRUE(hasReport("test.xml:3:", "out of memory")) << allReports();
    EXPECT_TRUE(hasReport("test.xml:5:", "cannot read the argument 'setBrightness'")) << allReports();
    // One error for the exhausted callback and one for the missing brightness. A missing argument
    // is reported by its callback alone, while a value that is present but unreadable is reported
    // twice.
    EXPECT_EQ(parser()->getErrorCount(), 2);
}

TEST_F(tcConfigParserTest, ByteOrderMarkAndWindowsLineEndsKeepLines) {
    ASSERT_EQ(read("\xEF\xBB\xBF<config>\r\n<Thing name=\"a\">\r\n<setCount>x</setCount>\r\n</Thing></config>"),
              TB_SUCCESS)
        << allReports();
    EXPECT_TRUE(hasReport("test.xml:3:", "'x' is not a valid integer")) << allReports();
    // Line-ends inside a text, before the value: CR LF and a lone CR.
    ASSERT_EQ(read("<config>\n<Thing name=\"b\">\n<setCount>\r\n\r\n\ry</setCount>\n</Thing></config>"), TB_SUCCESS);
    EXPECT_TRUE(hasReport("test.xml:6:", "'y' is not a valid integer")) << allReports();
}

TEST_F(tcConfigParserTest, NullTextAndMissingFileFail) {
    // A null text is treated as an empty one, and a null name is shown as "(string)" in the
    // report.
    EXPECT_EQ(parser()->readString(nullptr, nullptr), TB_FAILURE);
    EXPECT_TRUE(hasReport("(string):1:", "empty")) << allReports();
    EXPECT_EQ(parser()->readFile("/nonexistent/tc/config.xml"), TB_FAILURE);
    EXPECT_TRUE(hasReport("cannot open configuration file '/nonexistent/tc/config.xml'")) << allReports();
    EXPECT_EQ(parser()->readFile(nullptr), TB_FAILURE);
}

// --- instances, references, order ---------------------------------------------

TEST_F(tcConfigParserTest, PropertiesApplyInFileOrderAndReferencesReachForward) {
    // "first" names "second" and "other" before either has appeared, and "second" points back at
    // "first". This works only if the objects of the whole text exist before references are
    // resolved.
    ASSERT_EQ(read("<config>\n"
                   "<Thing name=\"first\">\n"
                   "  <setTarget>second</setTarget>\n"
                   "  <setCount>1</setCount>\n"
                   "  <setCount>2</setCount>\n"
                   "  <setAnything>other</setAnything>\n"
                   "</Thing>\n"
                   "<Thing name=\"second\"><setTarget>first</setTarget></Thing>\n"
                   "<Other name=\"other\"/>\n"
                   "</config>"),
              TB_SUCCESS)
        << allReports();
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    Thing* first = thing("first");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->getName(), "first");
    EXPECT_EQ(first->seen["setTarget"], "second");
    // The second setCount wins in seen, while order below shows that both calls were made, in the
    // order of the file.
    EXPECT_EQ(first->seen["setCount"], "2");
    EXPECT_EQ(first->seen["setAnything"], "other");
    EXPECT_EQ(first->order, (std::vector<std::string>{"setTarget", "setCount", "setCount", "setAnything"}));
    EXPECT_EQ(thing("second")->seen["setTarget"], "first");
    EXPECT_EQ(parser()->getNumInstances(), 3u);
    EXPECT_EQ(parser()->getInstance(0), first);
    // Three instances have the indices 0 to 2; an index past the end gives null.
    EXPECT_EQ(parser()->getInstance(3), nullptr);
}

TEST_F(tcConfigParserTest, ReferenceMayNameAnObjectMadeInCode) {
    tbRefPtr<tbBase> made = new Thing;
    made->setName("made_in_code");
    // Makes the object findable by name through its class type. It does not become one of the
    // parser's instances.
    made->registerInstance(thingType());
    ASSERT_EQ(read("<config><Thing name=\"a\"><setTarget>made_in_code</setTarget></Thing></config>"), TB_SUCCESS);
    EXPECT_EQ(thing("a")->seen["setTarget"], "made_in_code") << allReports();
    // Ends the registration before the last reference goes, so that the name does not stay behind
    // for later tests.
    made->unregisterInstance(thingType());
}

TEST_F(tcConfigParserTest, DerivedClassObjectsSatisfyABaseReferenceAndInheritProperties) {
    // setCount is bound to Thing only. The entry reaches it through the parent of its class type,
    // which is also what lets "s" serve as a target where a tcTestThing is asked for.
    ASSERT_EQ(read("<config>\n<SpecialThing name=\"s\"><setCount>9</setCount></SpecialThing>\n"
                   "<Thing name=\"a\"><setTarget>s</setTarget></Thing>\n</config>"),
              TB_SUCCESS);
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    EXPECT_EQ(thing("s")->seen["setCount"], "9");
    EXPECT_EQ(thing("a")->seen["setTarget"], "s");
}

TEST_F(tcConfigParserTest, ParserHoldsItsInstancesUntilClear) {
    const int before = s_liveThings;
    ASSERT_EQ(read("<config><Thing name=\"a\"/><Thing name=\"b\"/></config>"), TB_SUCCESS);
    EXPECT_EQ(s_liveThings, before + 2);
    // One reference means that the parser is the only holder: the one from the creation was passed
    // on and not added to.
    EXPECT_EQ(parser()->find("a")->getRef(), 1);
    // A name stays taken while the instance is held.
    EXPECT_EQ(read("<config><Thing name=\"a\"/></config>"), TB_SUCCESS);
    EXPECT_TRUE(hasReport("already used")) << allReports();
    // Clearing releases the objects and frees their names, so the same text that was refused above
    // is then read without an error.
    parser()->clear();
    EXPECT_EQ(s_liveThings, before);
    EXPECT_EQ(parser()->find("a"), nullptr);
    EXPECT_EQ(read("<config><Thing name=\"a\"/></config>"), TB_SUCCESS);
    EXPECT_EQ(parser()->getErrorCount(), 0);
}

TEST_F(tcConfigParserTest, RefusedObjectIsReleased) {
    const int before = s_liveThings;
    // A class type whose creator makes plain Things: what it makes is not
    // of its own class type, so the parser refuses (and releases) it.
    static tbClassType* liar =
        new tbClassType("tcTestLiar", thingType(), tbFunctorR<tbBase*>(&createThing), true, false);
    // The name stays registered in the shared parser after this test, so the class type is static
    // and is not destroyed with the function.
    parser()->addConfigurableClass("Liar", liar);
    ASSERT_EQ(read("<config>\n<Liar name=\"x\"/>\n</config>"), TB_SUCCESS);
    EXPECT_TRUE(hasReport("test.xml:2:", "not 'tcTestLiar'")) << allReports();
    EXPECT_EQ(parser()->find("x"), nullptr);
    // An unchanged count shows that the object was made and then released: a refused object that
    // was kept would leave the count one higher.
    EXPECT_EQ(s_liveThings, before);
}

TEST_F(tcConfigParserTest, SingletonEntryNamesAndConfiguresTheOneObject) {
    tbBase* solo = createSolo();
    ASSERT_EQ(read("<config><Solo name=\"only\"><setCount>4</setCount></Solo></config>"), TB_SUCCESS);
    EXPECT_EQ(parser()->find("only"), solo);
    EXPECT_STREQ(solo->getName(), "only");
    EXPECT_EQ(static_cast<Thing*>(solo)->seen["setCount"], "4");
    // The parser took a reference of its own when it read the entry. Clearing drops that one and
    // must leave the singleton's own holder alone.
    parser()->clear();
    EXPECT_EQ(solo->getRef(), 1);  // only its own holder left
}

// --- registration ----------------------------------------------------------------

Status onCountTwice(tbBase* object, tcArgValues* values) {
    // Records "twice 3" for 3, a text that onCount cannot produce, so the test can tell which of
    // the two callbacks ran.
    int v = 0;
    values->getInt("setCount", &v);
    record(object, "setCount", "setCount", format("twice %d", v));
    return tcConfigParser::PARSE_STATUS_OK;
}

TEST_F(tcConfigParserTest, RegisteringAgainReplacesTheBinding) {
    tcArgDefinitions defs;
    defs.add(1, "setCount");
    ASSERT_EQ(parser()->addConfigurableProp("Thing", "setCount", functor(onCountTwice), defs), TB_SUCCESS);
    // Registering the class again keeps its properties.
    ASSERT_EQ(parser()->addConfigurableClass("Thing", thingType()), TB_SUCCESS);
    ASSERT_EQ(read("<config><Thing name=\"a\"><setCount>3</setCount></Thing></config>"), TB_SUCCESS);
    EXPECT_EQ(thing("a")->seen["setCount"], "twice 3");
    // Registering the class again must not empty it, so a property that this test did not touch is
    // still there.
    EXPECT_TRUE(parser()->hasProp("Thing", "setRange"));
}

TEST_F(tcConfigParserTest, RegistrationRefusesIncompleteBindings) {
    tcArgDefinitions defs;
    defs.add(1, "n");
    tcConfigParser::PropertyFunctor none;
    // A class needs a name and a class type. Include and Module are elements of the file format,
    // so a class with one of those names could not be told apart from them.
    EXPECT_EQ(parser()->addConfigurableClass("", thingType()), TB_FAILURE);
    EXPECT_EQ(parser()->addConfigurableClass("Nothing", nullptr), TB_FAILURE);
    EXPECT_EQ(parser()->addConfigurableClass("Include", thingType()), TB_FAILURE);
    EXPECT_EQ(parser()->addConfigurableClass("Module", thingType()), TB_FAILURE);
    EXPECT_EQ(parser()->addConfigurableProp("NoSuchClass", "p", functor(onCount), defs), TB_FAILURE);
    EXPECT_EQ(parser()->addConfigurableProp("Thing", "p", none, defs), TB_FAILURE);
    EXPECT_EQ(parser()->addConfigurableProp("Thing", nullptr, functor(onCount), defs), TB_FAILURE);
    // The definitions still hold the integer argument n here, and a reference property needs a
    // reference argument. The calls after the reset test the reverse, a reference argument on a
    // plain property, and then a reference without a class.
    EXPECT_EQ(parser()->addReferenceProp("Thing", "p", functor(onTarget), defs, "tgNode"), TB_FAILURE);
    defs.reset();
    defs.add(10, "p");
    EXPECT_EQ(parser()->addConfigurableProp("Thing", "p", functor(onTarget), defs), TB_FAILURE);
    EXPECT_EQ(parser()->addReferenceProp("Thing", "p", functor(onTarget), defs, ""), TB_FAILURE);
    // All the refused calls used the name "p" on Thing or another class, so none of them may have
    // left a partial binding behind.
    EXPECT_FALSE(parser()->hasProp("Thing", "p"));
}

TEST_F(tcConfigParserTest, ReferencedClassMayBeAConfigurableClassName) {
    tcArgDefinitions defs;
    defs.add(10, "setTarget");
    // The limit is given here as a name used in files. It also narrows the property: a plain Thing
    // satisfied the earlier binding but is refused by this one.
    ASSERT_EQ(parser()->addReferenceProp("Thing", "setTarget", functor(onTarget), defs, "SpecialThing"), TB_SUCCESS);
    ASSERT_EQ(read("<config>\n<SpecialThing name=\"s\"/><Thing name=\"t\"/>\n<Thing name=\"a\">\n"
                   "<setTarget>s</setTarget>\n<setTarget>t</setTarget>\n</Thing>\n</config>"),
              TB_SUCCESS);
    EXPECT_TRUE(hasReport("test.xml:5:", "not a SpecialThing")) << allReports();
    // The callback runs for both elements: order holds two entries, while seen keeps only the
    // second, refused one, which is why it says "unread".
    EXPECT_EQ(thing("a")->order, (std::vector<std::string>{"setTarget", "setTarget"}));
    EXPECT_EQ(thing("a")->seen["setTarget"], "unread");
}

TEST_F(tcConfigParserTest, UnknownReferencedClassIsReportedAndNotRead) {
    tcArgDefinitions defs;
    defs.add(10, "setTarget");
    // Registration accepts a class name that nobody knows. It is looked up when a file uses the
    // property, so the fault shows up at the line of the reference.
    ASSERT_EQ(parser()->addReferenceProp("Thing", "setTarget", functor(onTarget), defs, "tcNoSuchType"), TB_SUCCESS);
    ASSERT_EQ(read("<config>\n<Thing name=\"a\"><setTarget>a</setTarget></Thing>\n</config>"), TB_SUCCESS);
    EXPECT_TRUE(hasReport("test.xml:2:", "'tcNoSuchType', which is not known")) << allReports();
    EXPECT_EQ(thing("a")->seen["setTarget"], "unread");
}

TEST_F(tcConfigParserTest, DestroyedClassTypeIsNotUsed) {
    tbClassType* shortLived = new tbClassType("tcTestShortLived", tbBase::getStaticClassType(),
                                              tbFunctorR<tbBase*>(&createThing), true, false);
    parser()->addConfigurableClass("ShortLived", shortLived);
    // The parser still has the class registered when its type is destroyed. The read must notice
    // this and report it instead of creating an object through the old pointer.
    delete shortLived;
    ASSERT_EQ(read("<config>\n<ShortLived name=\"x\"/>\n</config>"), TB_SUCCESS);
    EXPECT_TRUE(hasReport("test.xml:2:", "no live class type")) << allReports();
    EXPECT_EQ(parser()->find("x"), nullptr);
    // Taken out by hand, because the shared parser would otherwise keep an entry without a live
    // class type for the tests that follow.
    parser()->removeConfigurableClass("ShortLived");
    EXPECT_FALSE(parser()->isConfigurableClass("ShortLived"));
}

TEST_F(tcConfigParserTest, StubsParseErrorOutsideAReadHasNoPlace) {
    // With no read in progress there is no file or line to put in front, and a null class name
    // gives an empty text. The message therefore starts directly with the colon.
    tcConfigParser::stubsParseError(nullptr, "x");
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0].message, ": cannot read the argument 'x'");
    EXPECT_EQ(m_reports[0].level, 5);
}

// --- files and includes -----------------------------------------------------------

class tcConfigParserFileTest : public tcConfigParserTest {
protected:
    void SetUp() override {
        tcConfigParserTest::SetUp();
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tcConfigParserTest.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    // Files go first, then the folders from last to first, then the directory itself, since rmdir
    // removes only empty directories.
    void TearDown() override {
        for (const std::string& f : m_files) std::remove(f.c_str());
        for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) ::rmdir(it->c_str());
        ::rmdir(m_dir.c_str());
        tcConfigParserTest::TearDown();
    }
    // Makes at most one folder: for "parts/more.xml" that is "parts", while a deeper path would
    // lack its inner folders. Returns the full path, which is also the form in which reports name
    // the file.
    std::string write(const std::string& relative, const std::string& text) {
        std::string path = m_dir + "/" + relative;
        auto slash = relative.find('/');
        if (slash != std::string::npos) {
            std::string folder = m_dir + "/" + relative.substr(0, slash);
            // mkdir returns 0 only when it made the folder. A second file in the same folder
            // therefore does not add it to the list again.
            if (::mkdir(folder.c_str(), 0700) == 0) m_folders.push_back(folder);
        }
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the path is returned. Binary mode keeps line ends as written.
        std::ofstream(path, std::ios::binary) << text;
        m_files.push_back(path);
        return path;
    }

    std::string m_dir;
    std::vector<std::string> m_files;
    std::vector<std::string> m_folders;
};

TEST_F(tcConfigParserFileTest, ReadsAFileAndReportsItsName) {
    std::string path = write("main.xml", "<config>\n<Thing name=\"a\">\n<setCount>x</setCount>\n</Thing>\n</config>");
    ASSERT_EQ(parser()->readFile(path.c_str()), TB_SUCCESS);
    EXPECT_TRUE(hasReport(path + ":3:", "'setCount': 'x' is not a valid integer")) << allReports();
    EXPECT_TRUE(hasReport(path + ":3:", "tcTestThing: cannot read the argument 'setCount'")) << allReports();
    // One bad value gives two errors: the parser's own, that the text is not an integer, and the
    // callback's, that it could not read the argument.
    EXPECT_EQ(parser()->getErrorCount(), 2);
}

TEST_F(tcConfigParserFileTest, IncludeIsRelativeToTheIncludingFileAndSharesNames) {
    // "more.xml" must be looked for beside this file, in parts, and not beside main.xml. The
    // target main_thing is defined in the including file and points back at "lamp", so names are
    // shared in both directions.
    write("parts/lamps.xml",
          "<config>\n<Thing name=\"lamp\"><setTarget>main_thing</setTarget></Thing>\n"
          "<Include file=\"more.xml\"/>\n</config>");
    write("parts/more.xml", "<config>\n<Thing name=\"more\">\n<setCount>oops</setCount>\n</Thing>\n</config>");
    std::string main = write("main.xml",
                             "<config>\n<Thing name=\"main_thing\"><setTarget>lamp</setTarget></Thing>\n"
                             "<Include file=\"parts/lamps.xml\"/>\n</config>");
    // Run from elsewhere: includes must not depend on the current folder.
    ASSERT_EQ(parser()->readFile(main.c_str()), TB_SUCCESS) << allReports();
    ASSERT_NE(thing("lamp"), nullptr);
    EXPECT_EQ(thing("lamp")->seen["setTarget"], "main_thing");
    EXPECT_EQ(thing("main_thing")->seen["setTarget"], "lamp");
    EXPECT_TRUE(hasReport(m_dir + "/parts/more.xml:3:")) << allReports();
}

TEST_F(tcConfigParserFileTest, IncludeCycleIsReportedAndStops) {
    write("a.xml", "<config>\n<Thing name=\"a\"/>\n<Include file=\"b.xml\"/>\n</config>");
    // Spelled "./a.xml" so that the cycle has to be recognised by the file it leads to and not by
    // the text of the path.
    write("b.xml", "<config>\n<Thing name=\"b\"/>\n\n<Include file=\"./a.xml\"/>\n</config>");
    ASSERT_EQ(parser()->readFile((m_dir + "/a.xml").c_str()), TB_SUCCESS);
    EXPECT_TRUE(hasReport(m_dir + "/b.xml:4:", "includes itself")) << allReports();
    EXPECT_NE(thing("a"), nullptr);
    EXPECT_NE(thing("b"), nullptr);
    // A single error shows that a.xml was not read a second time, since that would also have
    // reported the name "a" as already used.
    EXPECT_EQ(parser()->getErrorCount(), 1) << allReports();
}

TEST_F(tcConfigParserFileTest, IncludesThatMultiplyAreCut) {
    // Each level includes the next one four times: 4^10 files if nothing
    // stopped it. The same names come back, so most entries are duplicates.
    for (int level = 0; level < 10; ++level) {
        // With 4 includes on each of 10 levels the last level alone would be read 4^10 = 1048576
        // times. No file includes itself, even indirectly, so the check for cycles does not help
        // and the limit on the number of files has to stop it.
        std::string body = "<config>\n";
        for (int i = 0; i < 4; ++i) body += "<Include file=\"l" + std::to_string(level + 1) + ".xml\"/>\n";
        write("l" + std::to_string(level) + ".xml", body + "</config>");
    }
    write("l10.xml", "<config><Thing name=\"leaf\"/></config>");
    EXPECT_EQ(parser()->readFile((m_dir + "/l0.xml").c_str()), TB_FAILURE);
    EXPECT_TRUE(hasReport("more than 1024 files")) << m_reports.size() << " reports";
    // Passing the limit fails the read, but entries that were read before that are kept.
    EXPECT_NE(parser()->find("leaf"), nullptr);
}

TEST_F(tcConfigParserFileTest, DeepIncludeChainIsCut) {
    // d0.xml starts the chain and d16.xml lies 16 includes below it, so its own include is the
    // first one refused. d20.xml is named by the last file but never written; the read stops long
    // before it.
    for (int level = 0; level < 20; ++level)
        write("d" + std::to_string(level) + ".xml",
              "<config><Include file=\"d" + std::to_string(level + 1) + ".xml\"/></config>");
    EXPECT_EQ(parser()->readFile((m_dir + "/d0.xml").c_str()), TB_FAILURE);
    EXPECT_TRUE(hasReport(m_dir + "/d16.xml:1:", "nested deeper than 16")) << allReports();
}

TEST_F(tcConfigParserFileTest, BrokenIncludeFailsTheReadButKeepsTheRest) {
    write("broken.xml", "<config><Thing name=\"x\">");
    std::string main = write("main.xml", "<config>\n<Include file=\"broken.xml\"/>\n<Thing name=\"kept\"/>\n</config>");
    // The status covers the included file too, so the broken one fails the whole read. Its own
    // entry "x" is not made, while "kept", which follows the include, is.
    EXPECT_EQ(parser()->readFile(main.c_str()), TB_FAILURE);
    EXPECT_TRUE(hasReport(m_dir + "/broken.xml:1:", "malformed XML")) << allReports();
    EXPECT_NE(parser()->find("kept"), nullptr);
    EXPECT_EQ(parser()->find("x"), nullptr);
}

TEST_F(tcConfigParserFileTest, IncludesCanBeDisabled) {
    write("other.xml", "<config><Thing name=\"other\"/></config>");
    std::string main = write("main.xml", "<config>\n<Include file=\"other.xml\"/>\n</config>");
    parser()->setIncludeEnable(false);
    // A disabled include is reported and skipped, but it does not fail the read.
    EXPECT_EQ(parser()->readFile(main.c_str()), TB_SUCCESS);
    EXPECT_TRUE(hasReport(main + ":2:", "disabled")) << allReports();
    EXPECT_EQ(parser()->find("other"), nullptr);
}

TEST_F(tcConfigParserFileTest, ReadStringResolvesIncludesFromItsName) {
    write("other.xml", "<config><Thing name=\"other\"/></config>");
    // No file of this name is written. Its folder part alone tells where "other.xml" is to be
    // looked for.
    std::string name = m_dir + "/virtual.xml";
    ASSERT_EQ(parser()->readString("<config><Include file=\"other.xml\"/></config>", name.c_str()), TB_SUCCESS)
        << allReports();
    EXPECT_NE(parser()->find("other"), nullptr);
}

// --- modules -----------------------------------------------------------------------

TEST_F(tcConfigParserTest, ModuleElementLoadsABuiltInModule) {
    // No search path is set here, because the module is built in and is found by its name.
    ASSERT_EQ(read("<config><Module name=\"tacoordsys\"/></config>"), TB_SUCCESS);
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    EXPECT_NE(taModule::find("tacoordsys"), nullptr);
    // Releases the module again, since modules belong to the process and would still be loaded in
    // later tests.
    taModule::releaseAll();
}

TEST_F(tcConfigParserTest, ModuleElementLoadsAndInitializesALibraryModule) {
    taModule::setModuleSearchPath({TALIGHTLOBE_TEST_MODULE_DIR});
    // Checks the starting point: if an earlier test had left the module loaded, the read below
    // would prove nothing.
    ASSERT_EQ(taModule::find("talightlobe"), nullptr);
    ASSERT_EQ(read("<config>\n<Module name=\"talightlobe\"/>\n</config>"), TB_SUCCESS);
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    ASSERT_NE(taModule::find("talightlobe"), nullptr);
    // Initialised by the element: its classes exist for the rest of the file.
    EXPECT_NE(tbClassType::find("taLightLobe"), nullptr);
    // Naming it again loads nothing more.
    const std::size_t modules = taModule::getNumModules();
    ASSERT_EQ(read("<config><Module name=\"talightlobe\"/></config>"), TB_SUCCESS);
    EXPECT_EQ(taModule::getNumModules(), modules);
    // The element also initialised the module, so it is shut down first and released afterwards.
    taModule::shutdownAll();
    taModule::releaseAll();
}

// --- properties applied to objects outside any file ------------------------

// An object made in code (or a singleton) is set as an entry of a file sets
// it, by the class's own binding or its parent's, without joining the
// parser's instances; reports name the caller's origin instead of a line.
TEST_F(tcConfigParserTest, ApplyPropertySetsAnObjectMadeInCode) {
    tbRefPtr<Thing> made = new Thing;
    tbRefPtr<SpecialThing> special = new SpecialThing;
    // The space around -2 is there on purpose: it must be trimmed as it is in a file, and the
    // callback records "-2".
    const tcConfigParser::PropertyArgument position[] = {{"x", "1.5"}, {"y", " -2 "}, {"z", "0"}};
    EXPECT_EQ(parser()->applyProperty(made.get(), "Thing", "setPosition", position, 3, "options"), TB_SUCCESS);
    EXPECT_EQ(parser()->applyProperty(made.get(), "Thing", "setCount", "42", "options"), TB_SUCCESS);
    // SpecialThing has no properties of its own: Thing's serve it.
    EXPECT_EQ(parser()->applyProperty(special.get(), "SpecialThing", "setEnable", "on", "options"), TB_SUCCESS);
    EXPECT_EQ(made->seen["setPosition.x"], "1.5");
    EXPECT_EQ(made->seen["setPosition.y"], "-2");
    EXPECT_EQ(made->seen["setPosition.z"], "0");
    EXPECT_EQ(made->seen["setCount"], "42");
    EXPECT_EQ(special->seen["setEnable"], "true");
    // No report and no instance: the objects were set in place and stay with their own holders, so
    // TearDown's clear() does not touch them.
    EXPECT_TRUE(m_reports.empty()) << allReports();
    EXPECT_EQ(parser()->getNumInstances(), 0u);
}

struct ApplyFaultCase {
    const char* label;
    const char* className;
    const char* property;
    const char* argumentName;  // null: the property's only argument
    const char* text;
    bool other;          // applied to an object of another class
    bool called;         // whether the callback ran
    const char* report;  // what the first report says, after "options: "
    int reports;         // how many there are: a callback reports what it could not read
};

void PrintTo(const ApplyFaultCase& c, std::ostream* os) { *os << c.label; }

class tcConfigParserApplyFaultTest : public tcConfigParserTest, public ::testing::WithParamInterface<ApplyFaultCase> {};

// Each fault fails the call with its reports, each counted; an argument that
// cannot be read still reaches the callback as unread, which reports it too,
// as in a file.
TEST_P(tcConfigParserApplyFaultTest, FailsWithReportsNamingTheOrigin) {
    const ApplyFaultCase& c = GetParam();
    tbRefPtr<Thing> thing = new Thing;
    tbRefPtr<Other> other = new Other;
    // Other and Thing have only tbBase in common, so one side is cast to give the conditional
    // expression a type.
    tbBase* object = c.other ? static_cast<tbBase*>(other.get()) : thing.get();
    const tcConfigParser::PropertyArgument argument{c.argumentName, c.text};
    // An empty read sets the error count back to zero. applyProperty adds to the running count, so
    // without this the comparison below could include errors of an earlier test.
    ASSERT_EQ(read("<config/>"), TB_SUCCESS);
    EXPECT_EQ(parser()->applyProperty(object, c.className, c.property, &argument, 1, "options"), TB_FAILURE);
    ASSERT_EQ(m_reports.size(), std::size_t(c.reports)) << allReports();
    for (const Report& r : m_reports) {
        EXPECT_EQ(r.level, tbNotify::LEVEL_WARNING);
        // The 9 characters of "options: " must open each report, including those that the callback
        // makes through stubsParseError.
        EXPECT_EQ(r.message.compare(0, 9, "options: "), 0) << r.message;
    }
    EXPECT_EQ(m_reports[0].message, std::string("options: ") + c.report);
    EXPECT_EQ(parser()->getErrorCount(), c.reports);
    // Judged by what was recorded on the Thing. onFailing records nothing, so the FailingCallback
    // row has false here although its callback is what fails the call.
    EXPECT_EQ(!thing->order.empty(), c.called);
}

// The counts add up the parser's reports and the callback's. "12abc" gives 2: the invalid integer
// and the unread argument. The unknown argument w gives 4: one for w itself, and one each for x, y
// and z, which were not given. The quotes are empty in two texts because the objects have no name.
const ApplyFaultCase kApplyFaults[] = {
    {"UnreadableValue", "Thing", "setCount", nullptr, "12abc", false, true,
     "'setCount': '12abc' is not a valid integer", 2},
    {"UnknownProperty", "Thing", "setColour", nullptr, "1", false, false,
     "unknown property 'setColour' of class 'Thing'", 1},
    {"UnknownClass", "Nothing", "setCount", nullptr, "1", false, false, "unknown class 'Nothing'", 1},
    {"ObjectOfAnotherClass", "Thing", "setCount", nullptr, "1", true, false,
     "'' is a tcTestOther, not a tcTestThing; 'setCount' is not applied", 1},
    {"UnknownArgument", "Thing", "setPosition", "w", "1", false, true, "unknown argument 'w' of 'setPosition'", 4},
    {"FailingCallback", "Thing", "setFailing", nullptr, "1", false, false, "'setFailing' of '' failed", 1},
};
INSTANTIATE_TEST_SUITE_P(Faults, tcConfigParserApplyFaultTest, ::testing::ValuesIn(kApplyFaults),
                         [](const ::testing::TestParamInfo<ApplyFaultCase>& info) { return info.param.label; });

TEST_F(tcConfigParserTest, ApplyPropertyRefusesANullObject) {
    // The report names the property, since there is no object it could name.
    EXPECT_EQ(parser()->applyProperty(nullptr, "Thing", "setCount", "1", "options"), TB_FAILURE);
    ASSERT_EQ(m_reports.size(), 1u) << allReports();
    EXPECT_EQ(m_reports[0].message, "options: no object given for 'setCount'");
}

// --- the registry as a reference reads it ------------------------------------

const tcConfigParser::ClassInfo* described(const std::vector<tcConfigParser::ClassInfo>& classes, const char* name,
                                           std::size_t* index = nullptr) {
    // Returns a pointer into the given vector, or null. The index is written only on success, so
    // callers set it to a known value first.
    for (std::size_t i = 0; i < classes.size(); ++i)
        if (classes[i].name == name) {
            if (index) *index = i;
            return &classes[i];
        }
    return nullptr;
}

std::vector<std::string> propertyNames(const tcConfigParser::ClassInfo& c) {
    std::vector<std::string> names;
    for (const auto& p : c.properties) names.push_back(p.name);
    return names;
}

// Classes and their own properties come in registration order; a class bound
// to a derived class type lists the properties an entry of it finds through
// its parent's binding, named with that class, and one of its own first.
TEST_F(tcConfigParserTest, DescribeClassesListsWhatAnEntryOfEachClassMaySet) {
    // An assertion that fails leaves the function at once, so the cleanup sits in a destructor. It
    // is needed because registerThing() would not remove the setCount that this test binds to
    // SpecialThing; taking the class out does, and the next SetUp registers it anew.
    struct Restore {
        ~Restore() { tcConfigParser::getTheConfigParser()->removeConfigurableClass("SpecialThing"); }
    } restore;
    tcArgDefinitions own;
    own.add(tcVariant::TYPE_INT, "setCount");
    ASSERT_EQ(parser()->addConfigurableProp("SpecialThing", "setCount", functor(onCount), own), TB_SUCCESS);
    ASSERT_EQ(parser()->setClassDescription("SpecialThing", "a thing with more"), TB_SUCCESS);

    const auto classes = parser()->describeClasses();
    std::size_t thingAt = 0, specialAt = 0, otherAt = 0;
    const auto* thing = described(classes, "Thing", &thingAt);
    const auto* special = described(classes, "SpecialThing", &specialAt);
    const auto* other = described(classes, "Other", &otherAt);
    const auto* locked = described(classes, "Locked");
    // Stops the test here if a class is missing, because the pointers are used without a check
    // from here on.
    ASSERT_TRUE(thing && special && other && locked);
    EXPECT_LT(thingAt, specialAt);
    EXPECT_LT(specialAt, otherAt);
    // The host's own classes are registered when the parser is made.
    EXPECT_NE(described(classes, "Window"), nullptr);

    const std::vector<std::string> thingProps = propertyNames(*thing);
    // The order is that of registerThing(): the nine rows of its table, then setPosition,
    // setTarget and setAnything. That puts setPosition at index 9 and setTarget at index 10, which
    // are used below.
    const std::vector<std::string> registered = {"setCount",      "setEnable",   "setBrightness", "setRange",
                                                 "setFile",       "setMode",     "setMask",       "setFailing",
                                                 "setExhausting", "setPosition", "setTarget",     "setAnything"};
    ASSERT_GE(thingProps.size(), registered.size());
    EXPECT_EQ(std::vector<std::string>(thingProps.begin(), thingProps.begin() + registered.size()), registered);
    for (const auto& p : thing->properties) EXPECT_EQ(p.definedBy, "Thing");
    const auto& position = thing->properties[9];
    ASSERT_EQ(position.arguments.getNum(), 3u);
    EXPECT_STREQ(position.arguments.getName(2), "z");
    EXPECT_EQ(position.arguments.getType(2), tcVariant::TYPE_DOUBLE);
    EXPECT_EQ(thing->properties[10].referencedClass, "tcTestThing");

    // SpecialThing: its own setCount, then Thing's others, each once.
    EXPECT_EQ(special->description, "a thing with more");
    // The sizes are equal because SpecialThing's setCount hides Thing's: 1 of its own and 11 of
    // the 12 inherited ones make 12 again.
    ASSERT_EQ(special->properties.size(), thingProps.size());
    EXPECT_EQ(special->properties[0].name, "setCount");
    EXPECT_EQ(special->properties[0].definedBy, "SpecialThing");
    for (std::size_t i = 1; i < special->properties.size(); ++i) {
        EXPECT_NE(special->properties[i].name, "setCount");
        EXPECT_EQ(special->properties[i].definedBy, "Thing") << special->properties[i].name;
    }

    EXPECT_TRUE(thing->creatable);
    EXPECT_FALSE(locked->creatable);
    EXPECT_TRUE(other->hasFinish);
    EXPECT_FALSE(thing->hasFinish);
    EXPECT_TRUE(m_reports.empty()) << allReports();
}

// A description belongs to its binding: one registered again keeps its place
// in the list and loses the old binding's words.
TEST_F(tcConfigParserTest, ARegisteredAgainPropertyKeepsItsPlaceAndDropsItsDescription) {
    ASSERT_EQ(parser()->setPropDescription("Thing", "setEnable", "switches it"), TB_SUCCESS);
    EXPECT_EQ(parser()->setPropDescription("Thing", "setUnknown", "nothing"), TB_FAILURE);
    EXPECT_EQ(parser()->setPropDescription("Nowhere", "setEnable", "nothing"), TB_FAILURE);
    EXPECT_EQ(parser()->setClassDescription("Nowhere", "nothing"), TB_FAILURE);
    // The list is a snapshot returned by value, so it still shows the old description after the
    // property has been registered again, and the two states can be compared.
    auto before = parser()->describeClasses();
    const auto* thing = described(before, "Thing");
    ASSERT_TRUE(thing);
    ASSERT_EQ(thing->properties[1].name, "setEnable");
    EXPECT_EQ(thing->properties[1].description, "switches it");

    tcArgDefinitions defs;
    defs.add(tcVariant::TYPE_BOOL, "setEnable");
    ASSERT_EQ(parser()->addConfigurableProp("Thing", "setEnable", functor(onEnable), defs), TB_SUCCESS);
    auto after = parser()->describeClasses();
    // Pointed at the new list on purpose: the earlier pointer leads into "before" and would go on
    // showing the old words.
    thing = described(after, "Thing");
    ASSERT_TRUE(thing);
    EXPECT_EQ(propertyNames(*described(before, "Thing")), propertyNames(*thing));
    EXPECT_EQ(thing->properties[1].description, "");
}

}  // namespace
