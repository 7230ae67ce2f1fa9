#include "apps/lobeview/lvReference.h"

#include <algorithm>
#include <map>

#include "host/base/tguVersion.h"
#include "host/config/tcArgRange.h"
#include "host/config/tcVariant.h"

namespace lobeview {
namespace {

using ClassInfo = tcConfigParser::ClassInfo;
using PropertyInfo = tcConfigParser::PropertyInfo;

// How a text names code: as it is, or in Markdown's backquotes.
using Code = std::string (*)(const std::string&);
std::string plain(const std::string& text) { return text; }
std::string quoted(const std::string& text) { return "`" + text + "`"; }

// What one argument takes, in words: whether it may be left out, its type,
// its keywords or range ("integer, 1 to 8192", "optional whole number, 0 to
// 255").
std::string argumentWords(const PropertyInfo& property, std::size_t index, Code code) {
    const tcArgDefinitions& args = property.arguments;
    const tcArgRange range = args.getRange(index);
    std::string words;
    switch (args.getType(index)) {
        case tcVariant::TYPE_INT:
            words = "integer";
            break;
        case tcVariant::TYPE_BOOL:
            words = "boolean";
            break;
        case tcVariant::TYPE_FLOAT:
            words = "float";
            break;
        case tcVariant::TYPE_DOUBLE:
            words = "double";
            break;
        case tcVariant::TYPE_STRING:
            words = range.isSet() ? "whole number" : "text";
            break;
        case tcVariant::TYPE_BITMASK:
            words = "bit mask";
            break;
        case tcVariant::TYPE_REFERENCE:
            words = "name of a " + code(property.referencedClass);
            break;
        case tcVariant::TYPE_KEYWORD: {
            const std::size_t count = args.getNumKeywords(index);
            if (count == 0) {
                words = "keyword";
                break;
            }
            words = "one of ";
            for (std::size_t k = 0; k < count; ++k) words += (k ? ", " : "") + code(args.getKeyword(index, k));
            // The binding table's look-up takes the last word for any other.
            words += " (any other word: " + code(args.getKeyword(index, count - 1)) + ", with a warning)";
            break;
        }
        default:
            words = tcVariant::getTypeName(args.getType(index));
            break;
    }
    if (range.isSet() && args.getType(index) != tcVariant::TYPE_KEYWORD) words += ", " + range.describe();
    return args.isOptional(index) ? "optional " + words : words;
}

bool isModuleClass(const ClassReference& reference, const ClassInfo& c) {
    for (const ClassInfo& m : reference.moduleClasses)
        if (m.name == c.name) return true;
    return false;
}

std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    return text;
}

// --- text ---------------------------------------------------------------------

void printClassText(std::FILE* out, const ClassReference& reference, const ClassInfo& c) {
    std::fprintf(out, "\n%s (%s; class type %s)%s\n", c.name.c_str(),
                 isModuleClass(reference, c) ? ("module " + reference.moduleName).c_str() : "host",
                 c.classTypeName.c_str(), c.creatable ? "" : " -- not creatable from a file");
    if (!c.description.empty()) std::fprintf(out, "  %s\n", c.description.c_str());
    for (const PropertyInfo& p : c.properties) {
        const tcArgDefinitions& args = p.arguments;
        std::string line = "  " + p.name;
        if (args.getNum() == 0) {
            line += " (no value)";
        } else if (args.getNum() == 1 && std::string(args.getName(0)) == p.name) {
            line += ": " + argumentWords(p, 0, plain);
        } else {
            for (std::size_t i = 0; i < args.getNum(); ++i)
                line += std::string(" ") + args.getName(i) + "=\"" + argumentWords(p, i, plain) + "\"";
        }
        std::fprintf(out, "%s\n", line.c_str());
        if (!p.description.empty()) std::fprintf(out, "      %s\n", p.description.c_str());
        if (p.definedBy != c.name) std::fprintf(out, "      (the binding of %s)\n", p.definedBy.c_str());
    }
}

// --- Markdown -----------------------------------------------------------------

std::string cell(std::string text) {
    for (std::size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2)) text.insert(at, "\\");
    return text;
}

