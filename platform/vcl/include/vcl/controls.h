// Controls and menus: TControl, TPaintBox, TLabel, TImage, TStatusBar,
// TPanel, TMemo, TButton, TMainMenu, TMenuItem.
#pragma once

#include <vcl/classes.h>
#include <vcl/graphics.h>

#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <vector>

class QWidget;
class QAction;
class QMenu;
class QMenuBar;
class QActionGroup;
class TForm;
class PaintBoxWidget;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

namespace vcl::detail {
class Loader;
struct ControlAccess;
}

// Geometry is kept in atomics: other threads may read Left, Top, Width,
// Height, ClientWidth and ClientHeight while the GUI thread writes them.
// Everything else belongs to the GUI thread.
class TControl : public TComponent {
public:
    static constexpr const char* VclClassName = "TControl";
    explicit TControl(TComponent* owner);
    ~TControl() override;

    vcl::Property<int, TControl> Left{this, [](const TControl* c) { return c->GetLeft(); },
                                      [](TControl* c, int v) { c->SetBounds(v, c->GetTop(), c->GetWidth(), c->GetHeight()); }};
    vcl::Property<int, TControl> Top{this, [](const TControl* c) { return c->GetTop(); },
                                     [](TControl* c, int v) { c->SetBounds(c->GetLeft(), v, c->GetWidth(), c->GetHeight()); }};
    vcl::Property<int, TControl> Width{this, [](const TControl* c) { return c->GetWidth(); },
                                       [](TControl* c, int v) { c->SetBounds(c->GetLeft(), c->GetTop(), v, c->GetHeight()); }};
    vcl::Property<int, TControl> Height{this, [](const TControl* c) { return c->GetHeight(); },
                                        [](TControl* c, int v) { c->SetBounds(c->GetLeft(), c->GetTop(), c->GetWidth(), v); }};
    vcl::Property<int, TControl> ClientWidth{this, [](const TControl* c) { return c->GetClientWidth(); },
                                             [](TControl* c, int v) { c->SetClientSize(v, c->GetClientHeight()); }};
    vcl::Property<int, TControl> ClientHeight{this, [](const TControl* c) { return c->GetClientHeight(); },
                                              [](TControl* c, int v) { c->SetClientSize(c->GetClientWidth(), v); }};
    vcl::Property<TControl*, TControl> Parent{this, [](const TControl* c) { return c->parent_; },
                                              [](TControl* c, TControl* p) { c->SetParent(p); }};
    vcl::Property<bool, TControl> Visible{this, [](const TControl* c) { return c->visible_; },
                                          [](TControl* c, bool v) { c->SetVisible(v); }};
    vcl::Property<TColor, TControl> Color{this, [](const TControl* c) { return c->color_; },
                                          [](TControl* c, TColor v) { c->SetColor(v); }};
    vcl::Property<TAlign, TControl> Align{this, [](const TControl* c) { return c->align_; },
                                          [](TControl* c, TAlign v) { c->SetAlign(v); }};
    // The font; call FontChanged() after writing its fields.
    TFont* const Font = &font_;
    bool ParentColor = true;
    bool ParentFont = true;
    TMouseEvent OnMouseDown;

    TPoint ScreenToClient(const TPoint& p) const;
    TPoint ClientToScreen(const TPoint& p) const;
    // Paints every part of the window that waits to be repainted, now.
    void Update();
    void Invalidate();
    void FontChanged();
    // Shows a changed ParentColor.
    void ColorChanged() { ApplyColor(); }

    // The Qt widget of this control; for the layer and for tests.
    QWidget* Widget() const { return widget_; }
    // Where child controls are placed.
    virtual QWidget* ContainerWidget() const { return widget_; }
    const std::vector<TControl*>& Controls() const { return children_; }
    TForm* ParentForm();

    virtual int GetLeft() const { return left_.load(std::memory_order_relaxed); }
    virtual int GetTop() const { return top_.load(std::memory_order_relaxed); }
    virtual int GetWidth() const { return width_.load(std::memory_order_relaxed); }
    virtual int GetHeight() const { return height_.load(std::memory_order_relaxed); }
    virtual int GetClientWidth() const { return GetWidth(); }
    virtual int GetClientHeight() const { return GetHeight(); }
    virtual void SetBounds(int left, int top, int width, int height);
    virtual void SetClientSize(int width, int height) { SetBounds(GetLeft(), GetTop(), width, height); }
    void SetParent(TControl* parent);
    virtual void SetVisible(bool v);
    void SetColor(TColor c);
    void SetAlign(TAlign a);
    // Colour actually shown: the parent's when ParentColor.
    TColor EffectiveColor() const;
    // Lays out aligned children in the container's current size.
    void Realign();

    // Handles a press that landed on this control; returns whether the
    // control took it (every control does, so presses never reach the form).
    virtual void MousePress(TMouseButton button, TShiftState shift, int x, int y);

protected:
    void AttachWidget(QWidget* w);
    virtual void ApplyFont();
    virtual void ApplyColor();
    virtual void BoundsChanged() {}
    void InheritFromParent();

