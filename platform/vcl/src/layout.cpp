// Stored layouts: an `object Name: TClass ... end` tree of properties.
#include <vcl/vcl_p.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace vcl::detail {

namespace {

// One parsed property value, tagged by type. The reader knows just the written form, so True,
// clRed and alTop all arrive as Ident with the word in s; the meaning comes later from the
// property's Kind. Builder then puts the resulting number into i of its own copy, which is why the
// setters can read i for booleans, enums and colours alike.
struct Value {
    enum Type { Int, Str, Ident, Set, List, Collection } type = Int;
    long long i = 0;
    String s;                  // string or identifier
    std::vector<String> items; // set members or string list
};

// A property as written, kept in file order. The name may hold dots, as in Font.Name, and line is
// where the name stood, so that Checker can still report a position after the text has been read.
struct Prop {
    String name;
    Value value;
    int line;
};

// One object of the layout. A node owns its children through unique_ptr, so the whole tree goes
// with the root. Properties and children sit in separate lists: their order relative to each other
// in the text is lost, the order within each list is kept.
struct Node {
    String name, cls;
    int line = 0;
    std::vector<Prop> props;
    std::vector<std::unique_ptr<Node>> children;
};

// Reports a problem by throwing, from the reader and the checker alike. Callers rely on it not
// returning: the code after a call assumes that the condition just tested holds, for example that
// p_ is still inside the text.
[[noreturn]] void Fail(const String& layout, int line, const String& what)
{
    throw Exception("Layout '" + layout + "', line " + std::to_string(line) + ": " + what);
}

// ---- reader ------------------------------------------------------------------

class Reader {
public:
    // Keeps a reference to text, not a copy, so the text must outlive the reader. The tree it
    // returns holds its own strings and does not depend on the text.
    Reader(const String& layout, const String& text) : layout_(layout), t_(text) {}

