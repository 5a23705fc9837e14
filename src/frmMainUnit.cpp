#include "frmMainUnit.h"

#include <win/memory.h>

#include "DrawThread.h"
#include "MarkerRescale.h"
#include "about.h"

TfrmMain* frmMain = nullptr;

namespace {

const char* const kAddBufferError = "Error opening audio device."
                                    "Check if device is capable of recording with selected parameters or isn't busy.\n";

// What the window keeps around the graph, as the stored layout has it: the
// graph is the window less these, so the size limits of 570 by 263 hold it
// at most 512 wide and at least 177 high.
constexpr int kWidthBesideGraph = 58;   // the marker strip to its left, a margin, the frame
constexpr int kHeightBesideGraph = 86;  // title, menu bar, margins, status bar, the frame
// The mouse picture's top, up from the window's foot: 11 above the graph's
// foot, at the bottom of the marker strip.
constexpr int kMouseAboveFoot = 89;

// Where a click places a marker: in the strip left of the graph, clear of
// the window's edge, and far enough inside the graph's top and bottom that
// the marker's label stays beside the graph.
constexpr int kStripLeft = 10;
constexpr int kStripInset = 15;

// The default entry's number, apart from the devices' own 0, 1, ...
constexpr int kDefaultEntryTag = 999;

// A marker's zero line: the y on the graph about which its channel is drawn.
int ZeroLine(const TLabel* marker)
{
    return marker->Top + marker->Height / 2 - 1;
}

}  // namespace

TfrmMain::TfrmMain(TComponent* Owner) : TForm(Owner)
{
    static constexpr TPublished<TfrmMain> published[] = {
        {"pboxGraph", &TfrmMain::pboxGraph},
        {"lblLeft", &TfrmMain::lblLeft},
        {"lblRight", &TfrmMain::lblRight},
        {"Menu", &TfrmMain::Menu},
        {"miInput", &TfrmMain::miInput},
        {"StatusBar", &TfrmMain::StatusBar},
        {"imgMouse", &TfrmMain::imgMouse},
        {"lblZero", &TfrmMain::lblZero},
        {"Help1", &TfrmMain::Help1},
        {"About1", &TfrmMain::About1},
        {"FormCreate", &TfrmMain::FormCreate},
        {"FormDestroy", &TfrmMain::FormDestroy},
        {"miSelectInputClick", &TfrmMain::miSelectInputClick},
        {"FormResize", &TfrmMain::FormResize},
        {"FormMouseDown", &TfrmMain::FormMouseDown},
        {"About1Click", &TfrmMain::About1Click},
    };
    LoadLayout(this, "frmMainUnit", published);
}

