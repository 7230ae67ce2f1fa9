// X11 windows under a virtual X server: what a window shows is read back
// from the server, keys and the close button are sent as a window manager
// and a keyboard would send them.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/render/tdGLContext.h"
#include "host/render/tdWindow.h"
#include "support/GLTestFixture.h"
#include "support/XvfbServer.h"
// Xlib's headers last: their macros (None, Bool, Status) would break gtest's.
#include "support/XClient.h"

namespace {

// One server for the whole program: the host keeps one X connection per
// process, so every test of the process draws on the same server.
class XServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!s_server.start(s_error)) return;
        ::setenv("DISPLAY", s_server.display().c_str(), 1);
    }
    static XvfbServer s_server;
    static std::string s_error;
};
XvfbServer XServerEnvironment::s_server;
std::string XServerEnvironment::s_error;
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

constexpr double kTimeoutSeconds = 60.0;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Each test draws in an X11 window of the fixture's size (its context
// current), with the GL fixture's checks after it.
class tdWindowX11GLTest : public GLTestFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(XServerEnvironment::s_error.empty()) << XServerEnvironment::s_error;
        ASSERT_TRUE(m_x.display()) << "the test cannot connect to " << XServerEnvironment::s_server.display();
        GLTestFixture::SetUp();
    }
    tbRefPtr<tdWindow> makeWindow() override {
        tbRefPtr<tdWindow> window = new tdWindow;
        window->setName("x11");
        window->setSurface(tdWindow::SURFACE_X11);
        window->setSize(WIDTH, HEIGHT);
        return window;
    }

    // Reads the window's events until one of that type arrives (true) or
    // the time runs out; every event read is kept in m_events.
    bool waitFor(tdWindow* w, tdWindow::Event::Type type) {
        const double end = now() + kTimeoutSeconds;
        while (now() < end) {
            const std::size_t first = m_events.size();
            w->pollEvents(m_events);
            for (std::size_t i = first; i < m_events.size(); ++i)
                if (m_events[i].type == type) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Waits until the server shows the colour at (x, y) of the window.
    ::testing::AssertionResult showsColour(unsigned long window, int x, int y, int r, int g, int b, int tolerance = 2) {
        GLPixel p;
        const double end = now() + kTimeoutSeconds;
        do {
            p = m_x.pixel(window, x, y);
            if (std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance)
                return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (now() < end);
        return ::testing::AssertionFailure() << "the server shows (" << p.r << ", " << p.g << ", " << p.b << ") at ("
                                             << x << ", " << y << "), not (" << r << ", " << g << ", " << b << ")";
    }
    void clearTo(float r, float g, float b) {
        glViewport(0, 0, window()->getWidth(), window()->getHeight());
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Plain OpenGL for a second window of a test: clip coordinates straight
    // through, nothing but the colour and the texture asked for.
    static void beginPlain(int width, int height) {
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_FOG);
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    XClient m_x{XServerEnvironment::s_server.display()};
    std::vector<tdWindow::Event> m_events;
};

}  // namespace

// The window is mapped (the event says so), a frame shown by swapBuffers is
// what the server shows, and it can still be read back after it is shown; a
// frame drawn but not shown yet is read back while the server still shows
// the last one.
TEST_F(tdWindowX11GLTest, ShowsEachFrameAndKeepsItReadable) {
    EXPECT_EQ(tdGLContext::getPlatform(), tdGLContext::PLATFORM_X11);
    const unsigned long id = window()->getNativeWindow();
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitFor(window(), tdWindow::Event::TYPE_SHOWN));

    clearTo(1.0f, 0.5f, 0.0f);
    window()->swapBuffers();
    EXPECT_TRUE(showsColour(id, 5, 5, 255, 128, 0));
    EXPECT_TRUE(showsColour(id, WIDTH - 1, HEIGHT - 1, 255, 128, 0));
    EXPECT_TRUE(pixelNear(3, 3, 255, 128, 0));

    clearTo(0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(pixelNear(3, 3, 0, 0, 255));
    EXPECT_TRUE(showsColour(id, 5, 5, 255, 128, 0));
    window()->swapBuffers();
    EXPECT_TRUE(showsColour(id, 5, 5, 0, 0, 255));
}

// Keys come as the character typed without Shift, with Shift told apart,
// and the special keys by their codes, in the order they were pressed; the
// window manager's close button comes as a close event.
TEST_F(tdWindowX11GLTest, KeysAndTheCloseButtonArriveAsEvents) {
    struct Case {
        KeySym symbol;
        bool shift;
        int key;
    };
    const Case cases[] = {
        {XK_l, false, 'l'},
        {XK_t, true, 't'},
        {XK_Escape, false, tdWindow::KEY_ESCAPE},
        {XK_Left, false, tdWindow::KEY_LEFT},
        {XK_Right, false, tdWindow::KEY_RIGHT},
        {XK_Up, false, tdWindow::KEY_UP},
        {XK_Down, false, tdWindow::KEY_DOWN},
        {XK_Page_Up, false, tdWindow::KEY_PAGE_UP},
        {XK_Page_Down, false, tdWindow::KEY_PAGE_DOWN},
    };
    const unsigned long id = window()->getNativeWindow();
    ASSERT_TRUE(waitFor(window(), tdWindow::Event::TYPE_SHOWN));
    m_events.clear();
    for (const Case& c : cases) m_x.pressKey(id, c.symbol, c.shift);
    m_x.askToClose(id);
    ASSERT_TRUE(waitFor(window(), tdWindow::Event::TYPE_CLOSE));

    std::vector<tdWindow::Event> keys;
    for (const tdWindow::Event& e : m_events)
        if (e.type == tdWindow::Event::TYPE_KEY) keys.push_back(e);
    ASSERT_EQ(keys.size(), std::size(cases));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].key, cases[i].key) << "key " << i;
        EXPECT_EQ(keys[i].shift, cases[i].shift) << "key " << i;
    }
    EXPECT_EQ(m_events.back().type, tdWindow::Event::TYPE_CLOSE);
}