    std::atomic<int> left_{0}, top_{0}, width_{0}, height_{0};
    TFont font_;
    bool ownFont_ = false;  // Font fields written for this control

private:
    friend class vcl::detail::Loader;
    friend struct vcl::detail::ControlAccess;
    QPointer<QWidget> widget_;
    TControl* parent_ = nullptr;
    std::vector<TControl*> children_;
    bool visible_ = true;
    TColor color_ = clBtnFace;
    TAlign align_ = alNone;
};

class TPaintBox : public TControl {
public:
    static constexpr const char* VclClassName = "TPaintBox";
    explicit TPaintBox(TComponent* owner);
    ~TPaintBox() override;
    TCanvas* const Canvas;
    void SetBounds(int left, int top, int width, int height) override;
    unsigned SizeGeneration() const { return sizeGen_.load(); }

private:
    friend class TCanvas;
    friend class PaintBoxWidget;
    // Asks the GUI thread to show the surface; any thread may call it.
    void RequestShow();
    // A picture is finished (drawing thread, canvas lock held): put it on
    // the window from here where that can be done, else ask the GUI thread.
    void PictureDone();
    std::unique_ptr<TCanvas> canvas_;
    int showFd_ = -1;
    // The widget, while its pictures can be put on its X window from any
    // thread; under the canvas lock.
    PaintBoxWidget* direct_ = nullptr;
    std::atomic<unsigned> sizeGen_{1};
    unsigned shownGen_ = 0;  // generation of the picture in the surface, under the canvas lock
};

class TLabel : public TControl {
public:
    static constexpr const char* VclClassName = "TLabel";
    explicit TLabel(TComponent* owner);
    vcl::StringProperty<TLabel> Caption{this, [](TLabel* l) { l->CaptionChanged(); }};
    vcl::Property<bool, TLabel> AutoSize{this, [](const TLabel* l) { return l->autoSize_; },
                                         [](TLabel* l, bool v) { l->autoSize_ = v; l->AdjustSize(); }};
    vcl::Property<bool, TLabel> Transparent{this, [](const TLabel* l) { return l->transparent_; },
                                            [](TLabel* l, bool v) { l->transparent_ = v; l->ApplyColor(); }};
    void AdjustSize();

protected:
    void ApplyFont() override;
    void ApplyColor() override;

private:
    void CaptionChanged();
    bool autoSize_ = true;
    bool transparent_ = false;
};

class TImage : public TControl {
public:
    static constexpr const char* VclClassName = "TImage";
    explicit TImage(TComponent* owner);
    // Loads an embedded picture (XPM) by file name; throws Exception if absent.
    void LoadPicture(const String& fileName);
    bool Transparent = false;
    vcl::Property<bool, TImage> Stretch{this, [](const TImage* i) { return i->stretch_; },
                                        [](TImage* i, bool v) { i->stretch_ = v; i->Invalidate(); }};

private:
    bool stretch_ = false;
};

class TStatusBar : public TControl {
public:
    static constexpr const char* VclClassName = "TStatusBar";
    explicit TStatusBar(TComponent* owner);
    bool SimplePanel = false;
    String SimpleText;
    vcl::Property<bool, TStatusBar> SizeGrip{this, [](const TStatusBar* s) { return s->sizeGrip_; },
                                             [](TStatusBar* s, bool v) { s->SetSizeGrip(v); }};

protected:
    void BoundsChanged() override;

private:
    void SetSizeGrip(bool v);
    bool sizeGrip_ = true;
};

class TPanel : public TControl {
public:
    static constexpr const char* VclClassName = "TPanel";
    explicit TPanel(TComponent* owner);
    vcl::StringProperty<TPanel> Caption{this, [](TPanel* p) { p->Invalidate(); }};
    TBevelCut BevelInner = bvNone;
    TBevelCut BevelOuter = bvRaised;
    bool TabStop = false;
    int TabOrder = -1;
};

class TMemo;
class TStrings {
public:
    explicit TStrings(TMemo* memo) : memo_(memo) {}
    void Add(const String& s);
    void Clear();
    int Count() const;
    String Strings(int i) const;
    String Text() const;
    void SetText(const String& s);

private:
    TMemo* memo_;
};

