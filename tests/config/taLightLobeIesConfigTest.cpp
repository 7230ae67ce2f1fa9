// "setIesFile" in the "LightLobe" binding: files found beside the
// configuration that names them, and a file that cannot be used counted as a
// fault of the read with the configuration's and the photometric file's lines.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "ModuleConfigFixture.h"
#include "lobe/taLightLobe.h"
#include "support/IesFiles.h"
#include "support/PNGFiles.h"

namespace {

class LightLobeIesConfig : public ModuleConfigTest {
protected:
    // A type-C lamp in the test's folder.
    std::string writeLamp(const char* name) {
        iesfiles::Distribution d;
        d.vertical = {0, 45, 90};
        d.horizontal = {0};
        d.candela = [](double, double v) { return 1000.0 - 10.0 * v; };
        return iesfiles::writeText(name, iesfiles::text(d));
    }
    std::string writeConfig(const std::string& name, const std::string& body) {
        return iesfiles::writeText(name, "<config>\n" + body + "\n</config>\n");
    }
};

TEST_F(LightLobeIesConfig, ARelativeNameIsFoundBesideTheConfiguration) {
    const std::string lamp = writeLamp("lamp.ies");
    const std::string config =
        writeConfig("scene.xml", "<LightLobe name=\"beam\">\n  <setIesFile>lamp.ies</setIesFile>\n</LightLobe>");
    ASSERT_EQ(parser()->readFile(config.c_str()), TB_SUCCESS);
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    taLightLobe* lobe = taLightLobe::find("beam");
    ASSERT_NE(lobe, nullptr);
    EXPECT_EQ(std::string(lobe->getIesFile()), lamp);
    ASSERT_NE(lobe->getPhotometricData(), nullptr);
    EXPECT_EQ(lobe->getTexture()->getWidth(), 128);
}

// The examples name their lamps from an included part in another folder.
TEST_F(LightLobeIesConfig, AnIncludedFileFindsItsNamesBesideItself) {
    const std::string lamp = writeLamp("lamp.ies");
    ::mkdir((pngfiles::testFolder() + "/parts").c_str(), 0755);
    writeConfig("parts/lobes.xml",
                "<LightLobe name=\"beam\">\n  <setTextureSize>64</setTextureSize>\n"
                "  <setIesFile>../lamp.ies</setIesFile>\n</LightLobe>");
    const std::string config = writeConfig("scene.xml", "<Include file=\"parts/lobes.xml\"/>");
    ASSERT_EQ(parser()->readFile(config.c_str()), TB_SUCCESS);
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    taLightLobe* lobe = taLightLobe::find("beam");
    ASSERT_NE(lobe, nullptr);
    EXPECT_EQ(std::string(lobe->getIesFile()), pngfiles::testFolder() + "/parts/../lamp.ies");
    EXPECT_EQ(lobe->getTexture()->getWidth(), 64);
}

TEST_F(LightLobeIesConfig, AnAbsoluteNameIsTakenAsItIs) {
    const std::string lamp = writeLamp("lamp.ies");
    ASSERT_EQ(read("<LightLobe name=\"beam\">\n  <setIesFile>" + lamp + "</setIesFile>\n</LightLobe>"), TB_SUCCESS);
    EXPECT_EQ(parser()->getErrorCount(), 0) << allReports();
    ASSERT_NE(taLightLobe::find("beam"), nullptr);
    EXPECT_EQ(std::string(taLightLobe::find("beam")->getIesFile()), lamp);
}

TEST_F(LightLobeIesConfig, AFileThatCannotBeUsedIsAFaultOfTheRead) {
    const std::string bad = iesfiles::writeText("bad.ies", "IESNA:LM-63-2002\n[TEST] t\nTILT=INCLUDE\n");
    const std::string config = writeConfig("scene.xml",
                                           "<LightLobe name=\"beam\">\n"
                                           "  <setTextureSize>64</setTextureSize>\n"
                                           "  <setIesFile>bad.ies</setIesFile>\n"
                                           "</LightLobe>");
    EXPECT_EQ(parser()->readFile(config.c_str()), TB_SUCCESS);
    EXPECT_EQ(parser()->getErrorCount(), 1) << allReports();
    // The lobe names the photometric file's line, the parser the property's.
    EXPECT_EQ(m_capture.countContaining(bad + ":3: TILT=INCLUDE is not supported", 5), 1) << allReports();
    EXPECT_EQ(m_capture.countContaining(config + ":4: 'setIesFile' of 'beam' failed", 5), 1) << allReports();
    taLightLobe* lobe = taLightLobe::find("beam");
    ASSERT_NE(lobe, nullptr);
    EXPECT_STREQ(lobe->getIesFile(), "");
    // The generated texture is left as it was.
    ASSERT_NE(lobe->getTexture(), nullptr);
    EXPECT_EQ(lobe->getTexture()->getWidth(), 64);
}

TEST_F(LightLobeIesConfig, AMissingValueIsReportedAndChangesNothing) {
    ASSERT_EQ(read("<LightLobe name=\"beam\">\n  <setIesFile/>\n</LightLobe>"), TB_SUCCESS);
    EXPECT_EQ(stubReports("taLightLobe", "setIesFile"), 1) << allReports();
    EXPECT_EQ(parser()->getErrorCount(), 1) << allReports();
    ASSERT_NE(taLightLobe::find("beam"), nullptr);
    EXPECT_STREQ(taLightLobe::find("beam")->getIesFile(), "");
}

}  // namespace
