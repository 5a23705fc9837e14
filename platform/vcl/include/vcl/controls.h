// Controls: TControl, TPaintBox, TLabel, TImage, TStatusBar, TPanel, TMemo
// and TButton.
#pragma once

#include <vcl/classes.h>
#include <vcl/graphics.h>

#include <atomic>
#include <memory>
#include <vector>

// Gives the program its visual controls as a layer over Qt widgets that the rest of the program
// reaches by properties. A property write runs a setter of the control, which stores the value and
// brings the display up to date, while plain fields only hold what was assigned. Position and size
// writes meet in the virtual SetBounds and client sizes in SetClientSize, so a subclass changes
// what the inherited properties do by overriding those two. A control has both an owner, which
// deletes it, and a parent, in which it is placed and from which it can take its colour and font.
class QWidget;
class TForm;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
// Unscoped, like TShiftStateElement in classes.h, so both share one set of names: ssLeft, for one,
// is already taken there and cannot be added here.
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

namespace vcl::detail {
// Declared ahead because a friend declaration with a qualified name must find the struct already
// known in its namespace.
struct Access;
}

// Geometry is kept in atomics: other threads may read Left, Top, Width,
// Height, ClientWidth and ClientHeight while the GUI thread writes them.
// Everything else belongs to the GUI thread.
// A control keeps the place and size it is given (sizes below 0 are 0),
// and its widget is placed within -16777215..16777215 and sized within
// 0..16777215, the most Qt gives a widget. A form, whose size is its
// window's, holds its own place and client size within those limits.
class TControl : public TComponent {
public:
    // Static, so it is chosen by the type written in the source and not by the object: read
    // through a TControl it is "TControl" even for a button. A subclass that declares none
    // inherits its base's name.
    static constexpr const char* VclClassName = "TControl";
    explicit TControl(TComponent* owner);
    // Has its body outside the header because Private is incomplete here, and unique_ptr can
    // delete only a complete type.
    ~TControl() override;

    // A write sends the other three values back as they read at that moment. For a control at 10,
    // 20 sized 100 by 50, Left = 30 becomes SetBounds(30, 20, 100, 50). Changing several of them
    // takes one call each, so call SetBounds directly to move and size in one step.
    vcl::Property<int, TControl> Left{
        this, [](const TControl* c) { return c->GetLeft(); },
        [](TControl* c, int v) { c->SetBounds(v, c->GetTop(), c->GetWidth(), c->GetHeight()); }};
    vcl::Property<int, TControl> Top{
        this, [](const TControl* c) { return c->GetTop(); },
        [](TControl* c, int v) { c->SetBounds(c->GetLeft(), v, c->GetWidth(), c->GetHeight()); }};
    // The outer width: on a TForm, GetWidth is the client width plus FrameWidth(), so the same
    // number means a smaller client area there than ClientWidth would give.
    vcl::Property<int, TControl> Width{
        this, [](const TControl* c) { return c->GetWidth(); },
        [](TControl* c, int v) { c->SetBounds(c->GetLeft(), c->GetTop(), v, c->GetHeight()); }};
    vcl::Property<int, TControl> Height{
        this, [](const TControl* c) { return c->GetHeight(); },
        [](TControl* c, int v) { c->SetBounds(c->GetLeft(), c->GetTop(), c->GetWidth(), v); }};
    // Equal to Width on a plain control. The write pairs the new width with the client height, not
    // the outer one, so that on a form the frame is not counted into the height.
    vcl::Property<int, TControl> ClientWidth{this, [](const TControl* c) { return c->GetClientWidth(); },
                                             [](TControl* c, int v) { c->SetClientSize(v, c->GetClientHeight()); }};
    vcl::Property<int, TControl> ClientHeight{this, [](const TControl* c) { return c->GetClientHeight(); },
                                              [](TControl* c, int v) { c->SetClientSize(c->GetClientWidth(), v); }};
    vcl::Property<TControl*, TControl> Parent{this, [](const TControl* c) { return c->parent_; },
                                              [](TControl* c, TControl* p) { c->SetParent(p); }};
    // Reads back the control's own flag without asking its parent, so true does not prove that the
    // control can be seen.
    vcl::Property<bool, TControl> Visible{this, [](const TControl* c) { return c->visible_; },
                                          [](TControl* c, bool v) { c->SetVisible(v); }};
    // Reads the control's own colour even while ParentColor makes it show another;
    // EffectiveColor() gives the one shown.
    vcl::Property<TColor, TControl> Color{this, [](const TControl* c) { return c->color_; },
                                          [](TControl* c, TColor v) { c->SetColor(v); }};
    vcl::Property<TAlign, TControl> Align{this, [](const TControl* c) { return c->align_; },
                                          [](TControl* c, TAlign v) { c->SetAlign(v); }};
    // The font; call FontChanged() after writing its fields.
    TFont* const Font = &font_;
    // A plain field: assigning it changes nothing on screen until ColorChanged() is called.
    bool ParentColor = true;
    bool ParentFont = true;
    TMouseEvent OnMouseDown;

