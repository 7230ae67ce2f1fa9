#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host/base/tbBase.h"
#include "host/base/tbFunctor.h"
#include "host/config/tcArgDefinitions.h"
#include "host/config/tcArgValues.h"

// The host's configuration parser: a process-wide singleton that knows the
// configurable classes (a file name for a class type), their properties, and
// reads XML configuration files that create named instances and set their
// properties.
//
//   <config>
//     <Module name="talightlobe"/>
//     <Include file="lamps.xml"/>
//     <LightLobe name="left_beam">
//       <addChild>left_lamp_model</addChild>
//       <setTranslate x="-0.7" y="2.1" z="0.8"/>
//       <setBrightness>1.5</setBrightness>
//     </LightLobe>
//   </config>
//
// A read first creates every instance of the file and of the files it
// includes, in file order, then applies every property in file order, so a
// reference may name an instance declared further down. Faults of the input
// are reported through tbNotify (level 5) as "file:line: what", counted in
// getErrorCount(), and never stop the rest of the file.
//
// Registration and reading take the parser's lock; property callbacks run
// with it held on the reading thread and may register classes and
// properties. The application reads its files on the application thread.
class tcConfigParser : public tbBase {
public:
    enum ParseStatus { PARSE_STATUS_OK = 1, PARSE_STATUS_ERROR = -32767 };
    // Callback of a property: the configured object and the read arguments.
    using PropertyFunctor = tbFunctorR2<ParseStatus, tbBase*, tcArgValues*>;

    // The parser. It is made on first use and lives until the process ends;
    // clear() releases the instances it made.
    static tcConfigParser* getTheConfigParser();

    static tbClassType* getStaticClassType();
    tbClassType* getClassType() const override;

    // Makes className usable as an element name, creating instances through
    // classType->create(). Registering a name again replaces its class type
    // and keeps the properties registered so far. Returns 1, or -32767 for a
    // null or empty name, a word of the format ("config", "Module",
    // "Include") or a null class type.
    int addConfigurableClass(const char* className, tbClassType* classType);
    // Forgets a configurable class and its properties; 1, or -32767 when unknown.
    int removeConfigurableClass(const char* className);
    // Whether className is registered.
    bool isConfigurableClass(const char* className) const;
    // The class type registered for className, or null.
    tbClassType* getConfigurableClassType(const char* className) const;

    // Adds a property to a registered class. The definitions and the functor
    // are copied. Registering a property name again replaces the old
    // binding. Returns 1, or -32767 when the class is unknown, a name is
    // empty, the functor is empty, or a definition is a reference (those use
    // addReferenceProp).
    int addConfigurableProp(const char* className, const char* propName, const PropertyFunctor& functor,
                            const tcArgDefinitions& definitions);
    // Adds a property whose one argument (type 10) names another object,
    // which must be of referencedClassName: a class type name ("tgNode") or
    // a configurable class name ("LightLobe"), looked up when a file is read.
    // Same results as addConfigurableProp; also -32767 when the definitions
    // are not exactly one reference or referencedClassName is empty.
    int addReferenceProp(const char* className, const char* propName, const PropertyFunctor& functor,
                         const tcArgDefinitions& definitions, const char* referencedClassName);
    // Whether className has propName itself (not through a parent class).
    bool hasProp(const char* className, const char* propName) const;
    // Sets the callback run once for every entry of className after all of
    // its properties were applied (also when it has none), with an empty
    // argument list; stubsParseError then names the entry's line. For
    // objects that are built from all their properties at once. An empty
    // functor removes it. Like properties, it serves classes bound to class
    // types derived from className's that have none of their own. Returns 1,
    // or -32767 when the class is unknown.
    int setFinishFunctor(const char* className, const PropertyFunctor& functor);

    // One line saying what a class or a property is for, shown by the class
    // reference (lobeview --list-classes) and the schema (--schema). The
    // text is copied; null or "" removes it. A property's description goes
    // when its binding is replaced. Returns 1, or -32767 when the class or
    // its own property is unknown.
    int setClassDescription(const char* className, const char* description);
    int setPropDescription(const char* className, const char* propName, const char* description);

