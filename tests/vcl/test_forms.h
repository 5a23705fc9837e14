// Form classes over the test layouts, recording what the layer does to them.
#pragma once

#include <vcl/testing.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

// Two forms whose components come from the embedded layouts "TestMain" and "TestDialog". Each
// constructor hands LoadLayout a table pairing names with members, through which fields are filled
// and handlers wired. The main form's handlers first record the event in a static list, then call
// the matching hook if a test has set one. The dialog writes to the same log, so the order of
// events across both forms can be read from it. As these records outlive the forms, Reset has to
// run before a test that relies on them.
struct MouseCall {
    TObject* sender;
    TMouseButton button;
    TShiftState shift;
    int x, y;
};

class TTestMain;
// Declared ahead of the class because its constructor and FormCreate compare it with this.
inline TTestMain* testMain = nullptr;

class TTestMain : public TForm {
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

    // What the handlers saw; static so that it outlives the form.
    static inline std::vector<std::string> log;
    static inline std::vector<MouseCall> clicks;
    static inline std::function<void(TTestMain*)> onCreate, onDestroy, onResize, onAbout;
    static inline std::function<void(TTestMain*, const MouseCall&)> onMouse;

    // Its fields and handlers, as its layout and the layout checks use them.
    static std::span<const TPublished<TTestMain>> Published()
    {
        // A layout that names a field or handler absent from this table is refused, so a new
        // component needs an entry here too. Static storage keeps the returned span valid after
        // the call.
        static constexpr TPublished<TTestMain> published[] = {
            {"pboxGraph", &TTestMain::pboxGraph},
            {"lblLeft", &TTestMain::lblLeft},
            {"lblRight", &TTestMain::lblRight},
            {"Menu", &TTestMain::Menu},
            {"miInput", &TTestMain::miInput},
            {"StatusBar", &TTestMain::StatusBar},
            {"imgMouse", &TTestMain::imgMouse},
            {"lblZero", &TTestMain::lblZero},
            {"Help1", &TTestMain::Help1},
            {"About1", &TTestMain::About1},
            {"FormCreate", &TTestMain::FormCreate},
            {"FormDestroy", &TTestMain::FormDestroy},
            {"FormResize", &TTestMain::FormResize},
            {"FormMouseDown", &TTestMain::FormMouseDown},
            {"About1Click", &TTestMain::About1Click},
        };
        return published;
    }

    explicit TTestMain(TComponent* owner) : TForm(owner)
    {
        // Logged before loading, so it tells whether the variable was assigned before the
        // constructor body ran.
        log.push_back(testMain == this ? "constructing, variable set" : "constructing, variable unset");
        LoadLayout(this, "TestMain", Published());
        // Not reached when LoadLayout throws.
        log.push_back("constructed");
    }
    void FormCreate(TObject*)
    {
        log.push_back(testMain == this ? "OnCreate, variable set" : "OnCreate, variable unset");
        if (onCreate)
            onCreate(this);
    }
    void FormDestroy(TObject*)
    {
        // Reading the label's caption probes whether the components still exist; "L -->" must
        // match the caption the form holds by then.
        log.push_back(std::string("OnDestroy main, ") + (Showing() ? "visible" : "hidden") +
                      (lblLeft && lblLeft->Caption == "L -->" ? ", components alive" : ", components gone"));
        if (onDestroy)
            onDestroy(this);
    }
    void FormResize(TObject*)
    {
        log.push_back("OnResize " + std::to_string(ClientWidth) + "x" + std::to_string(ClientHeight));
        if (onResize)
            onResize(this);
    }
    void FormMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)
    {
        // Stored before the hook runs, which gets a reference into the vector: a hook must not use
        // it after clearing or growing clicks.
        clicks.push_back({sender, button, shift, x, y});
        if (onMouse)
            onMouse(this, clicks.back());
    }
    void About1Click(TObject*)
    {
        log.push_back("About1Click");
        if (onAbout)
            onAbout(this);
    }
    static void Reset()
    {
        log.clear();
        clicks.clear();
        // Dropping the hooks keeps one test's captured locals from being reached in the next.
        // onMouse has another signature, so it cannot join the chain.
        onCreate = onDestroy = onResize = onAbout = nullptr;
        onMouse = nullptr;
    }
};

class TTestDialog;
inline TTestDialog* testDialog = nullptr;

class TTestDialog : public TForm {
public:
    TPanel* Panel1 = nullptr;
    TImage* ProgramIcon = nullptr;
    TLabel* ProductName = nullptr;
    TMemo* Memo1 = nullptr;
    TButton* OKButton = nullptr;

    static std::span<const TPublished<TTestDialog>> Published()
    {
        static constexpr TPublished<TTestDialog> published[] = {
            {"Panel1", &TTestDialog::Panel1},           {"ProgramIcon", &TTestDialog::ProgramIcon},
            {"ProductName", &TTestDialog::ProductName}, {"Memo1", &TTestDialog::Memo1},
            {"OKButton", &TTestDialog::OKButton},
        };
        return published;
    }

    explicit TTestDialog(TComponent* owner) : TForm(owner) { LoadLayout(this, "TestDialog", Published()); }
    ~TTestDialog() override { TTestMain::log.push_back(std::string("dialog destroyed")); }
};
