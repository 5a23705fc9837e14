// A window that goes from a monitor Qt does not scale to one it scales by
// two, its native windows kept (one X screen cut into two RandR monitors):
// the paint box, whose pictures went straight to its X window, must show
// each later picture scaled, each pixel as a 2 x 2 square, and once the window
// is back, each picture as it is, straight to its X window again.
#include "x11_session.h"

using namespace x11_session;

namespace {

class OnTwoMonitors : public OnX11 {
protected:
    static void SetUpTestSuite()
    {
        setenv("QT_SCREEN_SCALE_FACTORS", "M1=1;M2=2", 1);
        StartSession({"--screen", "2560x1024x24", "--monitors", "2"});
    }
    static QScreen* Monitor(const QString& name)
    {
        for (QScreen* s : QGuiApplication::screens())
            if (s->name() == name)
                return s;
        return nullptr;
    }
    // Moves the main window well inside the monitor; whether Qt has it there.
    static bool MoveOnto(QScreen* monitor)
    {
        QWidget* top = WindowOf(mainForm);
        top->move(monitor->geometry().topLeft() + QPoint(100, 100));
        return RunUntil([&] { return top->windowHandle()->screen() == monitor; });
    }
    // The window holds the surface, each pixel as a square of scale's size.
    static bool Shows(const GraphOnX& g, int scale)
    {
        QImage onX = g.OnX();
        onX.setDevicePixelRatio(1);
        const QImage surface = Surface(g.box);
        return onX == surface.scaled(surface.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
};

TEST_F(OnTwoMonitors, PaintBoxShowsEachPictureScaledOnceItsWindowIsOnAScaledMonitor)
{
    QScreen* const plain = Monitor("M1");
    QScreen* const scaled = Monitor("M2");
    ASSERT_TRUE(plain && scaled) << "Qt does not see the session's monitors as its screens";
    ASSERT_EQ(scaled->devicePixelRatio(), 2.0);
    ASSERT_TRUE(MoveOnto(plain));

    const GraphOnX g;
    ASSERT_TRUE(RunUntil([&] { return g.w->isVisible(); }));
    g.Picture(10);
    ASSERT_TRUE(RunUntil([&] { return Shows(g, 1); })) << "the first picture, unscaled";
    ASSERT_TRUE(g.w->testAttribute(Qt::WA_PaintOnScreen)) << "the pictures do not go to the X window to begin with";
    const WId native = g.w->winId();

    ASSERT_TRUE(MoveOnto(scaled));
    ASSERT_TRUE(RunUntil([&] { return g.w->devicePixelRatioF() == 2.0; }));
    ASSERT_EQ(g.w->winId(), native) << "Qt made the native window anew";
    g.Picture(20);
    ASSERT_TRUE(RunUntil([&] { return Shows(g, 2); })) << "the first picture on the scaled monitor";
    // Traces that move every picture: their old pixels must go black again.
    for (int n = 0; n < 6; ++n) {
        g.Traces(n)->Unlock();
        ASSERT_TRUE(RunUntil([&] { return Shows(g, 2); })) << "picture " << n;
    }
    g.GrowInSteps();
    g.Picture(65);
    ASSERT_TRUE(RunUntil([&] { return Shows(g, 2); })) << "the picture after the size changes";

    ASSERT_TRUE(MoveOnto(plain));
    ASSERT_TRUE(RunUntil([&] { return g.w->devicePixelRatioF() == 1.0; }));
    g.Picture(30);
    EXPECT_TRUE(RunUntil([&] { return Shows(g, 1); })) << "the picture back on the unscaled monitor";
    EXPECT_TRUE(g.w->testAttribute(Qt::WA_PaintOnScreen)) << "pictures do not go to the window as they are again";
    // Traces that move, and a size change, on the direct path again.
    for (int n = 0; n < 6; ++n) {
        g.Traces(n)->Unlock();
        ASSERT_TRUE(RunUntil([&] { return Shows(g, 1); })) << "picture " << n << " back on the unscaled monitor";
    }
    g.GrowInSteps();
    g.Picture(75);
    EXPECT_TRUE(RunUntil([&] { return Shows(g, 1); })) << "the picture after the size changes, back unscaled";
}

// On the scaled monitor, which starts 1280 device pixels along, where the
// cursor is still maps back to the point of the form it was put at.
TEST_F(OnTwoMonitors, ScreenToClientMapsTheCursorBackOnTheScaledMonitor)
{
    QScreen* const scaled = Monitor("M2");
    ASSERT_TRUE(scaled) << "Qt does not see the session's monitors as its screens";
    ASSERT_EQ(scaled->geometry().left(), 1280);
    ASSERT_TRUE(MoveOnto(scaled));
    ASSERT_TRUE(RunUntil([&] { return WindowOf(mainForm)->devicePixelRatioF() == 2.0; }));
    EXPECT_EQ(CursorMappedBack(TPoint(30, 40)), "");
}

}  // namespace