    // Reads exactly one object. Blanks and comments may surround it, but anything else after its
    // closing 'end' is an error.
    std::unique_ptr<Node> ReadRoot()
    {
        Skip();
        auto n = ReadObject();
        Skip();
        if (p_ < t_.size())
            Fail(layout_, line_, "text after the last 'end'");
        return n;
    }

private:
    // Moves past white space and // comments. This is where line_ is counted up, so a newline must
    // not be consumed anywhere else; Ident and StringLiteral stop in front of one.
    void Skip()
    {
        while (p_ < t_.size()) {
            const char c = t_[p_];
            if (c == '\n') {
                ++line_;
                ++p_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++p_;
            } else if (c == '/' && p_ + 1 < t_.size() && t_[p_ + 1] == '/') {
                // Stops at the newline without taking it, so that the next round of the outer loop
                // counts the line.
                while (p_ < t_.size() && t_[p_] != '\n')
                    ++p_;
            } else {
                break;
            }
        }
    }
    // The cast matters: isalpha has undefined behaviour for a negative char, which a UTF-8 byte
    // can be where char is signed.
    bool IdentStart(char c) const { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
    // Reads a name after skipping blanks. With dotted set, Font.Name comes back as one word;
    // without it the name ends before the dot. The result has at least one character, otherwise it
    // fails.
    String Ident(bool dotted)
    {
        Skip();
        if (p_ >= t_.size() || !IdentStart(t_[p_]))
            Fail(layout_, line_, "name expected");
        std::size_t b = p_;
        while (p_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[p_])) || t_[p_] == '_' ||
                                  (dotted && t_[p_] == '.')))
            ++p_;
        return t_.substr(b, p_ - b);
    }
    void Expect(char c)
    {
        Skip();
        if (p_ >= t_.size() || t_[p_] != c)
            Fail(layout_, line_, String("'") + c + "' expected");
        ++p_;
    }
    // Skips blanks and tests the next character but does not consume it, so a caller that gets
    // true still has to step over it with ++p_ or Expect. At the end of the text it returns false.
    bool Peek(char c)
    {
        Skip();
        return p_ < t_.size() && t_[p_] == c;
    }
    // 'quoted' and #code pieces written together form one string; '+'
    // joins strings across lines.
    String StringLiteral()
    {
        // Collects the decoded text over all pieces. For example 'It''s'#33 gives It's! because
        // the doubled quote stands for one quote and #33 is the exclamation mark.
        String out;
        Skip();
        for (;;) {
            if (p_ < t_.size() && t_[p_] == '\'') {
                ++p_;
                for (;;) {
                    // A quoted piece must close on its own line. Longer text is continued with
                    // '+', which also keeps the line count right, as this loop does not touch
                    // line_.
                    if (p_ >= t_.size() || t_[p_] == '\n')
                        Fail(layout_, line_, "unterminated string");
                    if (t_[p_] == '\'') {
                        // A quote directly followed by another is a literal quote and the piece
                        // goes on; a single one closes it.
                        if (p_ + 1 < t_.size() && t_[p_ + 1] == '\'') {
                            out += '\'';
                            p_ += 2;
                            continue;
                        }
                        ++p_;
                        break;
                    }
                    out += t_[p_++];
                }
            } else if (p_ < t_.size() && t_[p_] == '#') {
                ++p_;
                long code = 0;
                bool digits = false;
                while (p_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[p_]))) {
                    code = code * 10 + (t_[p_++] - '0');
                    digits = true;
                    // Tested after each digit, so a long run of digits fails before code can
                    // overflow. 0x10FFFF is the highest Unicode code point.
                    if (code > 0x10FFFF)
                        Fail(layout_, line_, "character code out of range");
                }
                if (!digits)
                    Fail(layout_, line_, "character code expected");
                const char32_t ch = static_cast<char32_t>(code);
                // The code is taken as a Unicode code point and stored as UTF-8, so #233 adds the
                // two bytes C3 A9.
                out += vcl::detail::S(QString::fromUcs4(&ch, 1));
            } else {
                Fail(layout_, line_, "string expected");
            }
            // A piece that touches the previous one belongs to the same string. With a blank
            // between them it does not, which is what separates the entries of a list.
            if (p_ < t_.size() && (t_[p_] == '\'' || t_[p_] == '#'))
                continue;
            // Looks ahead for a '+', possibly some lines further down. If there is none, position
            // and line are both put back, so the blanks are skipped again by the next read and an
            // error is not reported on a later line than it should be. In a list, 'a' 'b' is
            // therefore two entries and 'a' + 'b' is one.
            const std::size_t save = p_;
            const int saveLine = line_;
            Skip();
            if (p_ < t_.size() && t_[p_] == '+') {
                ++p_;
                Skip();
                continue;
            }
            p_ = save;
            line_ = saveLine;
            return out;
        }
    }
    // Chooses the form of the value by its first character alone. Whether that form suits the
    // property is not known here and is left to Checker::CheckProp.
    Value ReadValue()
    {
        Skip();
        Value v;
        if (p_ >= t_.size())
            Fail(layout_, line_, "value expected");
        const char c = t_[p_];
        if (c == '\'' || c == '#') {
            v.type = Value::Str;
            v.s = StringLiteral();
        } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            v.type = Value::Int;
            bool neg = c == '-';
            if (neg)
                ++p_;
            if (p_ >= t_.size() || !std::isdigit(static_cast<unsigned char>(t_[p_])))
                Fail(layout_, line_, "number expected");
            long long n = 0;
            while (p_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[p_]))) {
                n = n * 10 + (t_[p_++] - '0');
                // Keeps n small enough that the multiplication cannot overflow however many digits
                // follow. One more than the largest 32-bit int is let through at this point,
                // because -2147483648 is valid; the same digits without the minus are refused
                // below.
                if (n > 0x7FFFFFFFLL + 1)
                    Fail(layout_, line_, "number out of range");
            }
            v.i = neg ? -n : n;
            if (!neg && n > 0x7FFFFFFFLL)
                Fail(layout_, line_, "number out of range");
        } else if (c == '[') {
            ++p_;
            v.type = Value::Set;
            // An empty set [] is valid. After a comma another name is required, so [a,] fails in
            // Ident.
            if (!Peek(']')) {
                for (;;) {
                    v.items.push_back(Ident(false));
                    if (Peek(',')) {
                        ++p_;
                        continue;
                    }
                    break;
                }
            }
            Expect(']');
        } else if (c == '(') {
            ++p_;
            v.type = Value::List;
            // List entries follow each other without commas. The test for a quote or # gives the
            // error at the entry itself; an unclosed list also ends there, as Peek returns false
            // at the end of the text.
            while (!Peek(')')) {
                if (!Peek('\'') && !Peek('#'))
                    Fail(layout_, line_, "string expected");
                v.items.push_back(StringLiteral());
            }
            Expect(')');
        } else if (c == '<') {
            ++p_;
            v.type = Value::Collection;
            if (!Peek('>'))
                Fail(layout_, line_, "only empty collections are supported");
            Expect('>');
        } else if (IdentStart(c)) {
            v.type = Value::Ident;
            v.s = Ident(false);
        } else {
            Fail(layout_, line_, String("unexpected '") + c + "'");
        }
        return v;
    }
    // Reads from the word 'object' to its matching 'end', calling itself for nested objects. The
    // caller has already skipped blanks, so line_ is the line of the keyword when it is stored.
    std::unique_ptr<Node> ReadObject()
    {
        auto n = std::make_unique<Node>();
        n->line = line_;
        const String kw = Ident(false);
        if (kw != "object")
            Fail(layout_, line_, "'object' expected");
        n->name = Ident(false);
        Expect(':');
        n->cls = Ident(false);
        for (;;) {
            Skip();
            if (p_ >= t_.size())
                Fail(layout_, line_, "'end' expected");
            const int line = line_;
            const std::size_t save = p_;
            // Dots are allowed here because the word may be a property name. The words 'end' and
            // 'object' are recognised first and so cannot be used as property names.
            const String word = Ident(true);
            if (word == "end")
                return n;
            if (word == "object") {
                // Steps back so that the nested call reads the keyword itself. Only the position
                // needs restoring, since a word does not cross a line.
                p_ = save;
                n->children.push_back(ReadObject());
                continue;
            }
            Expect('=');
            Value v = ReadValue();
            n->props.push_back({word, std::move(v), line});
        }
    }

    String layout_;
    const String& t_;
    std::size_t p_ = 0;
    int line_ = 1;
};

// ---- classes and properties ---------------------------------------------------------

enum class Kind { Collection, Int, Scaled, Bool, Str, Color, Enum, Set, Strings, Notify, Mouse, MenuRef, Picture };

struct Ctx;
using Apply = std::function<void(TComponent*, const Value&, Ctx&)>;

// How one property is checked and set: kind decides which values Checker accepts and how Builder
// converts them, and apply stores the converted value. For Kind::Mouse and Kind::MenuRef apply
// stays empty, because Builder deals with those before it would call it; calling an empty
// std::function throws.
struct PropDesc {
    Kind kind;
    std::vector<std::pair<String, int>> names;  // enum or set members
    Apply apply;
};

// A class that layouts can name. Its props hold just what it adds or overrides; the rest is found
// through parent, which is empty for the root of the hierarchy. create is empty for classes that
// cannot be a child in a layout.
struct ClassDesc {
    String name, parent;
    std::function<TComponent*(TComponent*)> create;
    std::map<String, PropDesc> props;
};