void TfrmMain::FormCreate(TObject* /*Sender*/)
{
    BuildInputMenu();

    bufferCount = 2;
    framesPerBuffer = 1024;
    nextDoneIndex = 0;

    waveFormat.wFormatTag = WAVE_FORMAT_PCM;
    waveFormat.nChannels = 2;
    waveFormat.nSamplesPerSec = 44100;
    waveFormat.wBitsPerSample = 16;
    waveFormat.nBlockAlign = waveFormat.wBitsPerSample / 8 * waveFormat.nChannels;
    waveFormat.nAvgBytesPerSec = waveFormat.nBlockAlign * waveFormat.nSamplesPerSec;
    waveFormat.cbSize = 0;

    drawThread = new DrawThread(true, framesPerBuffer);

    // Zeroed, so that every field the calls read starts defined.
    waveHeaders = new WAVEHDR[bufferCount]();
    bufferBytes = waveFormat.wBitsPerSample / 8 * framesPerBuffer * waveFormat.nChannels;
    for (int i = 0; i < bufferCount; ++i) {
        waveHeaders[i].dwBufferLength = bufferBytes;
        waveHeaders[i].lpData = static_cast<LPSTR>(VirtualAlloc(nullptr, bufferBytes, MEM_COMMIT, PAGE_READWRITE));
    }

    if (waveInOpen(&hWaveIn, WAVE_MAPPER, &waveFormat, reinterpret_cast<DWORD_PTR>(&WaveInCallback),
                   reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        Application->MessageBox("Error", "Multimedia Error", MB_OK);
        Application->Terminate();
        return;
    }

    for (int j = 0; j < bufferCount / 2; ++j) {
        WAVEHDR* header = &waveHeaders[j];
        header->dwBufferLength = bufferBytes;
        header->dwFlags = 0;
        header->dwLoops = 0;
        if (waveInPrepareHeader(hWaveIn, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
            continue;
        if (waveInAddBuffer(hWaveIn, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
            const String caption = Caption;
            Application->MessageBox(kAddBufferError, caption.c_str(), MB_ICONWARNING);
            Application->Terminate();
        }
    }

    MMRESULT started;
    {
        // A block may complete as soon as recording starts; it waits here
        // until the ring is ready for it instead of being dropped.
        std::lock_guard<std::mutex> ring(ringLock);
        started = waveInStart(hWaveIn);
        if (started == MMSYSERR_NOERROR) {
            nextToQueue = &waveHeaders[bufferCount / 2];
            nextDoneIndex = 0;
            capturing = true;
        }
    }
    if (started != MMSYSERR_NOERROR) {
        Application->MessageBox("Error", "Multimedia Error", MB_OK);
        Application->Terminate();
    }
}

void CALLBACK WaveInCallback(HWAVEIN /*hwi*/, UINT uMsg, DWORD_PTR /*dwInstance*/, DWORD_PTR /*dwParam1*/,
                             DWORD_PTR /*dwParam2*/)
{
    if (uMsg == WIM_DATA)
        frmMain->ProcessBlock();
}

void TfrmMain::ProcessBlock()
{
    std::lock_guard<std::mutex> ring(ringLock);
    if (!capturing)
        return;

    WAVEHDR* done = &waveHeaders[nextDoneIndex];
    waveInUnprepareHeader(hWaveIn, done, sizeof(WAVEHDR));

    drawThread->Plot(pboxGraph, ZeroLine(lblLeft), ZeroLine(lblRight), reinterpret_cast<short*>(done->lpData));

    if (++nextDoneIndex == bufferCount)
        nextDoneIndex = 0;

    nextToQueue->dwBufferLength = bufferBytes;
    nextToQueue->dwFlags = 0;
    nextToQueue->dwLoops = 0;
    waveInPrepareHeader(hWaveIn, nextToQueue, sizeof(WAVEHDR));
    waveInAddBuffer(hWaveIn, nextToQueue, sizeof(WAVEHDR));

    if (nextToQueue == &waveHeaders[bufferCount - 1])
        nextToQueue = &waveHeaders[0];
    else
        ++nextToQueue;
}

void TfrmMain::FormDestroy(TObject* /*Sender*/)
{
    {
        // Waits for a block in progress; every later notification does nothing.
        std::lock_guard<std::mutex> ring(ringLock);
        capturing = false;
    }
    if (drawThread)
        drawThread->Terminate();

    waveInReset(hWaveIn);
    if (waveHeaders) {
        for (int i = 0; i < bufferCount; ++i) {
            while (waveInUnprepareHeader(hWaveIn, &waveHeaders[i], sizeof(WAVEHDR)) == WAVERR_STILLPLAYING)
                Sleep(50);
        }
    }
    waveInClose(hWaveIn);

    // The renderer goes before the blocks it may still be reading.
    delete drawThread;
    drawThread = nullptr;

    if (waveHeaders) {
        for (int i = 0; i < bufferCount; ++i)
            VirtualFree(waveHeaders[i].lpData, 0, MEM_RELEASE);
        delete[] waveHeaders;
        waveHeaders = nullptr;
    }
}

void TfrmMain::BuildInputMenu()
{
    TMenuItem* entry = new TMenuItem(miInput);
    entry->Caption = "Default (WAVE_MAPPER)";
    entry->Tag = kDefaultEntryTag;
    entry->OnClick = TNotifyEvent(this, &TfrmMain::miSelectInputClick);
    entry->Checked = true;
    entry->RadioItem = true;
    miInput->Insert(0, entry);

    const UINT count = waveInGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        WAVEINCAPSA caps{};
        if (waveInGetDevCapsA(i, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
            continue;
        entry = new TMenuItem(miInput);
        entry->Caption = caps.szPname;
        entry->Tag = static_cast<int>(i);
        entry->OnClick = TNotifyEvent(this, &TfrmMain::miSelectInputClick);
        entry->Checked = false;
        entry->RadioItem = true;
        miInput->Insert(miInput->Count, entry);
    }
}

void TfrmMain::miSelectInputClick(TObject* Sender)
{
    for (int i = miInput->Count - 1; i >= 0; --i)
        miInput->Items[i]->Checked = false;
    if (auto* chosen = dynamic_cast<TMenuItem*>(Sender))
        chosen->Checked = true;
}

void TfrmMain::FormResize(TObject* /*Sender*/)
{
    if (!prevGraphHeightTaken) {
        prevGraphHeight = pboxGraph->Height;
        prevGraphHeightTaken = true;
    }
    pboxGraph->Width = Width - kWidthBesideGraph;
    pboxGraph->Height = Height - kHeightBesideGraph;
    imgMouse->Top = Height - kMouseAboveFoot;
    lblLeft->Top = RescaledTop(lblLeft->Top, pboxGraph->Top, prevGraphHeight, pboxGraph->Height);
    lblRight->Top = RescaledTop(lblRight->Top, pboxGraph->Top, prevGraphHeight, pboxGraph->Height);
    prevGraphHeight = pboxGraph->Height;
    pboxGraph->Update();
}

void TfrmMain::FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState /*Shift*/, int X, int Y)
{
    if (Sender != this) {
        // A click on a marker is judged where the cursor is on the window.
        POINT cursor;
        GetCursorPos(&cursor);
        const TPoint client = frmMain->ScreenToClient(TPoint(cursor.x, cursor.y));
        X = client.x;
        Y = client.y;
    }
    const bool inStrip = X > kStripLeft && X < pboxGraph->Left;
    const bool besideGraph = Y > pboxGraph->Top + kStripInset && Y < pboxGraph->Top + pboxGraph->Height - kStripInset;
    if (!inStrip || !besideGraph)
        return;
    if (Button == mbLeft)
        lblLeft->Top = Y - lblLeft->Height / 2;
    else if (Button == mbRight)
        lblRight->Top = Y - lblRight->Height / 2;
}

void TfrmMain::About1Click(TObject* /*Sender*/)
{
    AboutBox->ShowModal();
}
