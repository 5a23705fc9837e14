// The capture ring: start-up calls, block order, hand-offs, and the stop.
#include "fixture.h"
#include "pictures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using wd::Call;

std::size_t IndexOf(const std::vector<wd::Record>& log, Call call, std::size_t from = 0)
{
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].call == call)
            return i;
    return log.size();
}

// Every frame at full scale, alternately up and down: each segment of both
// traces crosses the graph, so a tall picture takes long to draw.
std::vector<std::int16_t> FullSwingBlock()
{
    std::vector<std::int16_t> block(2048);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = (i / 2) % 2 == 0 ? 32767 : -32767;
    return block;
}

// Releases this thread's hold of the canvas and waits until the renderer
// has taken it: true if it did, false if it ended instead (or after 5 s).
// The lock is recursive, so a TryLock that succeeds here says only that
// nobody else holds it yet.
bool HandOverCanvas(TCanvas* canvas, const DrawThread& renderer)
{
    canvas->Unlock();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (canvas->TryLock()) {
        canvas->Unlock();
        if (renderer.Finished || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(MainWindowTest, StartOpensTheMapperInTheFixedFormatAndQueuesBlockZero)
{
    CreateForms();

    const auto opens = wd::log(Call::Open);
    ASSERT_EQ(opens.size(), 1u);
    const wd::Record& open = opens[0];
    EXPECT_EQ(open.device, WAVE_MAPPER);
    EXPECT_EQ(open.flags, CALLBACK_FUNCTION);
    EXPECT_EQ(open.callback, reinterpret_cast<DWORD_PTR>(&WaveInCallback));
    EXPECT_EQ(open.instance, reinterpret_cast<DWORD_PTR>(frmMain));
    EXPECT_EQ(open.format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(open.format.nChannels, 2);
    EXPECT_EQ(open.format.nSamplesPerSec, 44100u);
    EXPECT_EQ(open.format.wBitsPerSample, 16);
    EXPECT_EQ(open.format.nBlockAlign, 4);
    EXPECT_EQ(open.format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(open.format.cbSize, 0);

    WAVEHDR* block0 = TfrmMainProbe::header(*frmMain, 0);
    WAVEHDR* block1 = TfrmMainProbe::header(*frmMain, 1);
    EXPECT_EQ(TfrmMainProbe::bufferBytes(*frmMain), 4096);
    for (WAVEHDR* h : {block0, block1}) {
        EXPECT_NE(h->lpData, nullptr);
        EXPECT_EQ(h->dwBufferLength, 4096u);
    }

    // Only block 0 goes to the device before recording starts.
    const auto log = wd::log();
    const std::size_t prepare = IndexOf(log, Call::Prepare);
    const std::size_t add = IndexOf(log, Call::AddBuffer);
    const std::size_t start = IndexOf(log, Call::Start);
    ASSERT_LT(prepare, add);
    ASSERT_LT(add, start);
    EXPECT_EQ(log[prepare].header, block0);
    EXPECT_EQ(log[prepare].size, sizeof(WAVEHDR));
    EXPECT_EQ(log[add].header, block0);
    EXPECT_EQ(wd::log(Call::AddBuffer).size(), 1u);
    EXPECT_EQ(wd::queued(), 1u);

    EXPECT_TRUE(TfrmMainProbe::capturing(*frmMain));
    EXPECT_EQ(TfrmMainProbe::nextToQueue(*frmMain), block1);
    EXPECT_EQ(TfrmMainProbe::nextDoneIndex(*frmMain), 0);
}

TEST_F(MainWindowTest, BlocksAlternateAndEachIsHandedToTheRendererWithTheCurrentZeroLines)
{
    CreateForms();
    WAVEHDR* blocks[2] = {TfrmMainProbe::header(*frmMain, 0), TfrmMainProbe::header(*frmMain, 1)};

    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const std::size_t before = wd::log().size();
        ASSERT_TRUE(CompleteBlock(SteadyBlock(static_cast<std::int16_t>(k), 0)));

        WAVEHDR* done = blocks[k % 2];
        WAVEHDR* other = blocks[(k + 1) % 2];
        EXPECT_EQ(DrawThreadProbe::samples(renderer()), reinterpret_cast<short*>(done->lpData));
        EXPECT_EQ(DrawThreadProbe::paintBox(renderer()), frmMain->pboxGraph);
        EXPECT_EQ(DrawThreadProbe::leftZero(renderer()), 44);
        EXPECT_EQ(DrawThreadProbe::rightZero(renderer()), 148);
        EXPECT_EQ(DrawThreadProbe::samples(renderer())[0], k);

        // The block just handed over goes back to the device on the next completion.
        EXPECT_EQ(TfrmMainProbe::nextToQueue(*frmMain), done);
        EXPECT_EQ(TfrmMainProbe::nextDoneIndex(*frmMain), (k + 1) % 2);

        auto log = wd::log();
        log.erase(log.begin(), log.begin() + static_cast<long>(before));
        std::vector<std::pair<Call, const WAVEHDR*>> calls;
        for (const auto& r : log)
            if (r.call != Call::Callback)
                calls.emplace_back(r.call, r.header);
        const std::vector<std::pair<Call, const WAVEHDR*>> expected = {
            {Call::Unprepare, done}, {Call::Prepare, other}, {Call::AddBuffer, other}};
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(wd::queued(), 1u);
    }
}

TEST_F(MainWindowTest, AMarkerMovedBetweenCompletionsTakesEffectWithTheNextBlock)
{
    CreateForms();
    ASSERT_TRUE(CompleteBlock());
    EXPECT_EQ(DrawThreadProbe::leftZero(renderer()), 44);

    frmMain->lblLeft->Top = 94;
    frmMain->lblRight->Top = 120;
    ASSERT_TRUE(CompleteBlock());
    EXPECT_EQ(DrawThreadProbe::leftZero(renderer()), 99);
    EXPECT_EQ(DrawThreadProbe::rightZero(renderer()), 125);
}

TEST_F(MainWindowTest, StopResetsClosesAndIgnoresLateNotifications)
{
    CreateForms();
    ASSERT_TRUE(CompleteBlock());
    ASSERT_TRUE(CompleteBlock());
    const std::size_t before = wd::log().size();
    const short* const drawnLast = DrawThreadProbe::samples(renderer());
    const short* heldAtTheClose = nullptr;
    wd::beforeNext(Call::Close, [&] { heldAtTheClose = DrawThreadProbe::samples(renderer()); });

    vcl::testing::DestroyAllForms();

    auto log = wd::log();
    const std::size_t reset = IndexOf(log, Call::Reset, before);
    const std::size_t close = IndexOf(log, Call::Close, before);
    ASSERT_LT(reset, log.size());
    ASSERT_LT(close, log.size());
    EXPECT_LT(reset, close);
    // The block handed back by the reset is not queued again, nor drawn.
    for (std::size_t i = reset; i < log.size(); ++i) {
        EXPECT_NE(log[i].call, Call::AddBuffer);
        EXPECT_NE(log[i].call, Call::Prepare);
    }
    EXPECT_EQ(heldAtTheClose, drawnLast) << "the block handed back by the reset went to the renderer";
    // Every header was taken back before the device was closed.
    std::vector<const WAVEHDR*> unprepared;
    for (std::size_t i = reset; i < close; ++i)
        if (log[i].call == Call::Unprepare)
            unprepared.push_back(log[i].header);
    EXPECT_EQ(unprepared.size(), 2u);
    EXPECT_EQ(wd::openHandle(), nullptr);
}

TEST_F(MainWindowTest, StopDeletesTheRendererOnlyAfterTheBlocksAreBackAndTheDeviceClosed)
{
    CreateForms();
    ASSERT_TRUE(CompleteBlock());
    bool rendererAtUnprepare = false;
    bool rendererAtClose = false;
    wd::beforeNext(Call::Unprepare, [&] { rendererAtUnprepare = TfrmMainProbe::renderer(*frmMain) != nullptr; });
    wd::beforeNext(Call::Close, [&] { rendererAtClose = TfrmMainProbe::renderer(*frmMain) != nullptr; });
    vcl::testing::DestroyAllForms();
    EXPECT_TRUE(rendererAtUnprepare);
    EXPECT_TRUE(rendererAtClose);
}

TEST_F(MainWindowTest, StopEndsAPictureInProgressBeforeFreeingTheBlockItReads)
{
    // The block's picture waits at the graph's lock and is let go only when
    // the stop closes the device: it is still being drawn from the block
    // when the stop goes on to release the renderer and the blocks. A stop
    // that comes before the renderer woke for the block ends it without the
    // picture; then the round is made again.
    const auto block = FullSwingBlock();
    bool drawingAtClose = false;
    for (int round = 0; round < 20 && !drawingAtClose; ++round) {
        CreateForms();
        TPaintBox* box = frmMain->pboxGraph;
        box->Width = 512;
        box->Height = 4000;
        TCanvas* canvas = box->Canvas;
        canvas->Lock();
        ASSERT_TRUE(CompleteBlock(block));
        const DrawThread& drawing = renderer();
        wd::beforeNext(Call::Close, [&] { drawingAtClose = HandOverCanvas(canvas, drawing); });
        vcl::testing::DestroyAllForms();
        EXPECT_EQ(wd::log(Call::Close).size(), 1u);
        EXPECT_EQ(wd::openHandle(), nullptr);
        wd::reset();
    }
    EXPECT_TRUE(drawingAtClose) << "the renderer was never drawing at the close";
}

TEST_F(MainWindowTest, StopTakesABlockBackAgainWhileTheDeviceStillHoldsIt)
{
    CreateForms();
    ASSERT_TRUE(CompleteBlock());
    ASSERT_TRUE(CompleteBlock());
    WAVEHDR* blocks[2] = {TfrmMainProbe::header(*frmMain, 0), TfrmMainProbe::header(*frmMain, 1)};
    const std::size_t before = wd::log().size();

    // Block 0 is with the device; it still holds it at the stop's first try.
    wd::failNext(Call::Unprepare, WAVERR_STILLPLAYING);
    bool preparedAtClose[2] = {true, true};
    wd::beforeNext(Call::Close, [&] {
        for (int i = 0; i < 2; ++i)
            preparedAtClose[i] = (blocks[i]->dwFlags & WHDR_PREPARED) != 0;
    });
    vcl::testing::DestroyAllForms();

    const auto log = wd::log();
    const std::size_t close = IndexOf(log, Call::Close, before);
    ASSERT_LT(close, log.size());
    std::vector<std::pair<const WAVEHDR*, MMRESULT>> unprepares;
    for (std::size_t i = before; i < close; ++i)
        if (log[i].call == Call::Unprepare)
            unprepares.emplace_back(log[i].header, log[i].result);
    const std::vector<std::pair<const WAVEHDR*, MMRESULT>> expected = {
        {blocks[0], WAVERR_STILLPLAYING}, {blocks[0], MMSYSERR_NOERROR}, {blocks[1], MMSYSERR_NOERROR}};
    EXPECT_EQ(unprepares, expected);
    EXPECT_FALSE(preparedAtClose[0]);
    EXPECT_FALSE(preparedAtClose[1]);
    EXPECT_EQ(log[close].result, MMSYSERR_NOERROR);
}

TEST_F(MainWindowTest, ABlockCompletedWhileRecordingStartsIsHandledAndTheRingGoesOn)
{
    const auto first = SteadyBlock(8192, -8192);
    std::mutex m;
    std::condition_variable cv;
    bool returned = false, completed = false;
    std::thread completer;
    wd::beforeNext(Call::Start, [&] {
        // The device starts and fills block 0 before the program's start
        // call has returned.
        waveInStart(wd::openHandle());
        completer = std::thread([&] {
            const bool ok = wd::complete(first);
            std::lock_guard lock(m);
            completed = ok;
            returned = true;
            cv.notify_all();
        });
        // A program that drops the block returns from its handling at once;
        // one that keeps it holds the handling until its start is done.
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return returned; });
    });
    CreateForms();
    ASSERT_TRUE(completer.joinable());
    completer.join();
    ASSERT_TRUE(completed);

    WAVEHDR* block0 = TfrmMainProbe::header(*frmMain, 0);
    WAVEHDR* block1 = TfrmMainProbe::header(*frmMain, 1);
    EXPECT_EQ(DrawThreadProbe::samples(renderer()), reinterpret_cast<short*>(block0->lpData));
    EXPECT_EQ(TfrmMainProbe::nextToQueue(*frmMain), block0);
    EXPECT_EQ(TfrmMainProbe::nextDoneIndex(*frmMain), 1);
    EXPECT_EQ(wd::queued(), 1u);
    std::string why;
    EXPECT_TRUE(Matches(frmMain->pboxGraph, ExpectedSteadyPicture(512, 177, 44, 148, 8192, -8192), why)) << why;

    // Later blocks keep coming, each drawn and the other queued.
    for (std::int16_t level : {-4096, 4096, 0}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(CompleteBlock(SteadyBlock(level, level)));
        EXPECT_TRUE(Matches(frmMain->pboxGraph, ExpectedSteadyPicture(512, 177, 44, 148, level, level), why)) << why;
        EXPECT_EQ(wd::queued(), 1u);
    }
    EXPECT_EQ(DrawThreadProbe::samples(renderer()), reinterpret_cast<short*>(block1->lpData));
}

TEST_F(MainWindowTest, StopWaitsForABlockInProgressAndQueuesNothingAfterTheReset)
{
    CreateForms();
    ASSERT_TRUE(CompleteBlock());

    // The next completion stops inside the program's handling, just before it
    // queues the other block, while the window is being closed.
    wd::Hold hold = wd::holdNext(Call::AddBuffer);
    wd::completeAsync();
    ASSERT_TRUE(hold.waitReached());

    std::atomic<bool> released{false};
    bool resetAfterTheBlock = false;
    wd::beforeNext(Call::Reset, [&] { resetAfterTheBlock = released; });
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
        hold.release();
    });
    vcl::testing::DestroyAllForms();
    releaser.join();
    wd::waitIdle();
    EXPECT_TRUE(resetAfterTheBlock) << "the device was reset while the block was still being handled";

    const auto log = wd::log();
    const std::size_t reset = IndexOf(log, Call::Reset);
    ASSERT_LT(reset, log.size());
    std::size_t lastAdd = 0;
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].call == Call::AddBuffer)
            lastAdd = i;
    EXPECT_LT(lastAdd, reset);
    EXPECT_EQ(wd::openHandle(), nullptr);
}

TEST_F(MainWindowTest, TheChoiceOfInputDoesNotTouchTheCaptureStream)
{
    wd::setDevices({{"USB microphone"}, {"Line in"}});
    CreateForms();
    const std::size_t before = wd::log().size();

    frmMain->miInput->Items[2]->Click();
    ASSERT_TRUE(CompleteBlock());

    auto log = wd::log();
    for (std::size_t i = before; i < log.size(); ++i) {
        EXPECT_NE(log[i].call, Call::Open);
        EXPECT_NE(log[i].call, Call::Close);
        EXPECT_NE(log[i].call, Call::Reset);
    }
    EXPECT_EQ(wd::log(Call::Open).size(), 1u);
    EXPECT_EQ(wd::log(Call::Open)[0].device, WAVE_MAPPER);
}

}  // namespace
