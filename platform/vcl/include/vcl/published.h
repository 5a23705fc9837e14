// Published tables: the fields and handlers of a form class that its stored
// layout binds to, and the loading of that layout.
//
// Each form class lists its published fields and handlers once, as
// constant data:
//     static constexpr TPublished<TfrmMain> published[] = {
//         {"pboxGraph", &TfrmMain::pboxGraph}, {"FormCreate", &TfrmMain::FormCreate}, ...};
//     LoadLayout(this, "frmMainUnit", published);
// The layout binds `object X: TY` to field X and `OnEvent = Handler` to the
// handler named.
#pragma once

#include <vcl/classes.h>
#include <vcl/controls.h>
#include <vcl/forms.h>
#include <vcl/menus.h>

#include <functional>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

namespace vcl::detail {

enum class EntryKind { Field, Notify, Mouse };

// An entry as the loader uses it, for any form class.
struct PublishedEntry {
    String name;
    EntryKind kind;
    const char* fieldClass = nullptr;                    // VCL class name of a field's type
    std::function<bool(TForm*, TComponent*)> bindField;  // false: wrong class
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

// One published name of form class T: a field of one of the layer's
// component classes, or a handler. A literal type, so a table of them is
// constant data.
template <class T>
class TPublished {
public:
    using Handler = void (T::*)(TObject*);
    using MouseHandler = void (T::*)(TObject*, TMouseButton, TShiftState, int, int);
    using Member =
        std::variant<TPaintBox * T::*, TLabel * T::*, TImage * T::*, TStatusBar * T::*, TPanel * T::*, TMemo * T::*,
                     TButton * T::*, TMainMenu * T::*, TMenuItem * T::*, Handler, MouseHandler>;
    // No exit-time destructor for a table of these.
    static_assert(std::is_trivially_destructible_v<Member>);

    template <class M>
    requires std::is_constructible_v<Member, M>
    constexpr TPublished(const char* name, M member) : name_(name), member_(member) {}

    vcl::detail::PublishedEntry Entry() const
    {
        return std::visit([this](auto member) { return Erase(name_, member); }, member_);
    }

private:
    template <class C>
    static vcl::detail::PublishedEntry Erase(const char* name, C* T::*field)
    {
        vcl::detail::PublishedEntry e;
        e.name = name;
        e.kind = vcl::detail::EntryKind::Field;
        e.fieldClass = C::VclClassName;
        e.bindField = [field](TForm* f, TComponent* c) {
            C* typed = dynamic_cast<C*>(c);
            if (!typed)
                return false;
            static_cast<T*>(f)->*field = typed;
            return true;
        };
        return e;
    }
    static vcl::detail::PublishedEntry Erase(const char* name, Handler handler)
    {
        vcl::detail::PublishedEntry e;
        e.name = name;
        e.kind = vcl::detail::EntryKind::Notify;
        e.notify = [handler](TForm* f) { return TNotifyEvent(static_cast<T*>(f), handler); };
        return e;
    }
    static vcl::detail::PublishedEntry Erase(const char* name, MouseHandler handler)
    {
        vcl::detail::PublishedEntry e;
        e.name = name;
        e.kind = vcl::detail::EntryKind::Mouse;
        e.mouse = [handler](TForm* f) { return TMouseEvent(static_cast<T*>(f), handler); };
        return e;
    }

    const char* name_;
    Member member_;
};

// The entries of a published table as the loader takes them; LoadLayout
// makes one for each load.
template <class T>
class TPublishedTable : public vcl::detail::PublishedTableBase {
public:
    explicit TPublishedTable(std::span<const TPublished<T>> entries)
    {
        entries_.reserve(entries.size());
        for (const auto& e : entries)
            entries_.push_back(e.Entry());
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
// a published field of the class named. Objects nest at most 64 deep.
// Classes and properties:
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
void LoadLayout(T* form, const String& layoutName, std::type_identity_t<std::span<const TPublished<T>>> table)
{
    vcl::detail::LoadLayoutImpl(form, layoutName, TPublishedTable<T>(table));
}

// Checks a layout text against a published table without building anything;
// throws Exception as LoadLayout would.
void CheckLayout(const String& layoutName, const String& text, const vcl::detail::PublishedTableBase& table);
