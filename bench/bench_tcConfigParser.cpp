// Reading speed of the configuration parser: a file of many entries, each
// with a few properties and a reference to the entry before it.

#include <benchmark/benchmark.h>

#include <string>

#include "host/base/tbNotify.h"
#include "host/config/tcConfigParser.h"

namespace {

tbBase* createItem();

tbClassType* itemType() {
    static tbClassType* type =
        new tbClassType("tcBenchItem", tbBase::getStaticClassType(), tbFunctorR<tbBase*>(&createItem), true, false);
    return type;
}

class Item : public tbBase {
public:
    tbClassType* getClassType() const override { return itemType(); }
    double sum = 0.0;
};

tbBase* createItem() { return new Item; }

tcConfigParser::ParseStatus onPlace(tbBase* object, tcArgValues* values) {
    double x = 0.0, y = 0.0, z = 0.0;
    values->getDouble("x", &x);
    values->getDouble("y", &y);
    values->getDouble("z", &z);
    static_cast<Item*>(object)->sum += x + y + z;
    return tcConfigParser::PARSE_STATUS_OK;
}

tcConfigParser::ParseStatus onValue(tbBase* object, tcArgValues* values) {
    float v = 0.0f;
    values->getFloat("setValue", &v);
    static_cast<Item*>(object)->sum += v;
    return tcConfigParser::PARSE_STATUS_OK;
}

tcConfigParser::ParseStatus onLink(tbBase*, tcArgValues* values) {
    tbBase* other = nullptr;
    values->getBase("setLink", &other);
    return tcConfigParser::PARSE_STATUS_OK;
}

void registerItem() {
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    parser->addConfigurableClass("Item", itemType());
    tcArgDefinitions defs;
    defs.add(4, "x");
    defs.add(4, "y");
    defs.add(4, "z");
    parser->addConfigurableProp("Item", "setPlace", tcConfigParser::PropertyFunctor(onPlace), defs);
    defs.reset();
    defs.add(3, "setValue");
    parser->addConfigurableProp("Item", "setValue", tcConfigParser::PropertyFunctor(onValue), defs);
    defs.reset();
    defs.add(10, "setLink");
    parser->addReferenceProp("Item", "setLink", tcConfigParser::PropertyFunctor(onLink), defs, "tcBenchItem");
}

std::string makeConfig(int entries) {
    std::string text = "<config>\n";
    for (int i = 0; i < entries; ++i) {
        text += "<Item name=\"item" + std::to_string(i) + "\">\n";
        text += "  <setPlace x=\"" + std::to_string(i) + ".5\" y=\"-2.25\" z=\"1e2\"/>\n";
        text += "  <setValue>0.75</setValue>\n";
        text += "  <setLink>item" + std::to_string(i > 0 ? i - 1 : entries - 1) + "</setLink>\n";
        text += "</Item>\n";
    }
    return text + "</config>\n";
}

void BM_ReadString(benchmark::State& state) {
    tbNotify::setThreshold(tbNotify::LEVEL_FATAL);
    registerItem();
    const std::string text = makeConfig(static_cast<int>(state.range(0)));
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    for (auto _ : state) {
        int result = parser->readString(text.c_str(), "bench.xml");
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        parser->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadString)->Arg(100)->Arg(10000);

}  // namespace