// The arguments cell: one value's words alone, named ones grouped where
// neighbours take the same ("`x`, `y`, `z`: double").
std::string argumentsCell(const PropertyInfo& p) {
    const tcArgDefinitions& args = p.arguments;
    if (args.getNum() == 0) return "none";
    if (args.getNum() == 1 && std::string(args.getName(0)) == p.name) return argumentWords(p, 0, quoted);
    std::string text;
    for (std::size_t i = 0; i < args.getNum();) {
        const std::string words = argumentWords(p, i, quoted);
        std::string names = quoted(args.getName(i));
        std::size_t next = i + 1;
        for (; next < args.getNum() && argumentWords(p, next, quoted) == words; ++next)
            names += ", " + quoted(args.getName(next));
        text += (text.empty() ? "" : "; ") + names + ": " + words;
        i = next;
    }
    return text;
}

void printClassTable(std::FILE* out, const ClassInfo& c) {
    std::fprintf(out, "#### `%s`\n\n", c.name.c_str());
    std::string about = capitalised(c.description);
    if (!about.empty()) about += ". ";
    about += "Class type `" + c.classTypeName + "`" + (c.creatable ? "" : "; not creatable from a file") + ".";
    std::fprintf(out, "%s\n\n", about.c_str());
    std::fprintf(out, "| property | arguments | what it does |\n|---|---|---|\n");
    for (const PropertyInfo& p : c.properties) {
        std::string what = p.description;
        if (p.definedBy != c.name)
            what += (what.empty() ? "" : " ") + std::string("(the binding of `") + p.definedBy + "`)";
        std::fprintf(out, "| `%s` | %s | %s |\n", p.name.c_str(), cell(argumentsCell(p)).c_str(), cell(what).c_str());
    }
    std::fprintf(out, "\n");
}

// --- XML Schema ---------------------------------------------------------------

std::string xmlEscaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string documentation(const std::string& text, const std::string& indent) {
    if (text.empty()) return std::string();
    return indent + "<xs:annotation><xs:documentation>" + xmlEscaped(text) + "</xs:documentation></xs:annotation>\n";
}

// The value types of the format, as the parser reads text (tcVariant): each
// is the whole text with the white space around it trimmed.
const char* const kValueTypes = R"(  <!-- Values as the parser reads them; white space around a value is trimmed. -->
  <xs:simpleType name="value.empty">
    <xs:restriction base="xs:token"><xs:length value="0"/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="value.integer">
    <xs:annotation><xs:documentation>decimal, optional sign, within a 32-bit int</xs:documentation></xs:annotation>
    <xs:restriction base="xs:int"/>
  </xs:simpleType>
  <xs:simpleType name="value.booleanWords">
    <xs:restriction base="xs:token">
      <xs:enumeration value="true"/><xs:enumeration value="false"/>
      <xs:enumeration value="on"/><xs:enumeration value="off"/>
      <xs:enumeration value="1"/><xs:enumeration value="0"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="value.booleanAnyCase">
    <xs:restriction base="xs:token">
      <xs:pattern value="[Tt][Rr][Uu][Ee]|[Ff][Aa][Ll][Ss][Ee]|[Oo][Nn]|[Oo][Ff][Ff]"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="value.boolean">
    <xs:annotation><xs:documentation>true/false, on/off (any letter case) or 1/0</xs:documentation></xs:annotation>
    <xs:union memberTypes="value.booleanWords value.booleanAnyCase"/>
  </xs:simpleType>
  <xs:simpleType name="value.float">
    <xs:annotation><xs:documentation>decimal or exponent form, optional sign; no NaN or infinity</xs:documentation></xs:annotation>
    <xs:restriction base="xs:float">
      <xs:pattern value="[+\-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+\-]?[0-9]+)?"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="value.double">
    <xs:annotation><xs:documentation>decimal or exponent form, optional sign; no NaN or infinity</xs:documentation></xs:annotation>
    <xs:restriction base="xs:double">
      <xs:pattern value="[+\-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+\-]?[0-9]+)?"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="value.string">
    <xs:annotation><xs:documentation>any text that is not empty</xs:documentation></xs:annotation>
    <xs:restriction base="xs:token"><xs:minLength value="1"/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="value.keyword">
    <xs:restriction base="xs:token"><xs:minLength value="1"/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="value.name">
    <xs:annotation><xs:documentation>the name of an instance: of this configuration's files, or one the application made</xs:documentation></xs:annotation>
    <xs:restriction base="xs:token"><xs:minLength value="1"/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="value.bitMaskDecimal">
    <xs:restriction base="xs:unsignedLong"><xs:pattern value="[0-9]+"/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="value.bitMaskHex">
    <xs:restriction base="xs:token"><xs:pattern value="0[xX]0*[0-9a-fA-F]{1,16}"/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="value.bitMask">
    <xs:annotation><xs:documentation>decimal or 0x hexadecimal, no sign, at most 64 bits</xs:documentation></xs:annotation>
    <xs:union memberTypes="value.bitMaskDecimal value.bitMaskHex"/>
  </xs:simpleType>
  <xs:simpleType name="value.bitMask32Decimal">
    <xs:restriction base="xs:unsignedInt"><xs:pattern value="[0-9]+"/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="value.bitMask32Hex">
    <xs:restriction base="xs:token"><xs:pattern value="0[xX]0*[0-9a-fA-F]{1,8}"/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="value.bitMask32">
    <xs:annotation><xs:documentation>decimal or 0x hexadecimal, no sign, at most 32 bits</xs:documentation></xs:annotation>
    <xs:union memberTypes="value.bitMask32Decimal value.bitMask32Hex"/>
  </xs:simpleType>
  <xs:simpleType name="value.moduleName">
    <xs:annotation><xs:documentation>letters, digits and '_': the module lib&lt;name&gt;.so on the module search path</xs:documentation></xs:annotation>
    <xs:restriction base="xs:token"><xs:pattern value="[A-Za-z0-9_]+"/></xs:restriction>
  </xs:simpleType>
)";