// State shared by the setters during one load. form and table have no default and must be set
// before any property is applied. The equal scale values mean no scaling.
struct Ctx {
    TForm* form;
    int scaleNum = 13, scaleDen = 13;
    // Work put off until all components exist, such as a reference to a menu that comes later in
    // the layout.
    std::vector<std::function<void()>> fixups;
    std::map<String, TComponent*> byName;
    const PublishedTableBase* table;
    int Scale(long long v) const
    {
        if (scaleNum == scaleDen)
            return static_cast<int>(v);
        // Multiplies before dividing, in 64 bits, and rounds to nearest with halves away from
        // zero. With 16 over 13, 100 gives (1600 + 6) / 13 = 123, and -11 gives (-176 - 6) / 13 =
        // -14. The sign test is needed because integer division cuts towards zero.
        const long long p = v * scaleNum;
        const long long q = (p >= 0 ? p + scaleDen / 2 : p - scaleDen / 2) / scaleDen;
        return static_cast<int>(q);
    }
};

// Colour names that a layout may use. Checker and Builder both search this list, so a name that
// passes the check is also found when the value is applied. A colour written as a number does not
// pass through it.
const std::vector<std::pair<String, int>> kColors = {
    {"clBlack", clBlack}, {"clWhite", clWhite}, {"clBlue", clBlue}, {"clGreen", clGreen},
    {"clYellow", clYellow}, {"clRed", clRed}, {"clGray", clGray}, {"clSilver", clSilver},
    {"clNavy", clNavy}, {"clMaroon", clMaroon}, {"clLime", clLime}, {"clAqua", clAqua},
    {"clFuchsia", clFuchsia}, {"clTeal", clTeal}, {"clOlive", clOlive}, {"clPurple", clPurple}, {"clBtnFace", clBtnFace}, {"clWindow", clWindow},
    {"clWindowText", clWindowText}};

// Returns -1 for a name that is not listed, and Checker takes any negative result as unknown.
// Values in a names table must therefore not be negative.
int EnumValue(const PropDesc& d, const String& ident)
{
    for (const auto& [n, v] : d.names)
        if (n == ident)
            return v;
    return -1;
}

// An unchecked downcast. It holds because a setter is found through the component's own class or
// one of its ancestors, so a setter registered for TLabel is not run on a TButton.
template <class C>
C* As(TComponent* c)
{
    return static_cast<C*>(c);
}

// The table of known classes and their properties. A property missing here makes the layout fail
// the check, so some entries exist with a setter that does nothing, just to let the stored value
// through.
struct Registry {
    std::map<String, ClassDesc> classes;

    // The returned reference stays valid while more classes are added, since std::map does not
    // move its elements; the constructor below depends on this.
    ClassDesc& Add(const String& name, const String& parent, std::function<TComponent*(TComponent*)> create = {})
    {
        auto& d = classes[name];
        d.name = name;
        d.parent = parent;
        d.create = std::move(create);
        return d;
    }
    // Searches the class first and then its ancestors, so the nearest entry wins. TForm's Left,
    // which is not scaled, thus hides the scaled one of TControl. Returns null if the chain ends
    // without a match.
    const PropDesc* FindProp(const String& cls, const String& prop) const
    {
        for (String c = cls; !c.empty();) {
            auto it = classes.find(c);
            if (it == classes.end())
                return nullptr;
            auto p = it->second.props.find(prop);
            if (p != it->second.props.end())
                return &p->second;
            c = it->second.parent;
        }
        return nullptr;
    }
    // True for the class itself as well as for its ancestors: TButton is a TButton, a TControl and
    // a TComponent. An unknown class gives false unless it equals base.
    bool IsA(const String& cls, const String& base) const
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

