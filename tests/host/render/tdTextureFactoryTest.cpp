#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/base/tbAlloc.h"
#include "host/render/tdTexture.h"
#include "host/render/tdTextureFactory.h"
#include "support/ChildProcess.h"
#include "support/NotifyCapture.h"
#include "support/PNGFiles.h"

struct FactoryFaultCase {
    const char* name;
    pngfiles::Fault fault;
};

class tdTextureFactoryFaultTest : public ::testing::TestWithParam<FactoryFaultCase> {};

// Every bad file gives null and exactly one warning that names the file.
TEST_P(tdTextureFactoryFaultTest, BadFileGivesNullAndOneWarning) {
    const std::string path = pngfiles::makeBroken(pngfiles::testFolder(), GetParam().fault);
    tbRefPtr<tdTextureFactory> factory = new tdTextureFactory;
    NotifyCapture capture;
    tbRefPtr<tdTexture> texture = factory->read(path.c_str(), nullptr, true, nullptr, nullptr, 3);
    EXPECT_EQ(texture.get(), nullptr);
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].level, tbNotify::LEVEL_WARNING);
    EXPECT_NE(capture.messages()[0].text.find(path), std::string::npos) << capture.messages()[0].text;
}

const FactoryFaultCase FACTORY_FAULT_CASES[] = {
    {"Missing", pngfiles::FAULT_MISSING},     {"Empty", pngfiles::FAULT_EMPTY},
    {"TextFile", pngfiles::FAULT_NOT_PNG},    {"SignatureOnly", pngfiles::FAULT_SIGNATURE_ONLY},
    {"Truncated", pngfiles::FAULT_TRUNCATED}, {"CorruptData", pngfiles::FAULT_CORRUPT_DATA},
};
INSTANTIATE_TEST_SUITE_P(Faults, tdTextureFactoryFaultTest, ::testing::ValuesIn(FACTORY_FAULT_CASES),
                         [](const ::testing::TestParamInfo<FactoryFaultCase>& info) { return info.param.name; });

TEST(tdTextureFactoryTest, NullFileNameGivesNullAndWarning) {
    tbRefPtr<tdTextureFactory> factory = new tdTextureFactory;
    NotifyCapture capture;
    EXPECT_EQ(factory->read(nullptr, nullptr, true, nullptr, nullptr, 3), nullptr);
    EXPECT_EQ(capture.countLevel(tbNotify::LEVEL_WARNING), 1);
}

struct FactoryReadCase {
    const char* name;
    int channels;  // of the file
    int format;    // of the texture
    int bytesPerTexel;
};

class tdTextureFactoryReadTest : public ::testing::TestWithParam<FactoryReadCase> {};

// Grey files become RGB (grey-alpha RGBA) with the grey in every colour
// byte; rows are stored bottom first, as OpenGL's texture rows.
TEST_P(tdTextureFactoryReadTest, ReadsImageIntoTexture) {
    const FactoryReadCase& c = GetParam();
    const std::string path = pngfiles::testFolder() + "/texture.png";
    const tdImage image = pngfiles::gradient(6, 4, c.channels);
    std::string error;
    ASSERT_TRUE(tdu::writePNG(path.c_str(), image, error)) << error;

    tbRefPtr<tdTextureFactory> factory = new tdTextureFactory;
    tbRefPtr<tdTexture> texture = factory->read(path.c_str(), nullptr, true, nullptr, nullptr, 0);
    ASSERT_NE(texture.get(), nullptr);
    EXPECT_EQ(texture->getWidth(), 6);
    EXPECT_EQ(texture->getHeight(), 4);
    EXPECT_EQ(texture->getFormat(), c.format);
    ASSERT_EQ(texture->getBytesPerTexel(), c.bytesPerTexel);
    const auto* bits = static_cast<const unsigned char*>(texture->getImageLevel(0));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(tbAllocRef::getSize(bits), std::size_t(6 * 4 * c.bytesPerTexel));
    EXPECT_EQ(tbAllocRef::getRef(bits), 1);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            const unsigned char* source = image.row(3 - y) + x * c.channels;
            const unsigned char* texel = bits + (y * 6 + x) * c.bytesPerTexel;
            const bool grey = c.channels <= 2;
            for (int k = 0; k < 3; ++k) ASSERT_EQ(texel[k], grey ? source[0] : source[k]) << x << "," << y;
            if (c.bytesPerTexel == 4) {
                ASSERT_EQ(texel[3], source[c.channels - 1]);
            }
        }
    }
}