// Writes the schema: the value types, a named type for every argument whose
// values are narrower than its type's, the <config> element with <Module>,
// <Include> and every class, and a type for each class.
class SchemaWriter {
public:
    explicit SchemaWriter(std::FILE* out) : m_out(out) {}

    void write(const ClassReference& reference) {
        std::vector<const ClassInfo*> classes;
        for (const ClassInfo& c : reference.moduleClasses) classes.push_back(&c);
        for (const ClassInfo& c : reference.hostClasses) classes.push_back(&c);
        // Entries of a class that makes no instance are faults: it is left out.
        classes.erase(std::remove_if(classes.begin(), classes.end(), [](const ClassInfo* c) { return !c->creatable; }),
                      classes.end());
        std::string classTypes;
        for (const ClassInfo* c : classes) classTypes += classType(*c);

        std::fprintf(m_out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        std::fprintf(m_out, "<!-- Generated by lobeview from the configuration parser's registry. -->\n");
        // Said as the schema's documentation: a comment may not hold "--".
        std::fprintf(m_out, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n");
        std::fprintf(
            m_out, "%s",
            documentation(
                "The configuration files of talightlobe " + std::string(tgu::getVersionString()) +
                    " (the host's classes and the module " + reference.moduleName +
                    "'s), as lobeview --schema gives them from the configuration parser's registry. A file names "
                    "it on its root element: <config xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                    "xsi:noNamespaceSchemaLocation=\"talightlobe.xsd\">. A file the parser reads without a fault "
                    "validates; a file that does not validate has a fault the parser reports, or an unknown keyword "
                    "it warns of. The parser also checks what a schema cannot: that a reference names an instance "
                    "of the right class, that a property of one value is given it, and the ranges that relate two "
                    "values.",
                "  ")
                .c_str());
        std::fprintf(m_out, "%s", kValueTypes);
        if (!m_argumentTypes.empty())
            std::fprintf(m_out, "  <!-- The values of arguments narrower than their type's. -->\n%s",
                         m_argumentTypes.c_str());

        std::fprintf(m_out, "  <xs:element name=\"config\">\n");
        std::fprintf(m_out, "%s",
                     documentation("A configuration: modules to load, files to include, and named "
                                   "instances of configurable classes, each with its properties, "
                                   "applied in file order once every instance of the read exists.",
                                   "    ")
                         .c_str());
        std::fprintf(m_out, "    <xs:complexType>\n      <xs:choice minOccurs=\"0\" maxOccurs=\"unbounded\">\n");
        std::fprintf(m_out,
                     "        <xs:element name=\"Module\">\n"
                     "          <xs:annotation><xs:documentation>loads a module by name and initialises it, so that "
                     "its classes can be named in the rest of the read</xs:documentation></xs:annotation>\n"
                     "          <xs:complexType><xs:simpleContent><xs:extension base=\"value.empty\">\n"
                     "            <xs:attribute name=\"name\" type=\"value.moduleName\" use=\"required\"/>\n"
                     "          </xs:extension></xs:simpleContent></xs:complexType>\n"
                     "        </xs:element>\n");
        std::fprintf(m_out,
                     "        <xs:element name=\"Include\">\n"
                     "          <xs:annotation><xs:documentation>reads another configuration file (a relative name "
                     "from this file's folder) as if it stood here</xs:documentation></xs:annotation>\n"
                     "          <xs:complexType><xs:simpleContent><xs:extension base=\"value.empty\">\n"
                     "            <xs:attribute name=\"file\" type=\"value.string\" use=\"required\"/>\n"
                     "          </xs:extension></xs:simpleContent></xs:complexType>\n"
                     "        </xs:element>\n");
        for (const ClassInfo* c : classes)
            std::fprintf(m_out, "        <xs:element name=\"%s\" type=\"class.%s\"/>\n", c->name.c_str(),
                         c->name.c_str());
        // The parser does not look at the root's attributes.
        std::fprintf(m_out,
                     "      </xs:choice>\n      <xs:anyAttribute processContents=\"skip\"/>\n    </xs:complexType>\n");
        // A name is taken once in a read; the schema sees one file of it.
        if (!classes.empty()) {
            std::string selector;
            for (const ClassInfo* c : classes) selector += (selector.empty() ? "" : "|") + c->name;
            std::fprintf(m_out,
                         "    <xs:unique name=\"instanceName\">\n      <xs:selector xpath=\"%s\"/>\n"
                         "      <xs:field xpath=\"@name\"/>\n    </xs:unique>\n",
                         selector.c_str());
        }
        std::fprintf(m_out, "  </xs:element>\n");
        std::fprintf(m_out, "%s</xs:schema>\n", classTypes.c_str());
    }

private:
    // The named type of one argument's values: its type's, or one made for
    // its range or keywords (shared by every argument that takes the same).
    std::string argumentType(const ClassInfo& c, const PropertyInfo& p, std::size_t index) {
        const tcArgDefinitions& args = p.arguments;
        const tcArgRange range = args.getRange(index);
        std::string base;
        switch (args.getType(index)) {
            case tcVariant::TYPE_INT:
                base = "value.integer";
                break;
            case tcVariant::TYPE_BOOL:
                return "value.boolean";
            case tcVariant::TYPE_FLOAT:
                base = "value.float";
                break;
            case tcVariant::TYPE_DOUBLE:
                base = "value.double";
                break;
            // A string whose callback reads a whole number in a range.
            case tcVariant::TYPE_STRING:
                base = range.isSet() ? "value.integer" : "value.string";
                break;
            case tcVariant::TYPE_REFERENCE:
                return "value.name";
            case tcVariant::TYPE_BITMASK:
                return range.getBits() > 0 && range.getBits() <= 32 ? "value.bitMask32" : "value.bitMask";
            case tcVariant::TYPE_KEYWORD: {
                if (args.getNumKeywords(index) == 0) return "value.keyword";
                std::string facets;
                for (std::size_t k = 0; k < args.getNumKeywords(index); ++k)
                    facets += "<xs:enumeration value=\"" + xmlEscaped(args.getKeyword(index, k)) + "\"/>";
                return derived(c, p, index, "xs:token", facets);
            }
            default:
                return "value.string";
        }
        if (!range.isSet()) return base;
        std::string facets;
        if (range.hasMinimum())
            facets += std::string("<xs:min") + (range.isMinimumIncluded() ? "Inclusive" : "Exclusive") + " value=\"" +
                      tcArgRange::formatNumber(range.getMinimum()) + "\"/>";
        if (range.hasMaximum())
            facets += std::string("<xs:max") + (range.isMaximumIncluded() ? "Inclusive" : "Exclusive") + " value=\"" +
                      tcArgRange::formatNumber(range.getMaximum()) + "\"/>";
        return derived(c, p, index, base, facets);
    }

    std::string derived(const ClassInfo& c, const PropertyInfo& p, std::size_t index, const std::string& base,
                        const std::string& facets) {
        const std::string key = base + facets;
        auto found = m_derived.find(key);
        if (found != m_derived.end()) return found->second;
        const std::string name = c.name + "." + p.name + "." + p.arguments.getName(index);
        m_derived[key] = name;
        m_argumentTypes += "  <xs:simpleType name=\"" + name + "\">\n    <xs:restriction base=\"" + base + "\">" +
                           facets + "</xs:restriction>\n  </xs:simpleType>\n";
        return name;
    }

    // A type that is the argument's or empty text: the value of a property of
    // one argument may be its text or an attribute.
    std::string orEmpty(const std::string& type) {
        const std::string name = type + ".orEmpty";
        if (m_derived.emplace("orEmpty:" + type, name).second)
            m_argumentTypes += "  <xs:simpleType name=\"" + name + "\"><xs:union memberTypes=\"" + type +
                               " value.empty\"/></xs:simpleType>\n";
        return name;
    }

    std::string property(const ClassInfo& c, const PropertyInfo& p) {
        const tcArgDefinitions& args = p.arguments;
        std::string text = "        <xs:element name=\"" + p.name + "\">\n";
        std::string about = p.description;
        if (args.getNum() == 1) about += (about.empty() ? "" : " -- ") + argumentWords(p, 0, plain);
        text += documentation(about, "          ");
        text += "          <xs:complexType><xs:simpleContent>";
        if (args.getNum() == 1) {
            // The text, or an attribute of the argument's name (not both).
            const std::string type = argumentType(c, p, 0);
            text += "<xs:extension base=\"" + orEmpty(type) + "\">\n";
            text += "            <xs:attribute name=\"" + std::string(args.getName(0)) + "\" type=\"" + type + "\"/>\n";
        } else {
            text += "<xs:extension base=\"value.empty\">\n";
            for (std::size_t i = 0; i < args.getNum(); ++i) {
                text += "            <xs:attribute name=\"" + std::string(args.getName(i)) + "\" type=\"" +
                        argumentType(c, p, i) + "\" use=\"" + (args.isOptional(i) ? "optional" : "required") + "\">";
                text += "<xs:annotation><xs:documentation>" + xmlEscaped(argumentWords(p, i, plain)) +
                        "</xs:documentation></xs:annotation></xs:attribute>\n";
            }
        }
        text += "          </xs:extension></xs:simpleContent></xs:complexType>\n        </xs:element>\n";
        return text;
    }

    std::string classType(const ClassInfo& c) {
        std::string text = "  <xs:complexType name=\"class." + c.name + "\">\n";
        text += documentation(c.description, "    ");
        text += "    <xs:choice minOccurs=\"0\" maxOccurs=\"unbounded\">\n";
        for (const PropertyInfo& p : c.properties) text += property(c, p);
        text += "    </xs:choice>\n";
        text += "    <xs:attribute name=\"name\" type=\"value.name\" use=\"required\"/>\n";
        text += "  </xs:complexType>\n";
        return text;
    }

    std::FILE* m_out;
    std::map<std::string, std::string> m_derived;
    std::string m_argumentTypes;
};

}  // namespace

ClassReference makeClassReference(const std::string& moduleName, const std::vector<std::string>& hostNames,
                                  const std::vector<tcConfigParser::ClassInfo>& all) {
    ClassReference reference;
    reference.moduleName = moduleName;
    for (const ClassInfo& c : all) {
        const bool host = std::find(hostNames.begin(), hostNames.end(), c.name) != hostNames.end();
        (host ? reference.hostClasses : reference.moduleClasses).push_back(c);
    }
    return reference;
}

void printClassList(std::FILE* out, const ClassReference& reference) {
    std::fprintf(out,
                 "The classes a configuration may name (talightlobe %s). Each entry is an element of the class\n"
                 "with a name attribute; its child elements are properties. A property of one value takes it as\n"
                 "its text (or as an attribute of the property's name), one of several values as attributes:\n"
                 "  <setBrightness>0.4</setBrightness>   <setSize x=\"640\" y=\"480\"/>\n"
                 "Booleans are true/false, on/off or 1/0; numbers decimal or exponent form; bit masks decimal or\n"
                 "0x hexadecimal; a name names another instance, which may be declared later. lobeview --schema\n"
                 "gives the same as an XML Schema.\n",
                 tgu::getVersionString());
    for (const ClassInfo& c : reference.moduleClasses) printClassText(out, reference, c);
    for (const ClassInfo& c : reference.hostClasses) printClassText(out, reference, c);
}

void printClassMarkdown(std::FILE* out, const ClassReference& reference) {
    std::fprintf(out, "### The module's classes\n\n");
    for (const ClassInfo& c : reference.moduleClasses) printClassTable(out, c);
    std::fprintf(out, "### The host's classes\n\n");
    for (std::size_t i = 0; i < reference.hostClasses.size(); ++i) printClassTable(out, reference.hostClasses[i]);
}

void printSchema(std::FILE* out, const ClassReference& reference) { SchemaWriter(out).write(reference); }

}  // namespace lobeview