    TPoint ScreenToClient(const TPoint& p) const;
    // Repaints the whole window, now.
    void Update();
    void Invalidate();
    void FontChanged();
    // Shows a changed ParentColor.
    void ColorChanged() { ApplyColor(); }

    // The Qt widget of this control, for the layer's parts and its test support.
    QWidget* Widget() const;
    // Where child controls are placed.
    virtual QWidget* ContainerWidget() const;
    // The live list, not a copy. A loop that gives a child another Parent changes the list under
    // its own iterators, so copy it first.
    const std::vector<TControl*>& Controls() const { return children_; }
    TForm* ParentForm();

    // Relaxed loads give whole values but no order between them. During a resize from 200 by 100
    // to 300 by 150 another thread may read 300 by 100, so it must cope with a mixed pair and
    // conclude nothing from it about other fields.
    virtual int GetLeft() const { return left_.load(std::memory_order_relaxed); }
    virtual int GetTop() const { return top_.load(std::memory_order_relaxed); }
    virtual int GetWidth() const { return width_.load(std::memory_order_relaxed); }
    virtual int GetHeight() const { return height_.load(std::memory_order_relaxed); }
    virtual int GetClientWidth() const { return GetWidth(); }
    virtual int GetClientHeight() const { return GetHeight(); }
    virtual void SetBounds(int left, int top, int width, int height);
    // Right only where client and outer size are the same. TForm overrides it, since its SetBounds
    // takes sizes that include the frame.
    virtual void SetClientSize(int width, int height) { SetBounds(GetLeft(), GetTop(), width, height); }
    void SetParent(TControl* parent);
    virtual void SetVisible(bool v);
    void SetColor(TColor c);
    void SetAlign(TAlign a);
    // Colour actually shown: the parent's when ParentColor.
    TColor EffectiveColor() const;
    // Lays out aligned children in the container's current size.
    void Realign();

    // A press that landed on this control: OnMouseDown. Controls keep their
    // presses, so none reaches the form under them.
    virtual void MousePress(TMouseButton button, TShiftState shift, int x, int y);

protected:
    void AttachWidget(QWidget* w);
    virtual void ApplyFont();
    virtual void ApplyColor();
    // Does nothing here, so a subclass that overrides it need not call the base; TStatusBar is one
    // that does.
    virtual void BoundsChanged() {}
    void InheritFromParent();

    // Protected because TForm reads left_ and top_ directly. A form reports its size from clientW_
    // and clientH_ instead, so use the getters, not width_ and height_, for a control that may be
    // a form.
    std::atomic<int> left_{0}, top_{0}, width_{0}, height_{0};
    TFont font_;
    bool ownFont_ = false;  // Font fields written for this control

private:
    friend struct vcl::detail::Access;
    struct Private;  // the Qt widget
    std::unique_ptr<Private> d_;
    TControl* parent_ = nullptr;
    std::vector<TControl*> children_;
    bool visible_ = true;
    // ParentColor starts true, so under a parent this default is not the colour a new control
    // shows.
    TColor color_ = clBtnFace;
    TAlign align_ = alNone;
};

class TPaintBox : public TControl {
public:
    static constexpr const char* VclClassName = "TPaintBox";
    explicit TPaintBox(TComponent* owner);
    ~TPaintBox() override;
    // Declared before canvas_ and therefore initialised before it: its initialiser must not read
    // canvas_.
    TCanvas* const Canvas;
    void SetBounds(int left, int top, int width, int height) override;

private:
    friend struct vcl::detail::Access;
    struct Private;  // what the canvas and the widget share
    // Members are destroyed in reverse order, so unless the destructor resets them itself, the
    // shared state in d_ goes first and the canvas after it.
    std::unique_ptr<TCanvas> canvas_;
    std::unique_ptr<Private> d_;
};

class TLabel : public TControl {
public:
    static constexpr const char* VclClassName = "TLabel";
    explicit TLabel(TComponent* owner);
    vcl::StringProperty<TLabel> Caption{this, [](TLabel* l) { l->CaptionChanged(); }};
    vcl::Property<bool, TLabel> AutoSize{this, [](const TLabel* l) { return l->autoSize_; },
                                         [](TLabel* l, bool v) {
                                             // Stored first so that AdjustSize sees the new value.
                                             // The call is made for false too, and when the value
                                             // is unchanged.
                                             l->autoSize_ = v;
                                             l->AdjustSize();
                                         }};
    vcl::Property<bool, TLabel> Transparent{this, [](const TLabel* l) { return l->transparent_; },
                                            [](TLabel* l, bool v) {
                                                l->transparent_ = v;
                                                // Virtual, so this reaches TLabel's own override,
                                                // which finds the new flag already set.
                                                l->ApplyColor();
                                            }};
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
    // A plain field: unlike a write to Stretch, a write here asks for no repaint, so follow it
    // with Invalidate().
    bool Transparent = false;
    vcl::Property<bool, TImage> Stretch{this, [](const TImage* i) { return i->stretch_; },
                                        [](TImage* i, bool v) {
                                            i->stretch_ = v;
                                            i->Invalidate();
                                        }};

private:
    bool stretch_ = false;
};