const FactoryReadCase FACTORY_READ_CASES[] = {
    {"Grey", 1, tdTexture::FORMAT_RGB, 3},
    {"GreyAlpha", 2, tdTexture::FORMAT_RGBA, 4},
    {"Rgb", 3, tdTexture::FORMAT_RGB, 3},
    {"Rgba", 4, tdTexture::FORMAT_RGBA, 4},
};
INSTANTIATE_TEST_SUITE_P(Layouts, tdTextureFactoryReadTest, ::testing::ValuesIn(FACTORY_READ_CASES),
                         [](const ::testing::TestParamInfo<FactoryReadCase>& info) { return info.param.name; });

// Mode 3 gives light-texture settings; other modes the defaults. A texture
// to reuse receives the image and is returned.
TEST(tdTextureFactoryTest, ModeThreeGivesLightTextureSettingsAndReuseIsFilled) {
    const std::string path = pngfiles::testFolder() + "/light.png";
    std::string error;
    ASSERT_TRUE(tdu::writePNG(path.c_str(), pngfiles::gradient(8, 8, 3), error)) << error;
    tbRefPtr<tdTextureFactory> factory = new tdTextureFactory;

    tbRefPtr<tdTexture> light = factory->read(path.c_str(), nullptr, true, nullptr, nullptr, 3);
    ASSERT_NE(light.get(), nullptr);
    int s = 0, t = 0;
    light->getWrap(&s, &t);
    EXPECT_EQ(s, tdTexture::WRAP_CLAMP_TO_EDGE);
    EXPECT_EQ(t, tdTexture::WRAP_CLAMP_TO_EDGE);
    EXPECT_EQ(light->getMinFilter(), tdTexture::FILTER_LINEAR);
    EXPECT_EQ(light->getMagFilter(), tdTexture::FILTER_LINEAR);

    tbRefPtr<tdTexture> reuse = new tdTexture;
    tdTexture* result = factory->read(path.c_str(), nullptr, true, reuse.get(), nullptr, 0);
    EXPECT_EQ(result, reuse.get());
    reuse->getWrap(&s, &t);
    EXPECT_EQ(s, tdTexture::WRAP_REPEAT);
    EXPECT_EQ(reuse->getWidth(), 8);
    EXPECT_NE(reuse->getImageLevel(0), nullptr);
}

// What is not a regular file is refused at once with one warning naming it
// (a FIFO named as a texture used to wait for a writer for ever); the
// child process ends the test if the read hangs.
TEST(tdTextureFactoryTest, FifoOrFolderGivesNullAndOneWarningAtOnce) {
    const std::string folder = pngfiles::testFolder();
    const std::string fifo = folder + "/texture.png";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& path : {fifo, folder}) {
        const childprocess::Result read = childprocess::run(
            [&] {
                tbRefPtr<tdTextureFactory> factory = new tdTextureFactory;
                NotifyCapture capture;
                tbRefPtr<tdTexture> texture = factory->read(path.c_str(), nullptr, true, nullptr, nullptr, 3);
                std::string text = texture ? "texture" : "null";
                for (const NotifyCapture::Message& m : capture.messages()) text += "\n" + m.text;
                return text;
            },
            10);
        ASSERT_TRUE(read.finished) << path << ": the read did not end (signal " << read.signal << ")";
        EXPECT_EQ(read.text, "null\nCannot read texture file \"" + path + "\": not a regular file");
    }
}
