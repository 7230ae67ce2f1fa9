#pragma once

// A test fixture that loads the light-lobe module in this process, so that
// its configuration bindings are registered, and reads configurations from
// text through the host's parser.

#include <gtest/gtest.h>

#include <string>

#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/base/tbStatus.h"
#include "host/config/tcConfigParser.h"
#include "module/taLightLobeModule.h"
#include "support/NotifyCapture.h"

class ModuleConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_module = talightlobeInitialize();
        ASSERT_NE(m_module.get(), nullptr);
        char* noArguments[] = {nullptr};
        ASSERT_EQ(m_module->initialize(0, noArguments), TB_SUCCESS);
        m_capture.clear();
    }
    void TearDown() override {
        // The parser's instances go before the classes they belong to.
        parser()->clear();
        if (m_module) {
            m_module->unconfigure();
            m_module->shutdown();
            m_module.reset();
        }
        taIsectorServiceAsynchronous::shutdownDefault();
    }

    static tcConfigParser* parser() { return tcConfigParser::getTheConfigParser(); }

    // Reads body inside a <config> element, as the file "test.xml"; the first
    // line of body is line 2 of the file.
    int read(const std::string& body) {
        const std::string text = "<config>\n" + body + "\n</config>\n";
        return parser()->readString(text.c_str(), "test.xml");
    }

    // Every message shown so far, one a line, for failure output.
    std::string allReports() const {
        std::string all;
        for (const auto& m : m_capture.messages())
            all += "[" + std::to_string(m.level) + "] " + m.className + ": " + m.text + "\n";
        return all;
    }

    // The number of reports that a callback made for an argument it could not read.
    int stubReports(const std::string& classTypeName, const std::string& argument) const {
        return m_capture.countContaining(classTypeName + ": cannot read the argument '" + argument + "'", 5);
    }
    int allStubReports() const { return m_capture.countContaining(": cannot read the argument '", 5); }

    NotifyCapture m_capture{0};
    tbRefPtr<taLightLobeModule> m_module;
};
