// The main window: graph, zero-line markers, menus, and the capture stream
// that feeds the renderer.
#pragma once

#include <mutex>

#include <vcl/vcl.h>
#include <winmm/mmsystem.h>

class DrawThread;
struct TfrmMainProbe;

class TfrmMain : public TForm {
public:
    TPaintBox* pboxGraph = nullptr;
    TLabel* lblLeft = nullptr;
    TLabel* lblRight = nullptr;
    TMainMenu* Menu = nullptr;
    TMenuItem* miInput = nullptr;
    TStatusBar* StatusBar = nullptr;
    TImage* imgMouse = nullptr;
    TLabel* lblZero = nullptr;
    TMenuItem* Help1 = nullptr;
    TMenuItem* About1 = nullptr;

    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void miSelectInputClick(TObject* Sender);
    void FormResize(TObject* Sender);
    void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void About1Click(TObject* Sender);

    explicit TfrmMain(TComponent* Owner);

private:
    friend void CALLBACK WaveInCallback(HWAVEIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
    friend struct TfrmMainProbe;  // lets tests look at the capture ring

    void BuildInputMenu();
    void ProcessBlock();

    DrawThread* drawThread = nullptr;
    HWAVEIN hWaveIn = nullptr;
    WAVEHDR* waveHeaders = nullptr;
    WAVEFORMATEX waveFormat{};
    int nextDoneIndex = 0;
    int bufferCount = 0;
    int framesPerBuffer = 0;
    int bufferBytes = 0;
    WAVEHDR* nextToQueue = nullptr;
    bool capturing = false;

    // Serialises the capture ring between the notification thread and the
    // start and stop on the GUI thread: a block completing during the start
    // waits until the ring is set up, and the stop waits for a block in
    // progress, so nothing is queued after the device has been reset.
    std::mutex ringLock;

    // The resize rule scales the markers from the graph's previous height.
    int prevGraphHeight = 0;
    bool prevGraphHeightTaken = false;
};

extern TfrmMain* frmMain;

void CALLBACK WaveInCallback(HWAVEIN hwi, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2);
