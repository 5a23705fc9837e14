// TForm: a top-level window of controls, with an optional main menu.
#pragma once

#include <vcl/classes.h>
#include <vcl/controls.h>
#include <vcl/menus.h>

#include <atomic>
#include <memory>

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };

struct TBorderIcons {
    bool SystemMenu = true, Minimize = true, Maximize = true, Help = false;
};

// Outer size limits (0: none).
struct TSizeConstraints {
    int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
};

struct TControlScrollBar {
    bool Visible = true;
};

// Nominal frame metrics: the window manager draws its own frame, so outer
// sizes are computed from these fixed figures.
struct TFrameMetrics {
    int border;   // each side
    int caption;  // title bar
};
constexpr TFrameMetrics kSizeableFrame{4, 19};
constexpr TFrameMetrics kDialogFrame{3, 19};  // bsDialog: client + 6 wide, + 25 high
constexpr int kMenuBarHeight = 19;

class TForm : public TControl {
public:
    static constexpr const char* VclClassName = "TForm";
    explicit TForm(TComponent* owner);
    ~TForm() override;

    vcl::StringProperty<TForm> Caption{this, [](TForm* f) { f->CaptionChanged(); }};
    TBorderStyle BorderStyle = bsSizeable;
    TBorderIcons BorderIcons;
    TPosition Position = poDesigned;
    TFormStyle FormStyle = fsNormal;
    TSizeConstraints Constraints;
    TControlScrollBar HorzScrollBar, VertScrollBar;
    bool OldCreateOrder = false;
    bool Scaled = true;
    int PixelsPerInch = 96;
    int TextHeight = 13;
    vcl::Property<int, TForm> ModalResult{this, [](const TForm* f) { return f->modalResult_; },
                                          [](TForm* f, int v) { f->SetModalResult(v); }};

    TNotifyEvent OnCreate, OnDestroy, OnResize;

    // The menu bar's menu: on one form at a time (given to another, it
    // leaves this one); deleting it leaves the form without a menu.
    TMainMenu* GetMenu() const { return menu_; }
    void SetMenu(TMainMenu* menu);
    // Applies Constraints, BorderStyle, BorderIcons and FormStyle to the window.
    void ApplyWindowSettings();

    void Show();
    void Hide();
    void Close();
    int ShowModal();
    bool Showing() const;

    QWidget* ContainerWidget() const override;
    int GetLeft() const override { return left_.load(std::memory_order_relaxed); }
    int GetTop() const override { return top_.load(std::memory_order_relaxed); }
    int GetWidth() const override { return clientW_.load(std::memory_order_relaxed) + FrameWidth(); }
    int GetHeight() const override { return clientH_.load(std::memory_order_relaxed) + FrameHeight(); }
    int GetClientWidth() const override { return clientW_.load(std::memory_order_relaxed); }
    int GetClientHeight() const override { return clientH_.load(std::memory_order_relaxed); }
    void SetBounds(int left, int top, int width, int height) override;
    void SetClientSize(int width, int height) override;
    void SetVisible(bool v) override;
    int FrameWidth() const;
    int FrameHeight() const;

    // Stay-on-top place given up (false) or taken back (true) without
    // hiding the window; only for fsStayOnTop forms.
    void SetOnTop(bool onTop);

private:
    friend struct vcl::detail::Access;
    void CaptionChanged();
    void SetModalResult(int v);
    void MoveTo(int left, int top);

    std::atomic<int> clientW_{0}, clientH_{0};
    struct Private;  // the client widget, what its window reports, the modal loop and the focus chain
    std::unique_ptr<Private> d_;
    TMainMenu* menu_ = nullptr;
    int modalResult_ = mrNone;
};