    // A property as an entry of a class may set it.
    struct PropertyInfo {
        std::string name;
        std::string description;      // "" when none was given
        std::string referencedClass;  // what a reference names; "" for other properties
        // The configurable class whose binding it is: the class itself, or
        // one bound to a parent of its class type.
        std::string definedBy;
        tcArgDefinitions arguments;
    };
    // A configurable class as files may name it.
    struct ClassInfo {
        std::string name;
        std::string description;
        std::string classTypeName;
        // Whether an entry can make an instance (false for a class type
        // that is gone or makes none).
        bool creatable = false;
        // Whether a callback runs at the end of each entry (setFinishFunctor).
        bool hasFinish = false;
        // Its own properties in registration order, then those it takes
        // from the classes bound to its class type's parents (nearest
        // first), as a file's entry finds them.
        std::vector<PropertyInfo> properties;
    };
    // A copy of the registry: every configurable class in registration
    // order. For tools and references; it copies every definition, so it is
    // not for a frame.
    std::vector<ClassInfo> describeClasses() const;

    // Reads a configuration file. Returns 1 when every file of the read (the
    // file and what it includes) could be read, also when some entries were
    // reported; -32767 when a file is missing, unreadable, malformed XML or
    // not a <config> document, or the includes go too deep or too wide
    // (a broken top-level file applies nothing).
    int readFile(const char* path);
    // Reads a configuration from text; name stands for the file in messages
    // and its folder is where relative includes are looked up.
    int readString(const char* text, const char* name);

    // One argument of applyProperty: its name (null for a property's only
    // argument) and its value as a file would write it.
    struct PropertyArgument {
        const char* name;
        const char* text;
    };
    // Applies a property of className to an object that exists already (one
    // made in code, a singleton) as an entry of a file would: the property
    // is looked up as for an entry (the class's own, else a parent's), each
    // argument is read from its text, and the callback runs with the
    // parser's lock held. where names the origin in messages, in place of a
    // file and line, and stands for the file of relative file names. Faults
    // are reported and counted in getErrorCount() (added to the count of the
    // last read). Returns 1 when the callback ran and succeeded and nothing
    // was reported; -32767 for a null object, an unknown class or property,
    // an object that is not of the class's class type (the callback does
    // not run), an argument that could not be read, or a callback that
    // failed or reported.
    int applyProperty(tbBase* object, const char* className, const char* propName, const PropertyArgument* arguments,
                      std::size_t count, const char* where);
    // The same for a property of one argument.
    int applyProperty(tbBase* object, const char* className, const char* propName, const char* text, const char* where);
    // Number of faults reported during the last read (including the reports
    // that callbacks made through stubsParseError).
    int getErrorCount() const;

    // Allows or refuses <Include> elements (allowed by default).
    void setIncludeEnable(bool enable);
    bool getIncludeEnable() const;

    // The instance the parser made under that name, or null. The parser
    // keeps one reference on each until clear().
    tbBase* find(const char* name) const;
    std::size_t getNumInstances() const;
    // Instances in creation order; null past the end.
    tbBase* getInstance(std::size_t index) const;
    // Where the instance at index was declared: the file as messages name it
    // (valid until clear()) and the line of its element; null and 0 past the
    // end. For an application's own checks of what a file built.
    const char* getInstanceFileName(std::size_t index) const;
    int getInstanceLine(std::size_t index) const;
    // Releases every instance the parser made (call before the modules whose
    // classes they are shut down).
    void clear();

    // Reports an argument a callback could not read, with the file and line
    // of the property being applied (level 5; for applyProperty, its where
    // alone). Either text may be null.
    static void stubsParseError(const char* classTypeName, const char* argumentName);
    // Reports an argument a callback read but cannot use because it lies
    // outside range (a text such as "1 to 4096"), at the file and line of the
    // property being applied (level 5, counted like stubsParseError).
    static void stubsParseOutOfRange(const char* classTypeName, const char* argumentName, const char* range);
    // The file (as named in messages) of the property a callback on this
    // thread is applying, or null outside callbacks. Callbacks resolve
    // relative file names against its folder.
    static const char* getCurrentFileName();
    // The line of the property a callback on this thread is applying, or 0
    // outside callbacks (for a callback's own warnings).
    static int getCurrentLine();
    // A file name as a callback opens it: a relative name is taken from the
    // folder of getCurrentFileName(), as includes are; an absolute name, or
    // any name outside callbacks, is returned as given. Null gives "".
    static std::string resolveFileName(const char* file);

private:
    tcConfigParser();
    ~tcConfigParser() override;

    struct Impl;
    class Reader;
    std::unique_ptr<Impl> m_impl;
};