// A size the window system gives (a window manager resizing the window) is
// the window's once the event is handed out: the frame read back and the
// frame shown have it.
TEST_F(tdWindowX11GLTest, TakesTheSizeTheWindowSystemGives) {
    const unsigned long id = window()->getNativeWindow();
    ASSERT_TRUE(waitFor(window(), tdWindow::Event::TYPE_SHOWN));
    XResizeWindow(m_x.display(), Window(id), 200, 90);
    XFlush(m_x.display());
    ASSERT_TRUE(waitFor(window(), tdWindow::Event::TYPE_RESIZED));
    EXPECT_EQ(m_events.back().width, 200);
    EXPECT_EQ(m_events.back().height, 90);
    EXPECT_EQ(window()->getWidth(), 200);
    EXPECT_EQ(window()->getHeight(), 90);

    ASSERT_TRUE(window()->makeCurrent());
    clearTo(0.0f, 1.0f, 0.0f);
    tdImage image = readImage();
    EXPECT_EQ(image.width, 200);
    EXPECT_EQ(image.height, 90);
    EXPECT_TRUE(pixelNear(199, 89, 0, 255, 0));
    window()->swapBuffers();
    EXPECT_TRUE(showsColour(id, 199, 89, 0, 255, 0));
}

// Events are read on the application thread while another thread draws:
// the size is the window's at once, and its context takes it on the
// thread that makes it current next, which then reads and shows frames of
// the new size.
TEST_F(tdWindowX11GLTest, ADrawThreadTakesTheNewSize) {
    const unsigned long id = window()->getNativeWindow();
    ASSERT_TRUE(waitFor(window(), tdWindow::Event::TYPE_SHOWN));
    tdGLContext::releaseCurrent();
    XResizeWindow(m_x.display(), Window(id), 150, 70);
    XFlush(m_x.display());
    ASSERT_TRUE(waitFor(window(), tdWindow::Event::TYPE_RESIZED));
    EXPECT_EQ(window()->getWidth(), 150);
    int width = 0, height = 0;
    GLPixel corner;
    std::thread draw([&] {
        if (!window()->makeCurrent()) return;
        glViewport(0, 0, 150, 70);
        glClearColor(1, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        tdImage image;
        if (window()->readPixels(image)) {
            width = image.width;
            height = image.height;
            corner = pixel(image, 149, 69);
        }
        window()->swapBuffers();
        tdGLContext::releaseCurrent();
    });
    draw.join();
    EXPECT_EQ(width, 150);
    EXPECT_EQ(height, 70);
    EXPECT_EQ(corner.r, 255);
    EXPECT_EQ(corner.b, 0);
    EXPECT_TRUE(showsColour(id, 149, 69, 255, 255, 0));
    ASSERT_TRUE(window()->makeCurrent());
}

// The title starts as the window's name and follows setTitle.
TEST_F(tdWindowX11GLTest, TitleIsTheNameUntilSetOtherwise) {
    const unsigned long id = window()->getNativeWindow();
    EXPECT_EQ(m_x.title(id), "x11");
    window()->setTitle("60.0 fps, 3 lobes");
    const double end = now() + kTimeoutSeconds;
    while (m_x.title(id) != "60.0 fps, 3 lobes" && now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m_x.title(id), "60.0 fps, 3 lobes");
}

// Headless windows of a process that draws on X11 are pbuffers of the same
// display: an object made in the X11 window's context is drawn in theirs.
TEST_F(tdWindowX11GLTest, HeadlessWindowsShareObjectsWithX11Windows) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char red[3] = {255, 0, 0};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, red);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFinish();

    tbRefPtr<tdWindow> headless = new tdWindow;
    headless->setSize(16, 16);
    ASSERT_EQ(headless->open(), 1);
    EXPECT_EQ(headless->getNativeWindow(), 0u);
    ASSERT_TRUE(headless->makeCurrent());
    beginPlain(16, 16);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    tdImage image;
    ASSERT_TRUE(headless->readPixels(image));
    EXPECT_EQ(pixel(image, 8, 8).r, 255);
    EXPECT_EQ(pixel(image, 8, 8).g, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    headless->close();
    ASSERT_TRUE(window()->makeCurrent());
    glDeleteTextures(1, &texture);
}

