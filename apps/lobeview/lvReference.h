#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/config/tcConfigParser.h"

namespace lobeview {

// What a configuration may name, from the configuration parser's registry:
// the classes the module registered and the host's own, each in
// registration order (the module's first, as the reference shows them).
struct ClassReference {
    std::string moduleName;
    std::vector<tcConfigParser::ClassInfo> moduleClasses;
    std::vector<tcConfigParser::ClassInfo> hostClasses;
};

// Splits the registry as it stands after the module was loaded (all) into
// the classes that were there before it (hostNames: the host's) and the
// module's.
ClassReference makeClassReference(const std::string& moduleName, const std::vector<std::string>& hostNames,
                                  const std::vector<tcConfigParser::ClassInfo>& all);

// --list-classes: every class with its properties, their arguments (type,
// range, keywords, whether one may be left out) and what each is for, as
// text.
void printClassList(std::FILE* out, const ClassReference& reference);
// --list-classes=markdown: the same as the README's tables.
void printClassMarkdown(std::FILE* out, const ClassReference& reference);
// --schema: an XML Schema of configuration files as the parser reads them.
void printSchema(std::FILE* out, const ClassReference& reference);

}  // namespace lobeview