    Registry()
    {
        auto& comp = Add("TComponent", "");
        comp.props["Tag"] = {Kind::Int, {}, [](TComponent* c, const Value& v, Ctx&) { c->Tag = static_cast<int>(v.i); }};

        auto& ctl = Add("TControl", "TComponent");
        // Makes the setter for one of the four bounds: 0 left, 1 top, 2 width, 3 height. It reads
        // the current bounds, replaces one and sets all four again, so the properties can come in
        // any order and those not stored keep their value.
        auto geo = [](int which) {
            return PropDesc{Kind::Scaled, {}, [which](TComponent* c, const Value& v, Ctx& x) {
                                auto* t = As<TControl>(c);
                                const int n = x.Scale(v.i);
                                int l = t->GetLeft(), tp = t->GetTop(), w = t->GetWidth(), h = t->GetHeight();
                                (which == 0 ? l : which == 1 ? tp : which == 2 ? w : h) = n;
                                t->SetBounds(l, tp, w, h);
                            }};
        };
        ctl.props["Left"] = geo(0);
        ctl.props["Top"] = geo(1);
        ctl.props["Width"] = geo(2);
        ctl.props["Height"] = geo(3);
        ctl.props["Visible"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TControl>(c)->Visible = v.i != 0; }};
        ctl.props["IsControl"] = {Kind::Bool, {}, [](TComponent*, const Value&, Ctx&) {}};
        ctl.props["Color"] = {Kind::Color, {}, [](TComponent* c, const Value& v, Ctx&) { As<TControl>(c)->Color = static_cast<TColor>(v.i); }};
        ctl.props["ParentColor"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) {
                                        auto* t = As<TControl>(c);
                                        t->ParentColor = v.i != 0;
                                        t->ColorChanged();
                                    }};
        ctl.props["ParentFont"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TControl>(c)->ParentFont = v.i != 0; }};
        // The Font setters write to the Font object and then call FontChanged, so that the control
        // hears of a change made behind it. A new Font property needs the same call.
        ctl.props["Font.Name"] = {Kind::Str, {}, [](TComponent* c, const Value& v, Ctx&) { As<TControl>(c)->Font->Name = v.s; As<TControl>(c)->FontChanged(); }};
        ctl.props["Font.Height"] = {Kind::Scaled, {}, [](TComponent* c, const Value& v, Ctx& x) { As<TControl>(c)->Font->Height = x.Scale(v.i); As<TControl>(c)->FontChanged(); }};
        ctl.props["Font.Color"] = {Kind::Color, {}, [](TComponent* c, const Value& v, Ctx&) { As<TControl>(c)->Font->Color = static_cast<TColor>(v.i); As<TControl>(c)->FontChanged(); }};
        ctl.props["Font.Charset"] = {Kind::Enum, {{"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", 1}, {"SYMBOL_CHARSET", 2}},
                                     [](TComponent* c, const Value& v, Ctx&) { As<TControl>(c)->Font->Charset = static_cast<int>(v.i); As<TControl>(c)->FontChanged(); }};
        ctl.props["Font.Style"] = {Kind::Set, {{"fsBold", 0}, {"fsItalic", 1}, {"fsUnderline", 2}, {"fsStrikeOut", 3}},
                                   [](TComponent*, const Value&, Ctx&) {}};
        ctl.props["Align"] = {Kind::Enum, {{"alNone", alNone}, {"alTop", alTop}, {"alBottom", alBottom}, {"alLeft", alLeft}, {"alRight", alRight}, {"alClient", alClient}},
                              [](TComponent* c, const Value& v, Ctx&) { As<TControl>(c)->Align = static_cast<TAlign>(v.i); }};
        ctl.props["OnMouseDown"] = {Kind::Mouse, {}, {}};

        auto& form = Add("TForm", "TControl");
        // The form's own position is taken as stored, whereas its client size below is scaled with
        // the text height.
        form.props["Left"] = {Kind::Int, {}, [](TComponent* c, const Value& v, Ctx&) { auto* f = As<TForm>(c); f->SetBounds(static_cast<int>(v.i), f->GetTop(), f->GetWidth(), f->GetHeight()); }};
        form.props["Top"] = {Kind::Int, {}, [](TComponent* c, const Value& v, Ctx&) { auto* f = As<TForm>(c); f->SetBounds(f->GetLeft(), static_cast<int>(v.i), f->GetWidth(), f->GetHeight()); }};
        // Width and height of the client area are set one at a time, each keeping the other's
        // current value, so either may come first or be left out.
        form.props["ClientWidth"] = {Kind::Scaled, {}, [](TComponent* c, const Value& v, Ctx& x) { auto* f = As<TForm>(c); f->SetClientSize(x.Scale(v.i), f->GetClientHeight()); }};
        form.props["ClientHeight"] = {Kind::Scaled, {}, [](TComponent* c, const Value& v, Ctx& x) { auto* f = As<TForm>(c); f->SetClientSize(f->GetClientWidth(), x.Scale(v.i)); }};
        // Hides the entry of TControl, so a stored Visible is checked but leaves the form as it is
        // during loading.
        form.props["Visible"] = {Kind::Bool, {}, [](TComponent*, const Value&, Ctx&) {}};
        form.props["Caption"] = {Kind::Str, {}, [](TComponent* c, const Value& v, Ctx&) { As<TForm>(c)->Caption = v.s; }};
        // The pointer to member selects which limit the setter writes, so one lambda serves all
        // four constraints. They are scaled like the client size they limit.
        auto constraint = [](int TSizeConstraints::*m) {
            return PropDesc{Kind::Scaled, {}, [m](TComponent* c, const Value& v, Ctx& x) { As<TForm>(c)->Constraints.*m = x.Scale(v.i); }};
        };
        form.props["Constraints.MinWidth"] = constraint(&TSizeConstraints::MinWidth);
        form.props["Constraints.MinHeight"] = constraint(&TSizeConstraints::MinHeight);
        form.props["Constraints.MaxWidth"] = constraint(&TSizeConstraints::MaxWidth);
        form.props["Constraints.MaxHeight"] = constraint(&TSizeConstraints::MaxHeight);
        form.props["HorzScrollBar.Visible"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TForm>(c)->HorzScrollBar.Visible = v.i != 0; }};
        form.props["VertScrollBar.Visible"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TForm>(c)->VertScrollBar.Visible = v.i != 0; }};
        form.props["Menu"] = {Kind::MenuRef, {}, {}};
        form.props["Position"] = {Kind::Enum,
                                  {{"poDesigned", poDesigned}, {"poDefault", poDefault}, {"poDefaultPosOnly", poDefaultPosOnly},
                                   {"poDefaultSizeOnly", poDefaultSizeOnly}, {"poScreenCenter", poScreenCenter},
                                   {"poDesktopCenter", poDesktopCenter}, {"poMainFormCenter", poMainFormCenter},
                                   {"poOwnerFormCenter", poOwnerFormCenter}},
                                  [](TComponent* c, const Value& v, Ctx&) { As<TForm>(c)->Position = static_cast<TPosition>(v.i); }};
        form.props["FormStyle"] = {Kind::Enum, {{"fsNormal", fsNormal}, {"fsStayOnTop", fsStayOnTop}},
                                   [](TComponent* c, const Value& v, Ctx&) { As<TForm>(c)->FormStyle = static_cast<TFormStyle>(v.i); }};
        // The client size is read before the border changes and set again afterwards. So it does
        // not matter whether BorderStyle comes before or after ClientWidth and ClientHeight in the
        // layout.
        form.props["BorderStyle"] = {Kind::Enum, {{"bsNone", bsNone}, {"bsSingle", bsSingle}, {"bsSizeable", bsSizeable}, {"bsDialog", bsDialog}},
                                     [](TComponent* c, const Value& v, Ctx&) {
                                         auto* f = As<TForm>(c);
                                         const int cw = f->GetClientWidth(), ch = f->GetClientHeight();
                                         f->BorderStyle = static_cast<TBorderStyle>(v.i);
                                         f->SetClientSize(cw, ch);
                                     }};
        // The stored set replaces all four icons: it starts with everything off and turns on what
        // is named, so [biSystemMenu] leaves the other three off. The numbers next to the names
        // serve just the check that a name is known.
        form.props["BorderIcons"] = {Kind::Set, {{"biSystemMenu", 0}, {"biMinimize", 1}, {"biMaximize", 2}, {"biHelp", 3}},
                                     [](TComponent* c, const Value& v, Ctx&) {
                                         TBorderIcons b{false, false, false, false};
                                         for (const String& s : v.items) {
                                             if (s == "biSystemMenu") b.SystemMenu = true;
                                             if (s == "biMinimize") b.Minimize = true;
                                             if (s == "biMaximize") b.Maximize = true;
                                             if (s == "biHelp") b.Help = true;
                                         }
                                         As<TForm>(c)->BorderIcons = b;
                                     }};
        form.props["OldCreateOrder"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TForm>(c)->OldCreateOrder = v.i != 0; }};
        form.props["Scaled"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TForm>(c)->Scaled = v.i != 0; }};
        form.props["PixelsPerInch"] = {Kind::Int, {}, [](TComponent* c, const Value& v, Ctx&) { As<TForm>(c)->PixelsPerInch = static_cast<int>(v.i); }};
        form.props["TextHeight"] = {Kind::Int, {}, [](TComponent* c, const Value& v, Ctx&) { As<TForm>(c)->TextHeight = static_cast<int>(v.i); }};
        // The table entry makes a handler bound to the form being loaded. Find is used without a
        // null test because Checker has already made sure that the name is there and is of the
        // Notify kind. The same goes for the other event setters.
        form.props["OnCreate"] = {Kind::Notify, {}, [](TComponent* c, const Value& v, Ctx& x) { As<TForm>(c)->OnCreate = x.table->Find(v.s)->notify(x.form); }};
        form.props["OnDestroy"] = {Kind::Notify, {}, [](TComponent* c, const Value& v, Ctx& x) { As<TForm>(c)->OnDestroy = x.table->Find(v.s)->notify(x.form); }};
        form.props["OnResize"] = {Kind::Notify, {}, [](TComponent* c, const Value& v, Ctx& x) { As<TForm>(c)->OnResize = x.table->Find(v.s)->notify(x.form); }};

        Add("TPaintBox", "TControl", [](TComponent* o) { return new TPaintBox(o); });

        auto& label = Add("TLabel", "TControl", [](TComponent* o) { return new TLabel(o); });
        label.props["Caption"] = {Kind::Str, {}, [](TComponent* c, const Value& v, Ctx&) { As<TLabel>(c)->Caption = v.s; }};
        label.props["AutoSize"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TLabel>(c)->AutoSize = v.i != 0; }};
        label.props["Transparent"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TLabel>(c)->Transparent = v.i != 0; }};

        auto& image = Add("TImage", "TControl", [](TComponent* o) { return new TImage(o); });
        image.props["Picture.File"] = {Kind::Picture, {}, [](TComponent* c, const Value& v, Ctx&) { As<TImage>(c)->LoadPicture(v.s); }};
        image.props["Transparent"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TImage>(c)->Transparent = v.i != 0; }};
        image.props["Stretch"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TImage>(c)->Stretch = v.i != 0; }};

        auto& status = Add("TStatusBar", "TControl", [](TComponent* o) { return new TStatusBar(o); });
        status.props["SimplePanel"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TStatusBar>(c)->SimplePanel = v.i != 0; }};
        status.props["SimpleText"] = {Kind::Str, {}, [](TComponent* c, const Value& v, Ctx&) { As<TStatusBar>(c)->SimpleText = v.s; }};
        // The reader accepts nothing but the empty collection <>, so there is nothing to apply.
        status.props["Panels"] = {Kind::Collection, {}, [](TComponent*, const Value&, Ctx&) {}};
        status.props["SizeGrip"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TStatusBar>(c)->SizeGrip = v.i != 0; }};

        const std::vector<std::pair<String, int>> bevels = {{"bvNone", bvNone}, {"bvLowered", bvLowered}, {"bvRaised", bvRaised}, {"bvSpace", bvSpace}};
        auto& panel = Add("TPanel", "TControl", [](TComponent* o) { return new TPanel(o); });
        panel.props["Caption"] = {Kind::Str, {}, [](TComponent* c, const Value& v, Ctx&) { As<TPanel>(c)->Caption = v.s; }};
        panel.props["BevelInner"] = {Kind::Enum, bevels, [](TComponent* c, const Value& v, Ctx&) { As<TPanel>(c)->BevelInner = static_cast<TBevelCut>(v.i); }};
        panel.props["BevelOuter"] = {Kind::Enum, bevels, [](TComponent* c, const Value& v, Ctx&) { As<TPanel>(c)->BevelOuter = static_cast<TBevelCut>(v.i); }};
        panel.props["TabStop"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TPanel>(c)->TabStop = v.i != 0; }};
        panel.props["TabOrder"] = {Kind::Int, {}, [](TComponent* c, const Value& v, Ctx&) { As<TPanel>(c)->TabOrder = static_cast<int>(v.i); }};

        auto& memo = Add("TMemo", "TControl", [](TComponent* o) { return new TMemo(o); });
        // Joins the entries with a newline between them and none at the end: ('a' 'b') becomes a,
        // newline, b, and an empty list becomes empty text.
        memo.props["Lines.Strings"] = {Kind::Strings, {}, [](TComponent* c, const Value& v, Ctx&) {
                                           String text;
                                           for (std::size_t i = 0; i < v.items.size(); ++i)
                                               text += (i ? "\n" : "") + v.items[i];
                                           As<TMemo>(c)->Lines->SetText(text);
                                       }};
        memo.props["ReadOnly"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TMemo>(c)->ReadOnly = v.i != 0; }};
        memo.props["WordWrap"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TMemo>(c)->WordWrap = v.i != 0; }};
        memo.props["ScrollBars"] = {Kind::Enum, {{"ssNone", ssNone}, {"ssHorizontal", ssHorizontal}, {"ssVertical", ssVertical}, {"ssBoth", ssBoth}},
                                    [](TComponent* c, const Value& v, Ctx&) { As<TMemo>(c)->ScrollBars = static_cast<TScrollStyle>(v.i); }};
        memo.props["TabOrder"] = {Kind::Int, {}, [](TComponent* c, const Value& v, Ctx&) { As<TMemo>(c)->TabOrder = static_cast<int>(v.i); }};
        memo.props["TabStop"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TMemo>(c)->TabStop = v.i != 0; }};
        memo.props["WantReturns"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TMemo>(c)->WantReturns = v.i != 0; }};
        memo.props["WantTabs"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TMemo>(c)->WantTabs = v.i != 0; }};

        auto& button = Add("TButton", "TControl", [](TComponent* o) { return new TButton(o); });
        button.props["Caption"] = {Kind::Str, {}, [](TComponent* c, const Value& v, Ctx&) { As<TButton>(c)->Caption = v.s; }};
        button.props["Default"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TButton>(c)->Default = v.i != 0; }};
        button.props["Cancel"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TButton>(c)->Cancel = v.i != 0; }};
        button.props["ModalResult"] = {Kind::Int, {}, [](TComponent* c, const Value& v, Ctx&) { As<TButton>(c)->ModalResult = static_cast<int>(v.i); }};
        button.props["TabOrder"] = {Kind::Int, {}, [](TComponent* c, const Value& v, Ctx&) { As<TButton>(c)->TabOrder = static_cast<int>(v.i); }};
        button.props["TabStop"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TButton>(c)->TabStop = v.i != 0; }};
        // The handler belongs to the form, not to the button, which is why it is made with x.form
        // and not with c.
        button.props["OnClick"] = {Kind::Notify, {}, [](TComponent* c, const Value& v, Ctx& x) { As<TButton>(c)->OnClick = x.table->Find(v.s)->notify(x.form); }};

        auto& mainMenu = Add("TMainMenu", "TComponent", [](TComponent* o) { return new TMainMenu(o); });
        // TMainMenu descends from TComponent and so has no bounds to inherit. Left and Top are
        // listed here so that a layout which stores them passes the check; they have no effect.
        mainMenu.props["Left"] = {Kind::Int, {}, [](TComponent*, const Value&, Ctx&) {}};
        mainMenu.props["Top"] = {Kind::Int, {}, [](TComponent*, const Value&, Ctx&) {}};

        auto& item = Add("TMenuItem", "TComponent", [](TComponent* o) { return new TMenuItem(o); });
        item.props["Caption"] = {Kind::Str, {}, [](TComponent* c, const Value& v, Ctx&) { As<TMenuItem>(c)->Caption = v.s; }};
        item.props["Checked"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TMenuItem>(c)->Checked = v.i != 0; }};
        item.props["RadioItem"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TMenuItem>(c)->RadioItem = v.i != 0; }};
        item.props["Enabled"] = {Kind::Bool, {}, [](TComponent* c, const Value& v, Ctx&) { As<TMenuItem>(c)->Enabled = v.i != 0; }};
        item.props["GroupIndex"] = {Kind::Int, {}, [](TComponent* c, const Value& v, Ctx&) { As<TMenuItem>(c)->GroupIndex = static_cast<int>(v.i); }};
        item.props["OnClick"] = {Kind::Notify, {}, [](TComponent* c, const Value& v, Ctx& x) { As<TMenuItem>(c)->OnClick = x.table->Find(v.s)->notify(x.form); }};
    }
};