// A multisampled X11 window shows its frame resolved: a diagonal edge takes
// values between the two colours on the screen, and in the frame read back.
TEST_F(tdWindowX11GLTest, AMultisampledWindowShowsTheResolvedFrame) {
    tbRefPtr<tdWindow> smooth = new tdWindow;
    smooth->setSurface(tdWindow::SURFACE_X11);
    smooth->setSize(64, 64);
    smooth->setSamples(4);
    ASSERT_EQ(smooth->open(), 1);
    ASSERT_GT(smooth->getDrawnSamples(), 1);
    ASSERT_TRUE(waitFor(smooth.get(), tdWindow::Event::TYPE_SHOWN));
    ASSERT_TRUE(smooth->makeCurrent());
    beginPlain(64, 64);
    glColor3f(1, 1, 1);
    glBegin(GL_TRIANGLES);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(-1, 1);
    glEnd();
    smooth->swapBuffers();
    EXPECT_TRUE(showsColour(smooth->getNativeWindow(), 5, 60, 255, 255, 255));
    // Along the diagonal some pixel is neither black nor white.
    int between = 0;
    for (int x = 0; x < 64; ++x) {
        const GLPixel p = m_x.pixel(smooth->getNativeWindow(), x, x);
        if (p.r > 20 && p.r < 235) ++between;
    }
    EXPECT_GT(between, 10);
    // Read back after it is shown: the same resolved frame.
    tdImage image;
    ASSERT_TRUE(smooth->readPixels(image));
    int readBetween = 0;
    for (int x = 0; x < 64; ++x)
        if (pixel(image, x, x).r > 20 && pixel(image, x, x).r < 235) ++readBetween;
    EXPECT_GT(readBetween, 10);
    EXPECT_EQ(pixel(image, 5, 60).r, 255);
    smooth->close();
    ASSERT_TRUE(window()->makeCurrent());
}
