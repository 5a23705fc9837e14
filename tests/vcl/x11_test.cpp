// Under a real X server and window manager: the main window gives up
// _NET_WM_STATE_ABOVE while a modal box is up, stays mapped, and takes the
// place back afterwards; a paint box's pictures go to its own X window.
#include "x11_session.h"

#include <QPointer>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <vector>

using namespace x11_session;

namespace {

TEST_F(OnX11, StayOnTopIsGivenUpWhileAModalBoxIsUpWithoutUnmapping)
{
    struct Case {
        const char* what;
        std::function<void()> show;
    };
    const std::vector<Case> cases = {
        {"ShowModal", [] { dialog->ShowModal(); }},
        {"MessageBox", [] { Application->MessageBox("text", "caption", MB_ICONWARNING); }},
        {"ShowException",
         [] {
             Exception e("failure");
             Application->ShowException(&e);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool droppedWhileUp = false, mappedWhileUp = false;
        OnNextModal([&](ModalBox& box) {
            droppedWhileUp = RunUntil([] { return !Above(); }, 5000);
            mappedWhileUp = Mapped();
            Accept(box);
        });
        c.show();
        EXPECT_TRUE(droppedWhileUp) << State();
        EXPECT_TRUE(mappedWhileUp) << State();
        EXPECT_TRUE(RunUntil([] { return Above(); }, 5000)) << State();
        EXPECT_TRUE(Mapped()) << State();
    }
}

// Each picture puts only the rows it changed on the paint box's native
// window; what the X server holds must be the picture whole, whatever its
// colours, also after a size change and back, when the window showed its
// colour meanwhile.
TEST_F(OnX11, PaintBoxPicturesGoStraightToItsOwnWindow)
{
    const GraphOnX g;
    TPaintBox* box = g.box;
    QWidget* w = g.w;
    ASSERT_TRUE(RunUntil([&] { return w->isVisible(); }));
    EXPECT_NE(w->winId(), WindowOf(mainForm)->winId());
    EXPECT_TRUE(w->testAttribute(Qt::WA_PaintOnScreen));
    for (int row : {10, 40, 41}) {
        g.Picture(row);
        ASSERT_TRUE(RunUntil([&] { return g.Shows(); })) << "row " << row;
    }
    // Only the pixels a picture changed go to the window: traces that move
    // every picture (their old pixels must go black again, runs stacked
    // across rows must end where they end), and a row of more colours than
    // the runs are kept for.
    const TColor colours[] = {clBlue, clGreen, clRed, clYellow, clAqua, clFuchsia, clGray, clMaroon, clOlive, clNavy};
    for (int n = 0; n < 12; ++n) {
        TCanvas* c = g.Traces(n);
        if (n % 4 == 3) {
            for (int k = 0; k < 10; ++k) {
                c->Pen->Color = colours[k];
                c->MoveTo(5 + 11 * k, 2);
                c->LineTo(5 + 11 * k, 58);
            }
        }
        c->Unlock();
        ASSERT_TRUE(RunUntil([&] { return g.Shows(); })) << "picture " << n;
    }
    // More colours than a surface of a byte a pixel holds: it widens in the
    // middle of the first picture, and the second changes every one of them.
    for (int n = 0; n < 2; ++n) {
        TCanvas* c = g.Framed();
        for (int k = 0; k < 300; ++k) {
            c->Pen->Color = TColor((k + n) % 256 | (k + n) / 256 << 8 | 0x80 << 16);
            const int x = 1 + k % 100, y = 3 + 4 * (k / 100) + 2 * n;
            c->MoveTo(x, y);
            c->LineTo(x + 1, y);
        }
        c->Unlock();
        ASSERT_TRUE(RunUntil([&] { return g.Shows(); })) << "many colours, picture " << n;
    }
    constexpr QRgb kWhite = 0xFFFFFFFF;
    box->Width = 110;
    box->Update();
    box->Width = 120;
    box->Update();
    ASSERT_TRUE(RunUntil([&] { return g.OnX().pixel(0, 30) != kWhite; }));  // no picture
    g.Picture(41);
    ASSERT_TRUE(RunUntil([&] { return g.Shows(); }));
    EXPECT_EQ(g.OnX().pixel(0, 30), kWhite);
    g.GrowInSteps();
    g.Picture(70);
    EXPECT_TRUE(RunUntil([&] { return g.Shows(); })) << "the picture after size changes in quick succession";
}

// A minimised window is sent nothing. Back on the screen it shows the
// last picture drawn meanwhile, and the next picture exactly.
TEST_F(OnX11, AMinimisedWindowIsSentNoPictures)
{
    const GraphOnX g;
    ASSERT_TRUE(RunUntil([&] { return g.w->isVisible(); }));
    g.Picture(10);
    ASSERT_TRUE(RunUntil([&] { return g.Shows(); }));

    QWidget* top = WindowOf(mainForm);
    top->showMinimized();
    ASSERT_TRUE(RunUntil([] { return !Exposed(); }, 5000)) << State();
    xcb_connection_t* xcb = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const std::uint64_t written = xcb_total_written(xcb);
    for (int row : {20, 30, 45})
        g.Picture(row);
    EXPECT_EQ(xcb_total_written(xcb), written) << "pictures were sent to a minimised window";

    top->showNormal();
    ASSERT_TRUE(RunUntil([] { return Exposed() && Mapped(); }, 5000)) << State();
    EXPECT_TRUE(RunUntil([&] { return g.Shows(); })) << "the window came back without the last picture";
    for (int row : {12, 45}) {
        g.Picture(row);
        EXPECT_TRUE(RunUntil([&] { return g.Shows(); })) << "row " << row;
    }

    // The only picture while minimised has no lines (a signal off the
    // graph): the next one, drawing the line shown before again, is sent it
    // as well, since the window was repainted without it meanwhile.
    top->showMinimized();
    ASSERT_TRUE(RunUntil([] { return !Exposed(); }, 5000)) << State();
    g.Framed()->Unlock();
    top->showNormal();
    ASSERT_TRUE(RunUntil([] { return Exposed() && Mapped(); }, 5000)) << State();
    ASSERT_TRUE(RunUntil([&] { return g.Shows(); })) << "the window came back without the last picture";
    g.Picture(45);
    EXPECT_TRUE(RunUntil([&] { return g.Shows(); })) << "the line drawn again is missing from the window";
}

// The top-level's native window made anew, and the paint box's with it:
// pictures go to the new window, not the one that is gone.
TEST_F(OnX11, PicturesReachAPaintBoxWhoseNativeWindowWasMadeAnew)
{
    const GraphOnX g;
    ASSERT_TRUE(RunUntil([&] { return g.w->isVisible(); }));
    g.Picture(10);
    ASSERT_TRUE(RunUntil([&] { return g.Shows(); }));
    const WId before = g.w->winId();

    QWidget* top = WindowOf(mainForm);
    top->hide();
    top->windowHandle()->destroy();
    top->show();
    ASSERT_TRUE(RunUntil([&] { return Exposed() && g.w->isVisible(); }, 5000)) << State();
    ASSERT_NE(g.w->winId(), before) << "the paint box kept its native window";
    for (int row : {20, 30, 45}) {
        g.Picture(row);
        EXPECT_TRUE(RunUntil([&] { return g.Shows(); })) << "row " << row;
    }
}

// A paint box that outlives the form it was placed on (it belongs to
// nobody): Qt takes its widget with the form, and a picture drawn after that
// goes nowhere.
TEST_F(OnX11, APaintBoxOutlivingTheFormItWasPlacedOnDrawsOnWithoutItsWidget)
{
    std::unique_ptr<TPaintBox> box(new TPaintBox(nullptr));
    box->Parent = mainForm;
    box->SetBounds(10, 10, 120, 60);
    QPointer<QWidget> w = WidgetOf(box.get());
    ASSERT_TRUE(RunUntil([&] { return w->isVisible(); }));
    const auto draw = [&] {
        box->Canvas->Lock();
        box->Canvas->Rectangle(0, 0, 120, 60);
        box->Canvas->Unlock();
    };
    draw();
    const QImage drawn = Surface(box.get());
    ASSERT_TRUE(RunUntil([&] {
        return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32) == drawn;
    })) << "the picture did not reach the window";
    DestroyAllForms();
    ASSERT_TRUE(w.isNull()) << "the widget did not go with the form";
    box->Canvas->Brush->Color = clBlue;  // a picture of its own, not the last one again
    draw();
    EXPECT_EQ(Surface(box.get()).pixel(60, 30), qRgb(0, 0, 255));
}

}  // namespace