// Built on the first call and constant from then on; C++ makes the initialisation of a local
// static safe between threads. Pointers to its entries stay valid for the rest of the run.
const Registry& Classes()
{
    static const Registry r;
    return r;
}

// ---- checking ------------------------------------------------------------------------

class Checker {
public:
    // Tests a whole tree against the registry and the form's published table before any component
    // is made. Builder looks things up without testing the result, so whatever it relies on has to
    // be refused here. Keeps a reference to the table.
    Checker(const String& layout, const PublishedTableBase& table) : layout_(layout), table_(table) {}

    void Check(const Node& root)
    {
        // Names are collected from the whole tree first, because the form's Menu property is
        // checked before its children and may name a menu further down.
        Collect(root, true);
        // The root is checked as a TForm whatever class the layout gives it, since the form's own
        // class is not in the registry. The null parent skips the tests that apply to placed
        // components.
        CheckNode(root, "TForm", nullptr);
    }

private:
    void Collect(const Node& n, bool root)
    {
        if (!root) {
            // Names must be unique over the whole tree, not just among siblings, as Builder keeps
            // all of them in one flat map. The root's name is not part of this.
            if (!names_.emplace(n.name, n.cls).second)
                Fail(layout_, n.line, "component '" + n.name + "' appears twice");
        }
        for (const auto& c : n.children)
            Collect(*c, false);
    }
    void CheckNode(const Node& n, const String& cls, const String* parentCls)
    {
        const Registry& reg = Classes();
        if (parentCls) {
            // The base classes and TForm are in the registry but have no create function, so they
            // are refused as children just like a class that is not there.
            if (!reg.classes.count(cls) || cls == "TForm" || cls == "TControl" || cls == "TComponent")
                Fail(layout_, n.line, "unknown class '" + cls + "'");
            // Which parent may hold what: controls go in the form or a TPanel, a main menu in the
            // form, menu items in a main menu or another item. Builder's casts of the parent
            // depend on these rules, so a new container class has to be added in both places.
            const bool ok = reg.IsA(cls, "TControl") ? (reg.IsA(*parentCls, "TForm") || *parentCls == "TPanel")
                            : cls == "TMainMenu"     ? reg.IsA(*parentCls, "TForm")
                            : cls == "TMenuItem"     ? (*parentCls == "TMainMenu" || *parentCls == "TMenuItem")
                                                     : false;
            if (!ok)
                Fail(layout_, n.line, "'" + n.name + ": " + cls + "' cannot be placed in a " + *parentCls);
            const PublishedEntry* e = table_.Find(n.name);
            if (!e || e->kind != EntryKind::Field)
                Fail(layout_, n.line, "unknown component field '" + n.name + "'");
            // The field may be declared as the component's class or as an ancestor of it: a
            // TButton fits a TControl field, but a TControl-only component would not fit a TButton
            // field.
            if (!reg.IsA(cls, e->fieldClass))
                Fail(layout_, n.line, "component field '" + n.name + "' is not a " + cls);
        }
        for (const Prop& p : n.props)
            CheckProp(cls, p);
        // Passes on cls and not n.cls, so that children of the root see TForm as their parent
        // instead of the form's own class name.
        for (const auto& c : n.children)
            CheckNode(*c, c->cls, &cls);
    }
    void CheckProp(const String& cls, const Prop& p)
    {
        const PropDesc* d = Classes().FindProp(cls, p.name);
        if (!d)
            Fail(layout_, p.line, "unknown property '" + p.name + "' of " + cls);
        const Value& v = p.value;
        // Throws through Fail, so the cases below go on as if the type were right, for instance
        // when they read v.s.
        auto bad = [&] { Fail(layout_, p.line, "bad value for property '" + p.name + "'"); };
        switch (d->kind) {
        case Kind::Int:
        case Kind::Scaled:
            if (v.type != Value::Int) bad();
            break;
        case Kind::Bool:
            if (v.type != Value::Ident) bad();
            if (v.s != "True" && v.s != "False")
                Fail(layout_, p.line, "unknown value '" + v.s + "' for property '" + p.name + "'");
            break;
        case Kind::Str:
        case Kind::Picture:
            if (v.type != Value::Str) bad();
            // The null output asks just whether the picture exists; its data is not needed here.
            if (d->kind == Kind::Picture && !FindResource(v.s, ".xpm", nullptr))
                Fail(layout_, p.line, "unknown picture '" + v.s + "'");
            break;
        case Kind::Color:
            if (v.type == Value::Int) break;
            if (v.type != Value::Ident) bad();
            if (std::none_of(kColors.begin(), kColors.end(), [&](const auto& c) { return c.first == v.s; }))
                Fail(layout_, p.line, "unknown value '" + v.s + "' for property '" + p.name + "'");
            break;
        case Kind::Enum:
            if (v.type != Value::Ident) bad();
            if (EnumValue(*d, v.s) < 0)
                Fail(layout_, p.line, "unknown value '" + v.s + "' for property '" + p.name + "'");
            break;
        case Kind::Set:
            if (v.type != Value::Set) bad();
            for (const String& s : v.items)
                if (EnumValue(*d, s) < 0)
                    Fail(layout_, p.line, "unknown value '" + s + "' for property '" + p.name + "'");
            break;
        case Kind::Strings:
            if (v.type != Value::List) bad();
            break;
        case Kind::Collection:
            if (v.type != Value::Collection) bad();
            break;
        case Kind::Notify:
        case Kind::Mouse: {
            if (v.type != Value::Ident) bad();
            const PublishedEntry* e = table_.Find(v.s);
            const EntryKind want = d->kind == Kind::Notify ? EntryKind::Notify : EntryKind::Mouse;
            // A name that belongs to a component field counts as unknown, since it is no handler
            // at all. A handler of the other kind gets its own message.
            if (!e || e->kind == EntryKind::Field)
                Fail(layout_, p.line, "unknown handler '" + v.s + "'");
            if (e->kind != want)
                Fail(layout_, p.line, "handler '" + v.s + "' does not fit " + p.name);
            break;
        }
        case Kind::MenuRef: {
            if (v.type != Value::Ident) bad();
            auto it = names_.find(v.s);
            if (it == names_.end() || it->second != "TMainMenu")
                Fail(layout_, p.line, "unknown main menu '" + v.s + "'");
            break;
        }
        }
    }

