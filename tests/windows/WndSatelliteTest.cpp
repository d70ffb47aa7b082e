/*
 * Tests WndSatellite in two ways. Its static helpers are checked for placement, image fitting and
 * alpha repair, and its window is checked for size, painting, following and forwarding. Window
 * tests run against a FakeLaunchBox that records forwarded messages and a FakeMenus that records
 * tray-menu owners. The fixture builds the Qt application, the box and then the satellite for each
 * test. Events such as moves are awaited with processUntil.
 */
#include "windows/WndSatellite.h"

#include "gui/Theme.h"
#include "gui/WndClass.h"
#include "gui/WndMessage.h"
#include "windows/MainMenus.h"

#include "tests/support/QtTestApp.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace Gui;

namespace {

// Runs the event loop until the condition holds (the window system's
// answers to moves and resizes arrive as events).
template <typename Condition> bool processUntil(Condition condition) {
    // Polls rather than blocking: each pass handles pending events for up to 20 ms, and after 5
    // seconds without the condition holding it returns false, which callers turn into a failed
    // ASSERT instead of a hung test.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Builds a uniformly filled image in the premultiplied format and hands it over as a shared const
// image, the form showImage and fitImage take.
Bitmap solidImage(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return std::make_shared<const QImage>(std::move(image));
}

// The LaunchBox's part: it records what the satellite hands on to it.
class FakeLaunchBox : public WndThemed {
public:
    // Gives the fake a real frameless widget at a fixed place and size, so the satellite has a
    // native window to attach to and a frame to follow.
    explicit FakeLaunchBox(std::shared_ptr<Theme> theme) : WndThemed(nullptr, std::move(theme)) {
        createWindowClass(nullptr, L"quorvalent_wndcls_test_launchbox")
            ->createWindow(*this, new QWidget(nullptr, Qt::FramelessWindowHint));
        hwnd()->setGeometry(300, 300, 400, 120);
    }
    // Only key, character and double-click messages are recorded, the kinds the satellite is
    // expected to pass on; everything still reaches the base class so the window behaves normally.
    intptr_t wndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        if (message == KeyDown || message == Char || message == LButtonDblClk)
            received.push_back({message, wParam, lParam});
        return WndThemed::wndProc(message, wParam, lParam);
    }
    struct Message {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    std::vector<Message> received;
};

class FakeMenus : public MainMenus {
public:
    // Records the window each tray menu is requested for; item menus are ignored.
    void showTrayMenu(Wnd* owner) override { trayOwners.push_back(owner); }
    void showItemMenu(const CatalogItemPtr&, Wnd*, std::optional<QPoint>) override {}
    std::vector<Wnd*> trayOwners;
};

class WndSatelliteTest : public ::testing::Test {
protected:
    // The Qt application comes first, then the box, then the satellite built on it; theme_ is
    // shared by both windows.
    void SetUp() override {
        qvtest::qtApp();
        launchBox_ = std::make_unique<FakeLaunchBox>(theme_);
        satellite_ = std::make_unique<WndSatellite>(nullptr, theme_, *launchBox_, &menus_);
    }
    // Reverse order of creation: the satellite goes before the box it was constructed from.
    void TearDown() override {
        satellite_.reset();
        launchBox_.reset();
    }

    // The control margin surrounds the image on both sides, so the window is the image size plus
    // twice each margin.
    QSize margins() const {
        return {2 * satellite_->controlMarginX(), 2 * satellite_->controlMarginY()};
    }

    std::shared_ptr<Theme> theme_ = std::make_shared<Theme>();
    FakeMenus menus_;
    std::unique_ptr<FakeLaunchBox> launchBox_;
    std::unique_ptr<WndSatellite> satellite_;
};

// From the parent corner (100,200) and offset (10,5): top-left gives (110,205), and adding the
// client origin (3,20) gives (113,225). Bottom-right-at puts the satellite's lower right there:
// 110-64 = 46 and 205-48 = 157. Centred above gives x = 100 + (400-64)/2 = 268. Flags 0 behave as
// top-left.
TEST(WndSatellitePlacement, EachFlagPutsTheSatelliteItsOwnWay) {
    const QRect parent(100, 200, 400, 300);
    const QPoint client(3, 20);
    const QSize size(64, 48);
    const QPoint offset(10, 5);
    struct Case {
        uint32_t flags;
        QPoint expected;
    };
    const Case cases[] = {
        {WndSatellite::PlaceTopLeft, {110, 205}},
        {WndSatellite::PlaceTopLeft | WndSatellite::PlaceFromClientArea, {113, 225}},
        {WndSatellite::PlaceBottomRightAt, {46, 157}},
        {WndSatellite::PlaceBottomRightAt | WndSatellite::PlaceFromClientArea, {49, 177}},
        {WndSatellite::PlaceCentreAbove, {268, 157}},
        {0, {110, 205}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WndSatellite::placeBeside(c.flags, offset, parent, client, size), c.expected)
            << "flags " << c.flags;
}

// Centred above, the satellite stays inside the work area of the box's
// monitor (here the second one): below a box at the top edge, beside a box
// as high as the area, moved in when no side has room.
TEST(WndSatellitePlacement, CentredAboveStaysInsideTheWorkArea) {
    // With a 128 square satellite and room above, x = 2200 + (600-128)/2 = 2436 and y = 400-128 =
    // 272. At the top edge it goes under the box at 24+100 = 124. Beside a full-height box it
    // starts at 2200+600 = 2800 or ends at 2600-128 = 2472. With no room it is centred in the area
    // at 1920 + (1280-128)/2 = 2496.
    const QRect work(1920, 24, 1280, 1000);
    const QSize size(128, 128);
    struct Case {
        const char* name;
        QRect parent;
        QPoint expected;
    };
    const Case cases[] = {
        {"room above", {2200, 400, 600, 100}, {2436, 272}},
        {"at the top edge: below", {2200, 24, 600, 100}, {2436, 124}},
        {"as high as the area: to the right", {2200, 24, 600, 1000}, {2800, 24}},
        {"at the right edge too: to the left", {2600, 100, 600, 924}, {2472, 100}},
        {"no room on any side: moved in", {1920, 24, 1280, 1000}, {2496, 24}},
    };
    // A satellite bigger than the work area both ways falls back to the area's top-left corner.
    const QSize huge(1400, 1100);
    for (const Case& c : cases)
        EXPECT_EQ(WndSatellite::placeBeside(WndSatellite::PlaceCentreAbove, {0, 0}, c.parent, {},
                                            size, work),
                  c.expected)
            << c.name;
    EXPECT_EQ(WndSatellite::placeBeside(WndSatellite::PlaceCentreAbove, {0, 0}, cases[0].parent, {},
                                        huge, work),
              work.topLeft())
        << "larger than the work area: at its top left";
}

// Scaling keeps the shape with the longer side at the limit: 512x128 halves to 256x64, and
// 300x1200 scales by 256/1200 to 64x256. Images within the limit come back as the same shared
// object, which the pointer comparisons check.
TEST(WndSatelliteImage, ImagesLargerThanTheLimitAreScaledIntoItKeepingTheirShape) {
    const QSize limit(256, 256);
    const Bitmap icon = solidImage(48, 48, Qt::red);
    EXPECT_EQ(WndSatellite::fitImage(icon, limit), icon) << "small enough: shown as it is";
    const Bitmap exact = solidImage(256, 256, Qt::red);
    EXPECT_EQ(WndSatellite::fitImage(exact, limit), exact);

    struct Case {
        QSize source;
        QSize fitted;
    };
    const Case cases[] = {
        {{512, 512}, {256, 256}}, {{512, 128}, {256, 64}}, {{300, 1200}, {64, 256}}};
    for (const Case& c : cases) {
        const Bitmap fitted =
            WndSatellite::fitImage(solidImage(c.source.width(), c.source.height(), Qt::red), limit);
        ASSERT_TRUE(fitted);
        EXPECT_EQ(fitted->size(), c.fitted);
    }
    EXPECT_FALSE(WndSatellite::fitImage(nullptr, limit));
}

TEST(WndSatelliteImage, PixelsWithoutRealAlphaAreRepaired) {
    struct Case {
        uint32_t pixel;
        uint32_t shown;
    };
    // By the expected values, a pixel with a colour channel above its alpha is treated as straight
    // alpha and scaled (FF at alpha 80 becomes 80, 40 becomes 20); one whose channels all lie
    // within its alpha is kept.
    const Case cases[] = {
        {0x00FF8000, 0xFFFF8000}, // no alpha channel at all: opaque, not invisible
        {0x00000000, 0x00000000}, // truly transparent stays so
        {0x80FF4000, 0x80802000}, // straight alpha is premultiplied
        {0x80404040, 0x80404040}, // premultiplied already
        {0xFF123456, 0xFF123456},
    };
    // Raw words go straight into the scanline, bypassing Qt's conversions, so values that are not
    // valid premultiplied pixels reach repairAlpha unchanged.
    QImage image(int(std::size(cases)), 1, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < image.width(); ++i)
        reinterpret_cast<uint32_t*>(image.scanLine(0))[i] = cases[i].pixel;
    const QImage repaired = WndSatellite::repairAlpha(image);
    for (int i = 0; i < image.width(); ++i)
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(repaired.constScanLine(0))[i], cases[i].shown)
            << std::hex << cases[i].pixel;
}

// Without a compositor (Qt's offscreen platform has none) the window is
// opaque and the image sits inside the control margin.
TEST_F(WndSatelliteTest, TheWindowTakesTheSizeOfItsImageScaledTo256) {
    // Per-pixel alpha is requested but, with no compositor, not applied.
    EXPECT_FALSE(satellite_->appliedTransparencyFlags() & WndThemed::PerPixelAlpha);
    EXPECT_EQ(satellite_->transparencyFlags(), uint32_t(WndThemed::PerPixelAlpha));

    // 512 square exceeds the default 256 limit and is halved; the 48 square after it is shown
    // unscaled and the window shrinks with it.
    satellite_->showImage(solidImage(512, 512, Qt::blue));
    ASSERT_TRUE(satellite_->shownImage());
    EXPECT_EQ(satellite_->shownImage()->size(), QSize(256, 256));
    EXPECT_EQ(satellite_->hwnd()->size(), QSize(256, 256) + margins());

    satellite_->showImage(solidImage(48, 48, Qt::blue));
    EXPECT_EQ(satellite_->hwnd()->size(), QSize(48, 48) + margins());

    // A lower limit affects images shown after it is set.
    satellite_->setMaxImageSize({32, 32});
    satellite_->showImage(solidImage(48, 48, Qt::green));
    EXPECT_EQ(satellite_->shownImage()->size(), QSize(32, 32));

    satellite_->show(true);
    satellite_->show(false);
    EXPECT_FALSE(satellite_->shownImage()) << "hiding drops the image";
    EXPECT_EQ(satellite_->hwnd()->size(), margins());
}

TEST_F(WndSatelliteTest, TheOpaqueWindowPaintsTheBackgroundAndTheImageInsideTheMargin) {
    satellite_->showImage(solidImage(40, 40, QColor(0x12, 0x34, 0x56)));
    // (0,0) lies in the margin and so shows the theme background, while margin + 20 falls inside
    // the 40 square image.
    const QImage image = satellite_->hwnd()->grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor::fromRgb(theme_->colours[Theme::Background]));
    const QPoint inside(satellite_->controlMarginX() + 20, satellite_->controlMarginY() + 20);
    EXPECT_EQ(image.pixelColor(inside), QColor(0x12, 0x34, 0x56));
}

TEST_F(WndSatelliteTest, TheSatelliteFollowsTheLaunchBoxAndDragsItAlong) {
    satellite_->setPlacement(WndSatellite::PlaceCentreAbove, {0, 0});
    satellite_->showImage(solidImage(64, 64, Qt::blue));
    launchBox_->hwnd()->show();
    satellite_->show(true);
    const QSize size = satellite_->hwnd()->size();
    // Centred horizontally over the box's frame, with the satellite's bottom flush against the
    // frame's top.
    auto expectedAt = [&] {
        const QRect box = launchBox_->hwnd()->frameGeometry();
        return QPoint(box.left() + (box.width() - size.width()) / 2, box.top() - size.height());
    };
    EXPECT_EQ(satellite_->hwnd()->pos(), expectedAt());

    // The satellite repositions in answer to the box's move event, so the check waits on the event
    // loop.
    launchBox_->hwnd()->move(500, 420);
    ASSERT_TRUE(processUntil([&] { return satellite_->hwnd()->pos() == expectedAt(); }));

    // Dragging the satellite by any point moves the LaunchBox by as much.
    const QPoint boxBefore = launchBox_->hwnd()->frameGeometry().topLeft();
    // The cursor moves along with the messages: the box is expected to move by the cursor's change
    // of (-70,35), matching the client positions going from (10,10) to (-60,45).
    const QPoint grip = satellite_->hwnd()->mapToGlobal(QPoint(10, 10));
    QCursor::setPos(grip);
    satellite_->sendMessage(LButtonDown, ButtonLeft, packPoint({10, 10}));
    QCursor::setPos(grip + QPoint(-70, 35));
    satellite_->sendMessage(MouseMove, ButtonLeft, packPoint({-60, 45}));
    satellite_->sendMessage(LButtonUp, 0, packPoint({-60, 45}));
    EXPECT_EQ(launchBox_->hwnd()->frameGeometry().topLeft(), boxBefore + QPoint(-70, 35));
    EXPECT_EQ(satellite_->hwnd()->pos(), expectedAt());

    // A move without the button held is no drag.
    satellite_->sendMessage(MouseMove, 0, packPoint({0, 0}));
    EXPECT_EQ(launchBox_->hwnd()->frameGeometry().topLeft(), boxBefore + QPoint(-70, 35));
}

TEST_F(WndSatelliteTest, RightClickKeysAndDoubleClicksGoToTheLaunchBox) {
    // A right-button release opens the tray menu with the LaunchBox, not the satellite, as owner.
    satellite_->sendMessage(RButtonUp, 0, packPoint({5, 5}));
    ASSERT_EQ(menus_.trayOwners.size(), 1u);
    EXPECT_EQ(menus_.trayOwners[0], launchBox_.get());

    launchBox_->hwnd()->show();
    satellite_->showImage(solidImage(48, 48, Qt::blue));
    satellite_->show(true);
    satellite_->sendMessage(KeyDown, 0x28, 0);
    satellite_->sendMessage(Char, L'x', 0);
    const QPoint point(7, 9);
    satellite_->sendMessage(LButtonDblClk, ButtonLeft, packPoint(point));
    ASSERT_EQ(launchBox_->received.size(), 3u);
    EXPECT_EQ(launchBox_->received[0].message, uint32_t(KeyDown));
    EXPECT_EQ(launchBox_->received[0].wParam, 0x28u);
    EXPECT_EQ(launchBox_->received[1].wParam, uintptr_t(L'x'));
    // The double-click's point is translated from the satellite's client coordinates to the box's
    // through global coordinates.
    const QPoint global = satellite_->hwnd()->mapToGlobal(point);
    EXPECT_EQ(unpackPoint(launchBox_->received[2].lParam),
              launchBox_->hwnd()->mapFromGlobal(global));
}

TEST(WndSatelliteCreation, NeedsTheLaunchBoxWindow) {
    qvtest::qtApp();
    auto theme = std::make_shared<Theme>();
    // A Wnd with no native window cannot be the satellite's parent, so construction throws and the
    // message carries the error code.
    Wnd noWindow;
    try {
        WndSatellite satellite(nullptr, theme, noWindow, nullptr);
        FAIL() << "created without a parent window";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to create the satellite window (error 1400)");
    }
}

} // namespace