class TStatusBar : public TControl {
public:
    static constexpr const char* VclClassName = "TStatusBar";
    explicit TStatusBar(TComponent* owner);
    // With SimplePanel the bar shows SimpleText alone.
    vcl::Property<bool, TStatusBar> SimplePanel{this, [](const TStatusBar* s) { return s->simplePanel_; },
                                                [](TStatusBar* s, bool v) {
                                                    s->simplePanel_ = v;
                                                    // SimpleText's writes end here as well, so one
                                                    // method settles the shown text whichever of the two
                                                    // is set first.
                                                    s->TextChanged();
                                                }};
    vcl::StringProperty<TStatusBar> SimpleText{this, [](TStatusBar* s) { s->TextChanged(); }};
    vcl::Property<bool, TStatusBar> SizeGrip{this, [](const TStatusBar* s) { return s->sizeGrip_; },
                                             [](TStatusBar* s, bool v) { s->SetSizeGrip(v); }};

protected:
    void BoundsChanged() override;

private:
    void SetSizeGrip(bool v);
    void TextChanged();
    bool simplePanel_ = false;
    bool sizeGrip_ = true;
};

class TPanel : public TControl {
public:
    static constexpr const char* VclClassName = "TPanel";
    explicit TPanel(TComponent* owner);
    vcl::StringProperty<TPanel> Caption{this, [](TPanel* p) { p->Invalidate(); }};
    // Bevels are plain fields, so changing one on a visible panel needs an Invalidate(), which a
    // Caption write makes by itself.
    TBevelCut BevelInner = bvNone;
    TBevelCut BevelOuter = bvRaised;
    bool TabStop = false;
    int TabOrder = -1;
};

// TMemo holds a TStrings by value, so TStrings must be complete first and can know the memo only
// by this declaration.
class TMemo;
// Holds no text, only a pointer to its memo, so it must not be used after the memo is gone.
class TStrings {
public:
    // Runs while the memo is still being constructed, so it may store the pointer but not use the
    // memo through it.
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
    // Takes the address of lines_ before that member is constructed, which is allowed as long as
    // nothing uses it until then.
    TStrings* const Lines = &lines_;
    vcl::Property<bool, TMemo> ReadOnly{this, [](const TMemo* m) { return m->readOnly_; },
                                        [](TMemo* m, bool v) { m->SetReadOnly(v); }};
    vcl::Property<bool, TMemo> WordWrap{this, [](const TMemo* m) { return m->wordWrap_; },
                                        [](TMemo* m, bool v) { m->SetWordWrap(v); }};
    vcl::Property<TScrollStyle, TMemo> ScrollBars{this, [](const TMemo* m) { return m->scrollBars_; },
                                                  [](TMemo* m, TScrollStyle v) { m->SetScrollBars(v); }};
    vcl::Property<bool, TMemo> WantTabs{this, [](const TMemo* m) { return m->wantTabs_; },
                                        [](TMemo* m, bool v) { m->SetWantTabs(v); }};
    vcl::Property<bool, TMemo> WantReturns{this, [](const TMemo* m) { return m->wantReturns_; },
                                           [](TMemo* m, bool v) { m->SetWantReturns(v); }};
    bool TabStop = true;
    int TabOrder = -1;
    // Replaces the base version, which raises OnMouseDown, so a press passed to this method raises
    // no event on a memo.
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
    // These initialisers run no setter, so a changed default reaches the Qt widget only if the
    // constructor passes it on.
    bool readOnly_ = false, wordWrap_ = true, wantTabs_ = false, wantReturns_ = true;
    TScrollStyle scrollBars_ = ssNone;
};

class TButton : public TControl {
public:
    static constexpr const char* VclClassName = "TButton";
    explicit TButton(TComponent* owner);
    vcl::StringProperty<TButton> Caption{this, [](TButton* b) { b->CaptionChanged(); }};
    vcl::Property<bool, TButton> Default{this, [](const TButton* b) { return b->default_; },
                                         [](TButton* b, bool v) { b->SetDefault(v); }};
    bool Cancel = false;
    // A plain number that runs no setter, unlike the form's property of the same name; it takes
    // effect through Click().
    int ModalResult = mrNone;
    bool TabStop = true;
    int TabOrder = -1;
    TNotifyEvent OnClick;
    // Presses the button: OnClick, then the form's ModalResult.
    void Click();
    // Empty so that a press does not raise OnMouseDown here; a button reports through OnClick,
    // which Click() raises.
    void MousePress(TMouseButton, TShiftState, int, int) override {}

private:
    void CaptionChanged();
    void SetDefault(bool v);
    bool default_ = false;
};