    String layout_;
    const PublishedTableBase& table_;
    std::map<String, String> names_;
};

// ---- building -------------------------------------------------------------------------

class Builder {
public:
    // Makes the components from a tree that has passed Checker. It keeps a reference to the
    // context, which must outlive it.
    Builder(Ctx& ctx) : x_(ctx) {}

    // Applies the properties in the order of the layout, so a later one sees the effect of an
    // earlier one and a repeated one wins. Each value is copied, as its number is filled in here
    // and the tree stays unchanged.
    void ApplyProps(TComponent* c, const String& cls, const Node& n)
    {
        for (const Prop& p : n.props) {
            const PropDesc* d = Classes().FindProp(cls, p.name);
            Value v = p.value;
            if (d->kind == Kind::Bool)
                v.i = v.s == "True";
            else if (d->kind == Kind::Color && v.type == Value::Ident)
                v.i = std::find_if(kColors.begin(), kColors.end(), [&](const auto& k) { return k.first == v.s; })->second;
            else if (d->kind == Kind::Enum)
                v.i = EnumValue(*d, v.s);
            if (d->kind == Kind::Mouse) {
                As<TControl>(c)->OnMouseDown = x_.table->Find(v.s)->mouse(x_.form);
                continue;
            }
            if (d->kind == Kind::MenuRef) {
                const String name = v.s;
                Ctx* x = &x_;
                // The menu may not exist yet, because the form's properties are applied before its
                // children are made. The name is captured by value and looked up when the fixup
                // runs; the context is captured by pointer and must still be alive then.
                x_.fixups.push_back([x, name] { x->form->SetMenu(static_cast<TMainMenu*>(x->byName.at(name))); });
                continue;
            }
            d->apply(c, v, x_);
        }
    }