class TMemo : public TControl {
public:
    static constexpr const char* VclClassName = "TMemo";
    explicit TMemo(TComponent* owner);
    TStrings* const Lines = &lines_;
    vcl::Property<bool, TMemo> ReadOnly{this, [](const TMemo* m) { return m->readOnly_; }, [](TMemo* m, bool v) { m->SetReadOnly(v); }};
    vcl::Property<bool, TMemo> WordWrap{this, [](const TMemo* m) { return m->wordWrap_; }, [](TMemo* m, bool v) { m->SetWordWrap(v); }};
    vcl::Property<TScrollStyle, TMemo> ScrollBars{this, [](const TMemo* m) { return m->scrollBars_; },
                                                  [](TMemo* m, TScrollStyle v) { m->SetScrollBars(v); }};
    vcl::Property<bool, TMemo> WantTabs{this, [](const TMemo* m) { return m->wantTabs_; }, [](TMemo* m, bool v) { m->SetWantTabs(v); }};
    vcl::Property<bool, TMemo> WantReturns{this, [](const TMemo* m) { return m->wantReturns_; },
                                           [](TMemo* m, bool v) { m->SetWantReturns(v); }};
    bool TabStop = true;
    int TabOrder = -1;
    void MousePress(TMouseButton, TShiftState, int, int) override {}

protected:
    void ApplyColor() override;

private:
    void SetReadOnly(bool v);
    void SetWordWrap(bool v);
    void SetScrollBars(TScrollStyle v);
    void SetWantTabs(bool v);
    void SetWantReturns(bool v);
    TStrings lines_{this};
    bool readOnly_ = false, wordWrap_ = true, wantTabs_ = false, wantReturns_ = true;
    TScrollStyle scrollBars_ = ssNone;
};

class TButton : public TControl {
public:
    static constexpr const char* VclClassName = "TButton";
    explicit TButton(TComponent* owner);
    vcl::StringProperty<TButton> Caption{this, [](TButton* b) { b->CaptionChanged(); }};
    vcl::Property<bool, TButton> Default{this, [](const TButton* b) { return b->default_; }, [](TButton* b, bool v) { b->SetDefault(v); }};
    bool Cancel = false;
    int ModalResult = mrNone;
    bool TabStop = true;
    int TabOrder = -1;
    TNotifyEvent OnClick;
    // Presses the button: OnClick, then the form's ModalResult.
    void Click();
    void MousePress(TMouseButton, TShiftState, int, int) override {}

private:
    void CaptionChanged();
    void SetDefault(bool v);
    bool default_ = false;
};

// ---- menus -----------------------------------------------------------------

class TMenuItem;

class TMenuItems {
public:
    explicit TMenuItems(const TMenuItem* item) : item_(item) {}
    TMenuItem* operator[](int index) const;

private:
    const TMenuItem* item_;
};

class TMenuItem : public TComponent {
public:
    static constexpr const char* VclClassName = "TMenuItem";
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;

    vcl::StringProperty<TMenuItem> Caption{this, [](TMenuItem* m) { m->Sync(); }};
    vcl::Property<bool, TMenuItem> Checked{this, [](const TMenuItem* m) { return m->checked_; },
                                           [](TMenuItem* m, bool v) { m->SetChecked(v); }};
    vcl::Property<bool, TMenuItem> RadioItem{this, [](const TMenuItem* m) { return m->radio_; },
                                             [](TMenuItem* m, bool v) { m->radio_ = v; m->Sync(); }};
    vcl::Property<bool, TMenuItem> Enabled{this, [](const TMenuItem* m) { return m->enabled_; },
                                           [](TMenuItem* m, bool v) { m->enabled_ = v; m->Sync(); }};
    int GroupIndex = 0;
    TNotifyEvent OnClick;
    vcl::ReadOnlyProperty<int, TMenuItem> Count{this, [](const TMenuItem* m) { return static_cast<int>(m->items_.size()); }};
    TMenuItems Items{this};
    vcl::ReadOnlyProperty<TMenuItem*, TMenuItem> Parent{this, [](const TMenuItem* m) { return m->parent_; }};

    void Insert(int index, TMenuItem* item);
    void Add(TMenuItem* item);
    void Remove(TMenuItem* item);
    int IndexOf(const TMenuItem* item) const;
    // Runs OnClick, as a choice of the entry does.
    void Click();

    // The Qt action of this entry and, once it has entries, its submenu.
    QAction* Action() const { return action_; }
    QMenu* Submenu() const { return menu_; }

private:
    friend class TMenuItems;
    friend class TMainMenu;
    void Sync();
    void SyncChildren();
    void SetChecked(bool v);
    void Triggered();
    void RebuildMenu();
    QAction* action_;
    QMenu* menu_ = nullptr;
    QActionGroup* group_ = nullptr;
    TMenuItem* parent_ = nullptr;
    class TMainMenu* mainMenu_ = nullptr;
    std::vector<TMenuItem*> items_;
    bool checked_ = false, radio_ = false, enabled_ = true;
};

class TMainMenu : public TComponent {
public:
    static constexpr const char* VclClassName = "TMainMenu";
    explicit TMainMenu(TComponent* owner);
    ~TMainMenu() override;
    // The top-level entries.
    TMenuItem* const Items;
    QMenuBar* Bar() const { return bar_; }
    void Rebuild();

private:
    friend class TForm;
    QPointer<QMenuBar> bar_;
};
