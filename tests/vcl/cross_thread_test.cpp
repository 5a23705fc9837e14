#include <test_support/colours.h>
#include <test_support/watchdog.h>
#include "test_forms.h"

#include <vcl/testing.h>

#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace vcl::testing;

namespace {

using colours::kBlack;
using colours::kBlue;
using colours::kWhite;

// Draws a frame and a diagonal per picture, as the renderer does.
class Painter : public TThread {
public:
    explicit Painter(TPaintBox* box) : TThread(true), box_(box) {}
    ~Painter() override { StopAndWait(); }
    std::atomic<int> pictures{0};
    std::atomic<bool> continuous{false};
    std::atomic<int> row{-1};  // a line across this row instead of the diagonal

protected:
    void Execute() override
    {
        while (!Terminated) {
            TCanvas* c = box_->Canvas;
            c->Lock();
            c->Brush->Color = clBlack;
            c->Pen->Color = clWhite;
            c->Rectangle(0, 0, box_->ClientWidth, box_->ClientHeight);
            c->Pen->Color = clBlue;
            if (row < 0) {
                c->MoveTo(0, 0);
                c->LineTo(box_->ClientWidth, box_->ClientHeight);
            } else {
                c->MoveTo(0, row);
                c->LineTo(box_->ClientWidth, row);
            }
            c->Unlock();
            ++pictures;
            if (!continuous)
                Suspend();
        }
    }

private:
    TPaintBox* box_;
};

// Wakes the painter for one more picture. A Resume that comes after its
// last picture was counted but before it went back to sleep would be lost,
// as a running thread's are: wait until it sleeps.
void NextPicture(Painter& painter)
{
    ASSERT_TRUE(RunUntil([&] { return static_cast<bool>(painter.Suspended); }));
    painter.Resume();
}

// One picture of a line across `row`, drawn on the painter's thread.
void DrawRow(Painter& painter, int row)
{
    painter.row = row;
    const int n = painter.pictures.load() + 1;
    NextPicture(painter);
    ASSERT_TRUE(RunUntil([&] { return painter.pictures.load() == n; }));
}

// What the window shows of a control: its part of the window's backing store.
QImage OnWindow(TControl* control)
{
    QWidget* w = WidgetOf(control);
    QWidget* top = w->window();
    const QImage all = top->screen()->grabWindow(top->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    return all.copy(QRect(w->mapTo(top, QPoint(0, 0)), w->size()));
}

class Threading : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        TTestMain::Reset();
        Application->CreateForm(&testMain);
        testMain->Show();
        ASSERT_TRUE(RunUntil([] { return WindowOf(testMain)->isVisible(); }));
    }
    void TearDown() override { DestroyAllForms(); }
    Watchdog watchdog_{90};
};

TEST_F(Threading, PicturesFromAThreadWhileTheWindowRepaintsAndResizes)
{
    TPaintBox* box = testMain->pboxGraph;
    Painter painter(box);
    painter.continuous = true;
    painter.Resume();
    for (int i = 0; i < 200; ++i) {
        box->Width = 100 + i % 37;
        box->Height = 50 + i % 23;
        box->Update();  // paints under the canvas lock
        RunFor(1);
    }
    // A picture begun after the last size change: the one in progress may
    // have locked before it.
    const int drawn = painter.pictures;
    ASSERT_TRUE(RunUntil([&] { return painter.pictures > drawn + 1; }));
    painter.StopAndWait();
    // The last picture was sized for the paint box at its Lock.
    const QImage img = Surface(box);
    ASSERT_EQ(img.size(), QSize(box->Width, box->Height));
    EXPECT_EQ(img.pixel(0, 5), kWhite);
    EXPECT_EQ(img.pixel(img.width() - 1, 0), kWhite);
    EXPECT_EQ(img.pixel(0, img.height() - 1), kWhite);
    EXPECT_EQ(img.pixel(img.width() / 2, 1), kBlack);
}