    void Children(const Node& n, TComponent* parent)
    {
        for (const auto& cn : n.children) {
            const ClassDesc& d = Classes().classes.at(cn->cls);
            // The form is passed to the constructor however deep the component is nested. Its
            // place in the tree is set separately below.
            TComponent* c = d.create(x_.form);
            c->Name = cn->name;
            x_.byName[cn->name] = c;
            // A control gets its parent before its properties, so setters already run on a control
            // that has been placed. A main menu matches neither branch; it is attached to the form
            // by the Menu property.
            if (auto* ctl = dynamic_cast<TControl*>(c))
                ctl->SetParent(static_cast<TControl*>(parent));
            else if (auto* item = dynamic_cast<TMenuItem*>(c)) {
                // Items directly under a main menu go into its Items, deeper ones into the item
                // above them. The checked placement rules leave no other kind of parent.
                if (auto* mm = dynamic_cast<TMainMenu*>(parent))
                    mm->Items->Add(item);
                else
                    static_cast<TMenuItem*>(parent)->Add(item);
            }
            x_.table->Find(cn->name)->bindField(x_.form, c);
            // A component's own properties come before its children, so a panel has its stored
            // size by the time controls are put into it.
            ApplyProps(c, cn->cls, *cn);
            Children(*cn, c);
        }
    }

private:
    Ctx& x_;
};

