// X screens other than the plain one (the first screen of a display, 24-bit,
// unscaled). Where the paint box's X window cannot take its pixels as they
// are (a screen that is not 24-bit, or one Qt scales), it goes back to Qt's
// own painting, and the window still shows each picture exactly: in the
// screen's colours, or each pixel as a square of the scale's size. Screen
// positions map to a control's own as Qt's cursor has them.
// Built more than once: with VCL_X11_SCREEN a screen of that depth (with
// VCL_X11_SECOND_SCREEN as a display's second screen), with VCL_X11_SCALE a
// 24-bit screen at that scale.
#include "x11_session.h"

using namespace x11_session;

namespace {

#ifndef VCL_X11_SCREEN
#define VCL_X11_SCREEN "1280x1024x24"
#endif

class OnOtherX11 : public OnX11 {
protected:
    static void SetUpTestSuite()
    {
#ifdef VCL_X11_SCALE
        setenv("QT_SCALE_FACTOR", VCL_X11_SCALE, 1);
#endif
#ifdef VCL_X11_SECOND_SCREEN
        StartSession({"--second-screen", VCL_X11_SCREEN});
#else
        StartSession({"--screen", VCL_X11_SCREEN});
#endif
    }

    // The picture as the window must show it.
    static QImage Expected(const QImage& surface)
    {
#ifdef VCL_X11_SCALE
        const int scale = std::atoi(VCL_X11_SCALE);
        return surface.scaled(surface.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
#else
        QImage deep = surface.convertToFormat(QImage::Format_RGB16);
        return deep.convertToFormat(QImage::Format_RGB32);
#endif
    }
    static bool Shows(const GraphOnX& g)
    {
        QImage onX = g.OnX();
        onX.setDevicePixelRatio(1);
        return onX == Expected(Surface(g.box));
    }
};

TEST_F(OnOtherX11, PaintBoxGoesBackToQtsPaintingAndShowsEachPicture)
{
    const GraphOnX g;
    ASSERT_TRUE(RunUntil([&] { return g.w->isVisible(); }));
    g.Picture(10);
    ASSERT_TRUE(RunUntil([&] { return Shows(g); })) << "the first picture";
    EXPECT_FALSE(g.w->testAttribute(Qt::WA_PaintOnScreen)) << "the pictures still go to the window as they are";

    // Traces that move every picture: their old pixels must go black again.
    for (int n = 0; n < 6; ++n) {
        g.Traces(n)->Unlock();
        ASSERT_TRUE(RunUntil([&] { return Shows(g); })) << "picture " << n;
    }

    // Size changes, then the next picture at the new size.
    g.GrowInSteps();
    g.Picture(65);
    EXPECT_TRUE(RunUntil([&] { return Shows(g); })) << "the picture after the size changes";
}

// Minimised, a picture drawn meanwhile, and back: the window shows that
// picture, with no other to follow.
TEST_F(OnOtherX11, ARestoredWindowShowsThePictureDrawnWhileMinimised)
{
    const GraphOnX g;
    ASSERT_TRUE(RunUntil([&] { return g.w->isVisible(); }));
    g.Picture(10);
    ASSERT_TRUE(RunUntil([&] { return Shows(g); }));
    QWidget* top = WindowOf(mainForm);
    top->showMinimized();
    ASSERT_TRUE(RunUntil([] { return !Exposed(); }, 5000)) << State();
    g.Picture(40);
    top->showNormal();
    ASSERT_TRUE(RunUntil([] { return Exposed() && Mapped(); }, 5000)) << State();
    EXPECT_TRUE(RunUntil([&] { return Shows(g); })) << "the window came back with the picture from before";
}

// Where the cursor is, mapped back to the form's client area, is the point
// it was put at.
TEST_F(OnOtherX11, ScreenToClientMapsTheCursorBack)
{
    QWidget* top = WindowOf(mainForm);
    top->move(300, 200);
    ASSERT_TRUE(RunUntil([&] { return top->pos() == QPoint(300, 200); })) << "the window stayed where it was";
    EXPECT_EQ(CursorMappedBack(TPoint(30, 40)), "");
}

}  // namespace