TEST_F(Threading, GeometryReadFromAnotherThreadSeesOnlyWrittenValues)
{
    TLabel* marker = testMain->lblLeft;
    std::atomic<bool> stop{false};
    std::set<int> seen;
    std::thread reader([&] {
        while (!stop)
            seen.insert(marker->Top + marker->Height / 2 - 1);
    });
    std::set<int> allowed{marker->Top + marker->Height / 2 - 1};
    for (int i = 0; i < 2000; ++i) {
        const int y = 20 + i % 150;
        marker->Top = y - marker->Height / 2;
        allowed.insert(marker->Top + marker->Height / 2 - 1);
        if (i % 100 == 0)
            RunFor(1);
    }
    stop = true;
    reader.join();
    for (int v : seen)
        EXPECT_TRUE(allowed.count(v)) << v;
    EXPECT_EQ(WidgetOf(marker)->y(), marker->Top);
}

TEST_F(Threading, PicturesOfOneSizeReuseTheSurfaceAndTheWidgetShowsThem)
{
    TPaintBox* box = testMain->pboxGraph;
    box->Width = 120;
    box->Height = 60;
    Painter painter(box);
    painter.Resume();
    ASSERT_TRUE(RunUntil([&] { return painter.pictures.load() == 1; }));
    const void* first = box->Canvas->SurfaceData();
    for (int n = 2; n <= 20; ++n) {
        NextPicture(painter);
        ASSERT_TRUE(RunUntil([&] { return painter.pictures.load() == n; }));
        ASSERT_EQ(box->Canvas->SurfaceData(), first) << n;
    }
    // The queued show request paints the picture into the window (as the
    // screen has it: grabbing the widget would paint it afresh).
    ASSERT_TRUE(RunUntil([&] { return OnWindow(box).pixel(0, 30) == kWhite; }));
    // After a size change the window's colour shows until the next picture.
    box->Width = 110;
    box->Update();
    EXPECT_EQ(OnWindow(box).pixel(0, 30), kBlack);
    NextPicture(painter);
    ASSERT_TRUE(RunUntil([&] { return painter.pictures.load() == 21; }));
    EXPECT_EQ(box->Canvas->SurfaceWidth(), 110);
    ASSERT_TRUE(RunUntil([&] { return OnWindow(box).pixel(0, 30) == kWhite; }));
}

// A picture updates only the rows it changed on the window; after a size
// change and back, the window shows the next picture whole, not the
// background it showed meanwhile.
TEST_F(Threading, TheWindowShowsEachPictureWholeThoughOnlyChangedRowsAreSent)
{
    TPaintBox* box = testMain->pboxGraph;
    box->Width = 120;
    box->Height = 60;
    Painter painter(box);
    auto picture = [&](int row) {
        DrawRow(painter, row);
        ASSERT_TRUE(RunUntil([&] { return OnWindow(box) == Surface(box); })) << "row " << row;
    };
    picture(10);
    picture(40);
    picture(41);
    EXPECT_EQ(OnWindow(box).pixel(60, 41), kBlue);
    EXPECT_EQ(OnWindow(box).pixel(60, 40), kBlack);

    box->Width = 110;
    box->Update();
    box->Width = 120;
    box->Update();
    EXPECT_EQ(OnWindow(box).pixel(0, 30), kBlack);  // the window's colour, no picture
    picture(41);
    EXPECT_EQ(OnWindow(box).pixel(0, 30), kWhite);
}

// Hidden, the window is left alone while pictures go on; shown again, it
// holds the last of them and follows the next ones.
TEST_F(Threading, AWindowShownAgainFollowsThePicturesAgain)
{
    TPaintBox* box = testMain->pboxGraph;
    box->Width = 120;
    box->Height = 60;
    Painter painter(box);
    DrawRow(painter, 10);
    ASSERT_TRUE(RunUntil([&] { return OnWindow(box) == Surface(box); }));

    testMain->Hide();
    ASSERT_TRUE(RunUntil([] { return !WindowOf(testMain)->windowHandle()->isExposed(); }));
    DrawRow(painter, 20);
    DrawRow(painter, 45);
    testMain->Show();
    ASSERT_TRUE(RunUntil([] { return WindowOf(testMain)->windowHandle()->isExposed(); }));
    EXPECT_TRUE(RunUntil([&] { return OnWindow(box) == Surface(box); })) << "shown without the last picture";
    EXPECT_EQ(OnWindow(box).pixel(60, 45), kBlue);
    for (int row : {12, 45, 50}) {
        DrawRow(painter, row);
        EXPECT_TRUE(RunUntil([&] { return OnWindow(box) == Surface(box); })) << "row " << row;
    }
}

}  // namespace
