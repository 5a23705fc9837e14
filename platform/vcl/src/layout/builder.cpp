// Building a form's components from a checked layout.
#include <layout/layout_p.h>

namespace vcl::detail {

namespace {

using namespace layout;

// Turns a checked layout tree into live components on a form. LoadLayoutImpl reads and checks the
// text, puts the scale in a shared Ctx, then has Builder apply the form's own properties and
// create the children depth first. Lookups here are dereferenced without null tests because Check
// has already refused unknown classes, properties, fields and handlers, so it must run first. Menu
// references wait in Ctx until the whole tree exists.
class Builder {
public:
    Builder(Ctx& ctx) : x_(ctx) {}

    void ApplyProps(TComponent* c, const String& cls, const Node& n)
    {
        for (const Prop& p : n.props) {
            const PropDesc* d = Classes().FindProp(cls, p.name);
            Value v = p.value;
            // Identifiers become numbers in v.i before apply sees them; a colour written as an
            // integer already has its number there.
            if (d->kind == Kind::Bool)
                v.i = v.s == "True";
            else if (d->kind == Kind::Color && v.type == Value::Ident)
                v.i = *ColorNamed(v.s);
            else if (d->kind == Kind::Enum)
                v.i = EnumValue(*d, v.s);
            if (d->kind == Kind::Mouse) {
                static_cast<TControl*>(c)->OnMouseDown = x_.table->Find(v.s)->mouse(x_.form);
                continue;
            }
            if (d->kind == Kind::MenuRef) {
                const String name = v.s;
                Ctx* x = &x_;
                // The form's properties are applied before its children are created, so the menu
                // is not in byName yet. The name is captured by copy because v ends with this pass
                // of the loop.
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
            TComponent* c = d.create(x_.form);
            c->Name = cn->name;
            x_.byName[cn->name] = c;
            if (auto* ctl = dynamic_cast<TControl*>(c))
                ctl->SetParent(static_cast<TControl*>(parent));
            else if (auto* item = dynamic_cast<TMenuItem*>(c)) {
                if (auto* mm = dynamic_cast<TMainMenu*>(parent))
                    mm->Items->Add(item);
                else
                    static_cast<TMenuItem*>(parent)->Add(item);
            }
            x_.table->Find(cn->name)->bindField(x_.form, c);
            ApplyProps(c, cn->cls, *cn);
            Children(*cn, c);
        }
    }

private:
    Ctx& x_;
};

}  // namespace

// Null means the name is not published, which Check turns into an error.
const PublishedEntry* PublishedTableBase::Find(const String& name) const
{
    for (const auto& e : entries_)
        if (e.name == name)
            return &e;
    return nullptr;
}

void LoadLayoutImpl(TForm* form, const String& layout, const PublishedTableBase& table)
{
    std::string text;
    if (!FindResource(layout, ".dfm", &text))
        throw Exception("Layout '" + layout + "' is not embedded");
    auto root = Read(layout, text);
    Check(layout, *root, table);
    Ctx ctx;
    ctx.form = form;
    ctx.table = &table;
    int stored = 13;
    bool scaled = true;
    for (const Prop& p : root->props) {
        if (p.name == "TextHeight")
            stored = static_cast<int>(p.value.i);
        if (p.name == "Scaled")
            scaled = p.value.s == "True";
    }
    const int screen = ScreenTextHeight();
    // With a stored height of 13 and a screen height of 16, Scale(100) gives (1600 + 6) / 13 =
    // 123. Otherwise the equal defaults in Ctx leave figures unscaled.
    if (scaled && stored > 0 && stored != screen) {
        ctx.scaleNum = screen;
        ctx.scaleDen = stored;
    }
    form->Name = root->name;
    Builder b(ctx);
    b.ApplyProps(form, "TForm", *root);
    b.Children(*root, form);
    for (auto& f : ctx.fixups)
        f();
    Access::D(form).FinishLayout();
}

}  // namespace vcl::detail
