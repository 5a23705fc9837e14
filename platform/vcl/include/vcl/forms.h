// TForm, TApplication and the binding of stored layouts to form classes.
#pragma once

#include <vcl/classes.h>
#include <vcl/controls.h>

#include <QPointer>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

class QEventLoop;

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
                 poMainFormCenter, poOwnerFormCenter };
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
    void MousePress(TMouseButton button, TShiftState shift, int x, int y) override;
    int FrameWidth() const;
    int FrameHeight() const;

    // Stay-on-top place given up (false) or taken back (true) without
    // hiding the window; only for fsStayOnTop forms.
    void SetOnTop(bool onTop);
    bool LayoutLoaded() const { return loaded_; }

private:
    friend class FormWindow;
    friend class ClientWidget;
    friend class TApplication;
    friend class vcl::detail::Loader;
    friend struct vcl::detail::ControlAccess;
    void CaptionChanged();
    void SetModalResult(int v);
    void WindowResized(int clientW, int clientH);
    void WindowMoved(int x, int y);
    void MoveTo(int left, int top);
    void WindowShown();
    bool WindowCloseRequested();
    void FinishLayout();
    void ApplyTabOrder();
    void KeyPress(int key, bool& handled);

    std::atomic<int> clientW_{0}, clientH_{0};
    TMainMenu* menu_ = nullptr;
    QWidget* client_ = nullptr;
    bool loaded_ = false;
    bool everShown_ = false;
    int lastResizeW_ = -1, lastResizeH_ = -1;
    int modalResult_ = mrNone;
    QEventLoop* modalLoop_ = nullptr;
    QPointer<QWidget> lastFocus_;
    std::vector<QPointer<QWidget>> tabChain_;
    bool onTop_ = false;
};

// ---- published tables --------------------------------------------------------
//
// Each form class lists its published fields and handlers once:
//     static const TPublishedTable<TfrmMain> published = {
//         {"pboxGraph", &TfrmMain::pboxGraph}, {"FormCreate", &TfrmMain::FormCreate}, ...};
//     LoadLayout(this, "frmMainUnit", published);
// The layout binds `object X: TY` to field X and `OnEvent = Handler` to the
// handler named.

namespace vcl::detail {

enum class EntryKind { Field, Notify, Mouse };

struct PublishedEntry {
    String name;
    EntryKind kind;
    const char* fieldClass = nullptr;                      // VCL class name of a field's type
    std::function<bool(TForm*, TComponent*)> bindField;    // false: wrong class
    std::function<TNotifyEvent(TForm*)> notify;
    std::function<TMouseEvent(TForm*)> mouse;
};

class PublishedTableBase {
public:
    const PublishedEntry* Find(const String& name) const;
    const std::vector<PublishedEntry>& Entries() const { return entries_; }

protected:
    std::vector<PublishedEntry> entries_;
};

void LoadLayoutImpl(TForm* form, const String& layoutName, const PublishedTableBase& table);

}  // namespace vcl::detail

template <class T>
class TPublished {
public:
    template <class C>
        requires std::is_base_of_v<TComponent, C>
    TPublished(const char* name, C* T::*field)
    {
        e_.name = name;
        e_.kind = vcl::detail::EntryKind::Field;
        e_.fieldClass = C::VclClassName;
        e_.bindField = [field](TForm* f, TComponent* c) {
            C* typed = dynamic_cast<C*>(c);
            if (!typed)
                return false;
            static_cast<T*>(f)->*field = typed;
            return true;
        };
    }
    TPublished(const char* name, void (T::*handler)(TObject*))
    {
        e_.name = name;
        e_.kind = vcl::detail::EntryKind::Notify;
        e_.notify = [handler](TForm* f) { return TNotifyEvent(static_cast<T*>(f), handler); };
    }
    TPublished(const char* name, void (T::*handler)(TObject*, TMouseButton, TShiftState, int, int))
    {
        e_.name = name;
        e_.kind = vcl::detail::EntryKind::Mouse;
        e_.mouse = [handler](TForm* f) { return TMouseEvent(static_cast<T*>(f), handler); };
    }
    vcl::detail::PublishedEntry e_;
};

template <class T>
class TPublishedTable : public vcl::detail::PublishedTableBase {
public:
    TPublishedTable(std::initializer_list<TPublished<T>> entries)
    {
        for (const auto& e : entries)
            entries_.push_back(e.e_);
    }
};

