// The classes a layout can name and their properties, as rows: most are a
// member written with the value as it stands; the rest say what they do.
#include <layout/layout_p.h>

#include <initializer_list>
#include <type_traits>

namespace vcl::detail::layout {

namespace {

// The value type a member takes: a property's own, or the member's.
template <class M>
struct ValueOf {
    using Type = M;
};
// A member declared as a Property yields the type it carries, so Convert is asked for a plain T
// rather than for the Property object itself.
template <class T, class O>
struct ValueOf<vcl::Property<T, O>> {
    using Type = T;
};
// Without this a StringProperty would count as its own type, and Convert would take the numeric
// branch instead of reading v.s.
template <class O>
struct ValueOf<vcl::StringProperty<O>> {
    using Type = String;
};

// Text comes from v.s and everything else from v.i. A bool is true for any number but 0; enums,
// colours and integers are cast with no range check, so v.i must already hold a value that T can
// take.
template <class T>
T Convert(const Value& v)
{
    // The branches are chosen at compile time, so the numeric cast is not instantiated for String,
    // which it could not build.
    if constexpr (std::is_same_v<T, String>)
        return v.s;
    else if constexpr (std::is_same_v<T, bool>)
        return v.i != 0;
    else
        return static_cast<T>(v.i);
}

// Writes the value to the member.
template <class C, class M>
Apply Set(M C::*member)
{
    // The cast to C is unchecked. It holds because a row is found by walking up from the
    // component's own class, so each row must stand under C or a class derived from C.
    return [member](TComponent* c, const Value& v, Ctx&) {
        static_cast<C*>(c)->*member = Convert<typename ValueOf<M>::Type>(v);
    };
}

// Binds the event member to the published handler named.
template <class C>
Apply Handler(TNotifyEvent C::*event)
{
    // The result of Find is used at once, so v.s must name a handler that x.table holds by the
    // time this runs. The handler is bound to x.form, not to the component that raises the event.
    return [event](TComponent* c, const Value& v, Ctx& x) {
        static_cast<C*>(c)->*event = x.table->Find(v.s)->notify(x.form);
    };
}

// Stored and accepted, with nothing to show for it here.
void Ignore(TComponent*, const Value&, Ctx&) {}

// Left, Top, Width or Height of a control, scaled.
template <int Which>
void Bounds(TComponent* c, const Value& v, Ctx& x)
{
    auto* t = static_cast<TControl*>(c);
    // SetBounds takes all four values, so the current ones are read first and only the one at
    // index Which is replaced. With bounds 10, 20, 30, 40 and a width that scales to 60, Bounds<2>
    // sets 10, 20, 60, 40.
    int b[4] = {t->GetLeft(), t->GetTop(), t->GetWidth(), t->GetHeight()};
    b[Which] = x.Scale(v.i);
    t->SetBounds(b[0], b[1], b[2], b[3]);
}

// A field of the control's font, then the font shown anew.
template <class M>
Apply FontField(M TFont::*field, bool scaled)
{
    // Only numeric fields look at scaled: Font.Height passes true and goes through x.Scale, while
    // colour and charset are cast as they stand.
    return [field, scaled](TComponent* c, const Value& v, Ctx& x) {
        auto* t = static_cast<TControl*>(c);
        if constexpr (std::is_same_v<M, String>)
            t->Font->*field = v.s;
        else
            t->Font->*field = scaled ? x.Scale(v.i) : static_cast<M>(v.i);
        // The write above reaches the font object and not the control, so the control has to be
        // told separately.
        t->FontChanged();
    };
}

Apply Constraint(int TSizeConstraints::*m)
{
    // The cast is to TForm, so these rows belong under TForm or a class derived from it.
    return [m](TComponent* c, const Value& v, Ctx& x) { static_cast<TForm*>(c)->Constraints.*m = x.Scale(v.i); };
}

Apply ScrollBarVisible(TControlScrollBar TForm::*bar)
{
    return [bar](TComponent* c, const Value& v, Ctx&) { (static_cast<TForm*>(c)->*bar).Visible = v.i != 0; };
}

// Set would write the member alone; this row exists for the ColorChanged call that has to follow
// the write.
void ParentColor(TComponent* c, const Value& v, Ctx&)
{
    auto* t = static_cast<TControl*>(c);
    t->ParentColor = v.i != 0;
    t->ColorChanged();
}

// Unlike Bounds<0>, the value is not scaled: a Left of 200 stays 200 whatever x.Scale does to
// sizes. The other three bounds are passed back as read.
void FormLeft(TComponent* c, const Value& v, Ctx&)
{
    auto* f = static_cast<TForm*>(c);
    f->SetBounds(static_cast<int>(v.i), f->GetTop(), f->GetWidth(), f->GetHeight());
}

void FormTop(TComponent* c, const Value& v, Ctx&)
{
    auto* f = static_cast<TForm*>(c);
    f->SetBounds(f->GetLeft(), static_cast<int>(v.i), f->GetWidth(), f->GetHeight());
}

// The client height is passed back as read, so this row and the one for ClientHeight each change
// one dimension only.
void FormClientWidth(TComponent* c, const Value& v, Ctx& x)
{
    auto* f = static_cast<TForm*>(c);
    f->SetClientSize(x.Scale(v.i), f->GetClientHeight());
}

void FormClientHeight(TComponent* c, const Value& v, Ctx& x)
{
    auto* f = static_cast<TForm*>(c);
    f->SetClientSize(f->GetClientWidth(), x.Scale(v.i));
}

// The client size stays; the frame around it changes.
void FormBorderStyle(TComponent* c, const Value& v, Ctx&)
{
    auto* f = static_cast<TForm*>(c);
    // Both sizes are read before the style is written, because afterwards they could already
    // reflect the new frame.
    const int cw = f->GetClientWidth(), ch = f->GetClientHeight();
    f->BorderStyle = static_cast<TBorderStyle>(v.i);
    f->SetClientSize(cw, ch);
}

void FormBorderIcons(TComponent* c, const Value& v, Ctx&)
{
    // Starting with all four off means an icon the set leaves out is switched off, and an empty
    // set shows none. The names are compared directly, not through the row's numbers: biSystemMenu
    // with biHelp gives true, false, false, true.
    TBorderIcons b{false, false, false, false};
    for (const String& s : v.items) {
        if (s == "biSystemMenu")
            b.SystemMenu = true;
        if (s == "biMinimize")
            b.Minimize = true;
        if (s == "biMaximize")
            b.Maximize = true;
        if (s == "biHelp")
            b.Help = true;
    }
    static_cast<TForm*>(c)->BorderIcons = b;
}

void ImagePicture(TComponent* c, const Value& v, Ctx&)
{
    static_cast<TImage*>(c)->LoadPicture(v.s);
}

void MemoLines(TComponent* c, const Value& v, Ctx&)
{
    String text;
    // The line break goes before each item but the first, so "a" and "b" become "a\nb" with no
    // break at the end. An empty list gives empty text and so replaces what the memo held.
    for (std::size_t i = 0; i < v.items.size(); ++i)
        text += (i ? "\n" : "") + v.items[i];
    static_cast<TMemo*>(c)->Lines->SetText(text);
}

using Names = std::vector<std::pair<String, int>>;

// One line of the tables below. The name becomes the key in ClassDesc::props, and names is filled
// just for the enum and set rows, which map identifiers to numbers.
struct Row {
    const char* name;
    Kind kind;
    Apply apply;
    Names names = {};
};

// Each class gets its own instance of this, which gives ClassDesc::create one signature for
// constructors of different types.
template <class C>
TComponent* Create(TComponent* owner)
{
    return new C(owner);
}

// VCL_COLORS expands this for each colour it lists. The text and the constant come from the same
// token, so the spelling in a layout and the value cannot drift apart.
#define VCL_COLOR_ROW(name, value) {#name, name},
const std::pair<const char*, TColor> kColors[] = {VCL_COLORS(VCL_COLOR_ROW)};
#undef VCL_COLOR_ROW

}  // namespace

// An empty optional marks an unknown name, so no colour value has to be set aside to mean failure.
std::optional<TColor> ColorNamed(const String& name)
{
    for (const auto& [n, v] : kColors)
        if (name == n)
            return v;
    return std::nullopt;
}

// Returns -1 for an identifier the row does not list, so no row may use -1 as a real value. For
// Font.Charset, "DEFAULT_CHARSET" gives 1 and an unlisted charset gives -1.
int EnumValue(const PropDesc& d, const String& ident)
{
    for (const auto& [n, v] : d.names)
        if (n == ident)
            return v;
    return -1;
}

// Searches the class and then its parents, so the nearest row wins: Left on a TForm finds
// FormLeft, while Left on a TButton reaches Bounds<0> in TControl. Null means that neither the
// class nor an ancestor has the property, or that a class on the way is not registered. The
// pointer leads into the registry's own map.
const PropDesc* Registry::FindProp(const String& cls, const String& prop) const
{
    for (String c = cls; !c.empty();) {
        auto it = classes.find(c);
        if (it == classes.end())
            return nullptr;
        auto p = it->second.props.find(prop);
        if (p != it->second.props.end())
            return &p->second;
        // The walk ends at the empty parent of TComponent; a chain of parents that looped would
        // never end.
        c = it->second.parent;
    }
    return nullptr;
}

// A class counts as its own base, and names are compared before the lookup, so a name equals
// itself even when it is not registered.
bool Registry::IsA(const String& cls, const String& base) const
{
    for (String c = cls; !c.empty();) {
        if (c == base)
            return true;
        auto it = classes.find(c);
        if (it == classes.end())
            return false;
        c = it->second.parent;
    }
    return false;
}

Registry::Registry()
{
    // Parents are stored as text and resolved only at lookup, so the order of the add calls does
    // not matter. Within one class, a second row of the same name would replace the first.
    auto add = [this](const String& name, const String& parent, std::function<TComponent*(TComponent*)> create,
                      std::initializer_list<Row> rows) {
        ClassDesc& d = classes[name];
        d.name = name;
        d.parent = parent;
        // It stays empty for TComponent, TControl and TForm, which therefore cannot be made
        // through the registry; test it before calling.
        d.create = std::move(create);
        for (const Row& r : rows)
            d.props[r.name] = PropDesc{r.kind, r.names, r.apply};
    };
    // Shared by both bevel rows of TPanel; each PropDesc keeps its own copy.
    const Names bevels = {{"bvNone", bvNone}, {"bvLowered", bvLowered}, {"bvRaised", bvRaised}, {"bvSpace", bvSpace}};

    // The empty parent makes this the root, and its Tag row is open to all classes below.
    add("TComponent", "", {},
        {
            {"Tag", Kind::Int, Set(&TComponent::Tag)},
        });
    // The rows every control inherits. OnMouseDown has no Apply, so whoever applies properties
    // must deal with Kind::Mouse separately. IsControl and Font.Style are accepted but change
    // nothing.
    add("TControl", "TComponent", {},
        {
            {"Left", Kind::Scaled, Bounds<0>},
            {"Top", Kind::Scaled, Bounds<1>},
            {"Width", Kind::Scaled, Bounds<2>},
            {"Height", Kind::Scaled, Bounds<3>},
            {"Visible", Kind::Bool, Set(&TControl::Visible)},
            {"IsControl", Kind::Bool, Ignore},
            {"Color", Kind::Color, Set(&TControl::Color)},
            {"ParentColor", Kind::Bool, ParentColor},
            {"ParentFont", Kind::Bool, Set(&TControl::ParentFont)},
            {"Font.Name", Kind::Str, FontField(&TFont::Name, false)},
            {"Font.Height", Kind::Scaled, FontField(&TFont::Height, true)},
            {"Font.Color", Kind::Color, FontField(&TFont::Color, false)},
            {"Font.Charset",
             Kind::Enum,
             FontField(&TFont::Charset, false),
             {{"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", 1}, {"SYMBOL_CHARSET", 2}}},
            {"Font.Style", Kind::Set, Ignore, {{"fsBold", 0}, {"fsItalic", 1}, {"fsUnderline", 2}, {"fsStrikeOut", 3}}},
            {"Align",
             Kind::Enum,
             Set(&TControl::Align),
             {{"alNone", alNone},
              {"alTop", alTop},
              {"alBottom", alBottom},
              {"alLeft", alLeft},
              {"alRight", alRight},
              {"alClient", alClient}}},
            {"OnMouseDown", Kind::Mouse, {}},
        });
    // Left, Top and Visible are repeated here to hide the rows of TControl: the position stays
    // unscaled and Visible is not written to the form. Width and Height still come from TControl.
    // Menu has no Apply, so Kind::MenuRef needs handling of its own.
    add("TForm", "TControl", {},
        {
            {"Left", Kind::Int, FormLeft},
            {"Top", Kind::Int, FormTop},
            {"ClientWidth", Kind::Scaled, FormClientWidth},
            {"ClientHeight", Kind::Scaled, FormClientHeight},
            {"Visible", Kind::Bool, Ignore},
            {"Caption", Kind::Str, Set(&TForm::Caption)},
            {"Constraints.MinWidth", Kind::Scaled, Constraint(&TSizeConstraints::MinWidth)},
            {"Constraints.MinHeight", Kind::Scaled, Constraint(&TSizeConstraints::MinHeight)},
            {"Constraints.MaxWidth", Kind::Scaled, Constraint(&TSizeConstraints::MaxWidth)},
            {"Constraints.MaxHeight", Kind::Scaled, Constraint(&TSizeConstraints::MaxHeight)},
            {"HorzScrollBar.Visible", Kind::Bool, ScrollBarVisible(&TForm::HorzScrollBar)},
            {"VertScrollBar.Visible", Kind::Bool, ScrollBarVisible(&TForm::VertScrollBar)},
            {"Menu", Kind::MenuRef, {}},
            {"Position",
             Kind::Enum,
             Set(&TForm::Position),
             {{"poDesigned", poDesigned},
              {"poDefault", poDefault},
              {"poDefaultPosOnly", poDefaultPosOnly},
              {"poDefaultSizeOnly", poDefaultSizeOnly},
              {"poScreenCenter", poScreenCenter},
              {"poDesktopCenter", poDesktopCenter},
              {"poMainFormCenter", poMainFormCenter},
              {"poOwnerFormCenter", poOwnerFormCenter}}},
            {"FormStyle", Kind::Enum, Set(&TForm::FormStyle), {{"fsNormal", fsNormal}, {"fsStayOnTop", fsStayOnTop}}},
            {"BorderStyle",
             Kind::Enum,
             FormBorderStyle,
             {{"bsNone", bsNone}, {"bsSingle", bsSingle}, {"bsSizeable", bsSizeable}, {"bsDialog", bsDialog}}},
            {"BorderIcons",
             Kind::Set,
             FormBorderIcons,
             {{"biSystemMenu", 0}, {"biMinimize", 1}, {"biMaximize", 2}, {"biHelp", 3}}},
            {"OldCreateOrder", Kind::Bool, Set(&TForm::OldCreateOrder)},
            {"Scaled", Kind::Bool, Set(&TForm::Scaled)},
            {"PixelsPerInch", Kind::Int, Set(&TForm::PixelsPerInch)},
            {"TextHeight", Kind::Int, Set(&TForm::TextHeight)},
            {"OnCreate", Kind::Notify, Handler(&TForm::OnCreate)},
            {"OnDestroy", Kind::Notify, Handler(&TForm::OnDestroy)},
            {"OnResize", Kind::Notify, Handler(&TForm::OnResize)},
        });
    // It has no rows of its own; its properties are found in TControl and TComponent.
    add("TPaintBox", "TControl", Create<TPaintBox>, {});
    add("TLabel", "TControl", Create<TLabel>,
        {
            {"Caption", Kind::Str, Set(&TLabel::Caption)},
            {"AutoSize", Kind::Bool, Set(&TLabel::AutoSize)},
            {"Transparent", Kind::Bool, Set(&TLabel::Transparent)},
        });
    add("TImage", "TControl", Create<TImage>,
        {
            {"Picture.File", Kind::Picture, ImagePicture},
            {"Transparent", Kind::Bool, Set(&TImage::Transparent)},
            {"Stretch", Kind::Bool, Set(&TImage::Stretch)},
        });
    // Panels is listed so that a layout holding it is accepted, though its contents are dropped.
    add("TStatusBar", "TControl", Create<TStatusBar>,
        {
            {"SimplePanel", Kind::Bool, Set(&TStatusBar::SimplePanel)},
            {"SimpleText", Kind::Str, Set(&TStatusBar::SimpleText)},
            {"Panels", Kind::Collection, Ignore},
            {"SizeGrip", Kind::Bool, Set(&TStatusBar::SizeGrip)},
        });
    add("TPanel", "TControl", Create<TPanel>,
        {
            {"Caption", Kind::Str, Set(&TPanel::Caption)},
            {"BevelInner", Kind::Enum, Set(&TPanel::BevelInner), bevels},
            {"BevelOuter", Kind::Enum, Set(&TPanel::BevelOuter), bevels},
            {"TabStop", Kind::Bool, Set(&TPanel::TabStop)},
            {"TabOrder", Kind::Int, Set(&TPanel::TabOrder)},
        });
    add("TMemo", "TControl", Create<TMemo>,
        {
            {"Lines.Strings", Kind::Strings, MemoLines},
            {"ReadOnly", Kind::Bool, Set(&TMemo::ReadOnly)},
            {"WordWrap", Kind::Bool, Set(&TMemo::WordWrap)},
            {"ScrollBars",
             Kind::Enum,
             Set(&TMemo::ScrollBars),
             {{"ssNone", ssNone}, {"ssHorizontal", ssHorizontal}, {"ssVertical", ssVertical}, {"ssBoth", ssBoth}}},
            {"TabOrder", Kind::Int, Set(&TMemo::TabOrder)},
            {"TabStop", Kind::Bool, Set(&TMemo::TabStop)},
            {"WantReturns", Kind::Bool, Set(&TMemo::WantReturns)},
            {"WantTabs", Kind::Bool, Set(&TMemo::WantTabs)},
        });
    add("TButton", "TControl", Create<TButton>,
        {
            {"Caption", Kind::Str, Set(&TButton::Caption)},
            {"Default", Kind::Bool, Set(&TButton::Default)},
            {"Cancel", Kind::Bool, Set(&TButton::Cancel)},
            {"ModalResult", Kind::Int, Set(&TButton::ModalResult)},
            {"TabOrder", Kind::Int, Set(&TButton::TabOrder)},
            {"TabStop", Kind::Bool, Set(&TButton::TabStop)},
            {"OnClick", Kind::Notify, Handler(&TButton::OnClick)},
        });
    // A main menu's place in the designer means nothing on screen.
    add("TMainMenu", "TComponent", Create<TMainMenu>,
        {
            {"Left", Kind::Int, Ignore},
            {"Top", Kind::Int, Ignore},
        });
    // The parent is TComponent, so control properties such as Left or Color are not found for a
    // menu item.
    add("TMenuItem", "TComponent", Create<TMenuItem>,
        {
            {"Caption", Kind::Str, Set(&TMenuItem::Caption)},
            {"Checked", Kind::Bool, Set(&TMenuItem::Checked)},
            {"RadioItem", Kind::Bool, Set(&TMenuItem::RadioItem)},
            {"Enabled", Kind::Bool, Set(&TMenuItem::Enabled)},
            {"GroupIndex", Kind::Int, Set(&TMenuItem::GroupIndex)},
            {"OnClick", Kind::Notify, Handler(&TMenuItem::OnClick)},
        });
}

// Built on the first call and shared from then on; the language makes that first construction
// thread-safe. Nothing changes the registry afterwards, so pointers from FindProp stay good until
// static objects are destroyed.
const Registry& Classes()
{
    static const Registry r;
    return r;
}

}  // namespace vcl::detail::layout