// Shared by loading and by CheckLayout, so both refuse the same layouts with the same messages.
// Throws on the first problem; otherwise the returned tree meets what Builder expects.
std::unique_ptr<Node> ReadAndCheck(const String& layout, const String& text, const PublishedTableBase& table)
{
    auto root = Reader(layout, text).ReadRoot();
    Checker(layout, table).Check(*root);
    return root;
}

}  // namespace

// Searches in order and compares names exactly, including case. The result points into the table,
// so it is valid as long as the entries are; null means that the name is not published.
const PublishedEntry* PublishedTableBase::Find(const String& name) const
{
    for (const auto& e : entries_)
        if (e.name == name)
            return &e;
    return nullptr;
}

class Loader {
public:
    // Reads and checks the layout before touching the form, so a faulty one throws with the form
    // unchanged. After that the order is fixed: scale, form properties, children, fixups,
    // FinishLayout.
    static void Load(TForm* form, const String& layout, const PublishedTableBase& table)
    {
        std::string text;
        if (!FindResource(layout, ".dfm", &text))
            throw Exception("Layout '" + layout + "' is not embedded");
        auto root = ReadAndCheck(layout, text, table);
        Ctx ctx;
        ctx.form = form;
        ctx.table = &table;
        int stored = 13;
        bool scaled = true;
        // The scale has to be known before the first scaled property is applied, and TextHeight
        // may come after such a property. So these two are picked out in a pass of their own;
        // without them the layout counts as scaled, with a text height of 13.
        for (const Prop& p : root->props) {
            if (p.name == "TextHeight")
                stored = static_cast<int>(p.value.i);
            if (p.name == "Scaled")
                scaled = p.value.s == "True";
        }
        const int screen = ScreenTextHeight();
        // Scales by the ratio of the screen's text height to the stored one. Stored 13 on a screen
        // with 16 turns a ClientWidth of 260 into (4160 + 6) / 13 = 320. Scaled = False, or a
        // stored height of zero or less, leaves the sizes as they are and avoids a division by
        // zero.
        if (scaled && stored > 0 && stored != screen) {
            ctx.scaleNum = screen;
            ctx.scaleDen = stored;
        }
        form->Name = root->name;
        Builder b(ctx);
        b.ApplyProps(form, "TForm", *root);
        b.Children(*root, form);
        // All components are in byName by now, so the lookups in the fixups succeed.
        for (auto& f : ctx.fixups)
            f();
        form->FinishLayout();
    }
};

void LoadLayoutImpl(TForm* form, const String& layoutName, const PublishedTableBase& table)
{
    Loader::Load(form, layoutName, table);
}

}  // namespace vcl::detail

// Runs the reader and the checker on a given text without making a form. It returns normally if
// the layout is good and throws the same Exception as a load if not; the tree is dropped.
void CheckLayout(const String& layoutName, const String& text, const vcl::detail::PublishedTableBase& table)
{
    vcl::detail::ReadAndCheck(layoutName, text, table);
}