// Builds the form's components from the embedded layout `layoutName` (.dfm)
// and binds fields and handlers. A layout naming an unknown class, property,
// value, field or handler throws Exception naming the layout, line and name.
//
// Layout text:   object Name: TClass  <Prop = value>...  <object ...>...  end
// Values:        123, -11, 'text' (with '' for a quote, #13 codes, '+' joins),
//                identifiers, [a, b] sets, ( 'line' 'line' ) lists, <> (empty).
// The root object is the form (any class name); every other object must be
// a published field of the class named. Classes and properties:
//   all controls  Left Top Width Height Visible Color ParentColor ParentFont
//                 Font.Name Font.Height Font.Color Font.Charset Font.Style
//                 Align OnMouseDown Tag IsControl
//   TForm         ClientWidth ClientHeight Caption BorderStyle BorderIcons
//                 Position FormStyle Constraints.Min/MaxWidth/Height
//                 HorzScrollBar.Visible VertScrollBar.Visible Menu
//                 OldCreateOrder Scaled PixelsPerInch TextHeight
//                 OnCreate OnDestroy OnResize
//   TPaintBox     -
//   TLabel        Caption AutoSize Transparent
//   TImage        Picture.File (an embedded .xpm) Transparent Stretch
//   TStatusBar    SimplePanel SimpleText SizeGrip Panels (empty)
//   TPanel        Caption BevelInner BevelOuter TabStop TabOrder
//   TMemo         Lines.Strings ReadOnly WordWrap ScrollBars TabOrder TabStop
//                 WantReturns WantTabs
//   TButton       Caption Default Cancel ModalResult TabOrder TabStop OnClick
//   TMainMenu     Left Top (ignored); holds TMenuItem objects
//   TMenuItem     Caption Checked RadioItem Enabled GroupIndex Tag OnClick
// Stored sizes are scaled by screen text height / TextHeight when they differ.
template <class T>
void LoadLayout(T* form, const String& layoutName, const TPublishedTable<T>& table)
{
    vcl::detail::LoadLayoutImpl(form, layoutName, table);
}

// Checks a layout text against a published table without building anything;
// throws Exception as LoadLayout would.
void CheckLayout(const String& layoutName, const String& text, const vcl::detail::PublishedTableBase& table);

// ---- resources ------------------------------------------------------------------

// Embedded files (vcl_add_resources in CMake), looked up by file name, with
// or without the extension given.
bool FindResource(const String& name, const String& extension, std::string* contents);
std::vector<String> ListResources(const String& extension);

// ---- TApplication ----------------------------------------------------------------

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Creates the QApplication (with the arguments vcl_main kept) and sets
    // the classic style.
    void Initialize();

    // Sets *variable before the constructor runs; OnCreate follows it. The
    // first form becomes the main form.
    template <class T>
    void CreateForm(T** variable)
    {
        void* storage = ::operator new(sizeof(T));
        T* form = static_cast<T*>(storage);
        *variable = form;
        try {
            ::new (storage) T(this);
        } catch (...) {
            *variable = nullptr;
            ::operator delete(storage);
            throw;
        }
        FormCreated(form);
    }

    // Shows the main form and runs the event loop until Terminate.
    void Run();
    // Asks the main loop to end and returns at once; safe before Run and
    // from any thread; a nested modal loop keeps running.
    void Terminate();
    vcl::ReadOnlyProperty<bool, TApplication> Terminated{this, [](const TApplication* a) { return a->terminate_.load(); }};
    int MessageBox(const char* text, const char* caption, int flags);
    void ShowException(Exception* e);
    // Shows an exception caught in an event dispatch.
    void HandleException(const std::exception& e);

    vcl::StringProperty<TApplication> Title{this, [](TApplication* a) { a->TitleChanged(); }};
    // Sets the application icon (shown in every form's caption) from an
    // embedded XPM; Initialize loads "MAINICON" when it is embedded.
    bool SetIcon(const String& resourceName);

    TForm* MainForm() const { return mainForm_; }
    const std::vector<TForm*>& Forms() const { return forms_; }

    // Destroys the forms, last created first: each is hidden, runs OnDestroy
    // and is deleted. Afterwards the next CreateForm makes a new main form.
    void DestroyForms();
    // DestroyForms, then the QApplication goes away.
    void Shutdown();
    // Keeps argc/argv for Initialize.
    void SetArguments(int* argc, char** argv);

    // Runs fn and shows an Exception (or std::exception) escaping it.
    void Dispatch(const std::function<void()>& fn);

private:
    // A modal box in progress disables the other windows and gives up their
    // stay-on-top places; its end takes them back.
    void BeginModal(QWidget* box);
    void EndModal();
    void FormCreated(TForm* form);
    void TitleChanged();
    friend class TForm;
    int* argc_ = nullptr;
    char** argv_ = nullptr;
    int defaultArgc_ = 1;
    char defaultArg0_[8] = "vcl";
    char* defaultArgv_[2] = {defaultArg0_, nullptr};
    bool ownsQt_ = false;
    std::atomic<bool> terminate_{false};
    QEventLoop* mainLoop_ = nullptr;
    TForm* mainForm_ = nullptr;
    std::vector<TForm*> forms_;
    int modalDepth_ = 0;
};

extern TApplication* Application;
