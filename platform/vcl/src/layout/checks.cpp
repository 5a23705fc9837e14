// The checks a layout passes before anything is built from it.
#include <layout/layout_p.h>

namespace vcl::detail::layout {

namespace {

// Validates a parsed layout against the class registry and the form's published table, throwing
// through Fail at the first mismatch. Check first collects the component names, then walks the
// tree again, testing each node's class, placement and field before its properties and children.
// The builder casts and dereferences on the strength of these tests, so loosening one here means
// adding a guard there. CheckLayout runs the same reading and checking without building a form.
class Checker {
public:
    Checker(const String& layout, const PublishedTableBase& table) : layout_(layout), table_(table) {}

    void Check(const Node& root)
    {
        // Names are gathered before any property is checked because a menu reference on the form
        // comes before the menu it names has been visited.
        Collect(root, true);
        CheckNode(root, "TForm", nullptr);
    }

private:
    void Collect(const Node& n, bool root)
    {
        // The root's own name stays out of names_, so it does not count as a duplicate of a
        // component.
        if (!root) {
            if (!names_.emplace(n.name, n.cls).second)
                Fail(layout_, n.line, "component '" + n.name + "' appears twice");
        }
        for (const auto& c : n.children)
            Collect(*c, false);
    }
    void CheckNode(const Node& n, const String& cls, const String* parentCls)
    {
        const Registry& reg = Classes();
        // Null only for the root, which is checked as a TForm whatever class the text gives it and
        // needs no field in the table.
        if (parentCls) {
            if (!reg.classes.count(cls) || cls == "TForm" || cls == "TControl" || cls == "TComponent")
                Fail(layout_, n.line, "unknown class '" + cls + "'");
            // Controls go in a form or a TPanel, a main menu in a form, and menu items in a main
            // menu or another item. Any other class has no valid place. The builder picks its
            // parent casts by the same rules.
            const bool ok = reg.IsA(cls, "TControl") ? (reg.IsA(*parentCls, "TForm") || *parentCls == "TPanel")
                            : cls == "TMainMenu"     ? reg.IsA(*parentCls, "TForm")
                            : cls == "TMenuItem"     ? (*parentCls == "TMainMenu" || *parentCls == "TMenuItem")
                                                     : false;
            if (!ok)
                Fail(layout_, n.line, "'" + n.name + ": " + cls + "' cannot be placed in a " + *parentCls);
            const PublishedEntry* e = table_.Find(n.name);
            if (!e || e->kind != EntryKind::Field)
                Fail(layout_, n.line, "unknown component field '" + n.name + "'");
            // The component may be of the field's class or one derived from it; the reverse would
            // let the field point at an object that lacks its members.
            if (!reg.IsA(cls, e->fieldClass))
                Fail(layout_, n.line, "component field '" + n.name + "' is not a " + cls);
        }
        for (const Prop& p : n.props)
            CheckProp(cls, p);
        for (const auto& c : n.children)
            CheckNode(*c, c->cls, &cls);
    }
    void CheckProp(const String& cls, const Prop& p)
    {
        const PropDesc* d = Classes().FindProp(cls, p.name);
        if (!d)
            Fail(layout_, p.line, "unknown property '" + p.name + "' of " + cls);
        const Value& v = p.value;
        // Fail throws, so the code after a bad() call can count on the value having the right
        // type.
        auto bad = [&] { Fail(layout_, p.line, "bad value for property '" + p.name + "'"); };
        switch (d->kind) {
        case Kind::Int:
        case Kind::Scaled:
            if (v.type != Value::Int)
                bad();
            break;
        case Kind::Bool:
            if (v.type != Value::Ident)
                bad();
            if (v.s != "True" && v.s != "False")
                Fail(layout_, p.line, "unknown value '" + v.s + "' for property '" + p.name + "'");
            break;
        case Kind::Str:
        case Kind::Picture:
            if (v.type != Value::Str)
                bad();
            // Plain strings are done here; a picture must also name something embedded that can be
            // read.
            if (d->kind != Kind::Picture)
                break;
            switch (ReadPicture(v.s, nullptr)) {
            case PictureRead::NotEmbedded: Fail(layout_, p.line, "unknown picture '" + v.s + "'");
            case PictureRead::Unreadable: Fail(layout_, p.line, "unreadable picture '" + v.s + "'");
            case PictureRead::Read: break;
            }
            break;
        case Kind::Color:
            // A number is taken as it is, while a name must resolve because the builder
            // dereferences the result of ColorNamed.
            if (v.type == Value::Int)
                break;
            if (v.type != Value::Ident)
                bad();
            if (!ColorNamed(v.s))
                Fail(layout_, p.line, "unknown value '" + v.s + "' for property '" + p.name + "'");
            break;
        case Kind::Enum:
            if (v.type != Value::Ident)
                bad();
            // A negative result marks an unknown member; the builder would otherwise store it as
            // the property's value.
            if (EnumValue(*d, v.s) < 0)
                Fail(layout_, p.line, "unknown value '" + v.s + "' for property '" + p.name + "'");
            break;
        case Kind::Set:
            if (v.type != Value::Set)
                bad();
            // An empty set passes, since there is no member to refuse.
            for (const String& s : v.items)
                if (EnumValue(*d, s) < 0)
                    Fail(layout_, p.line, "unknown value '" + s + "' for property '" + p.name + "'");
            break;
        case Kind::Strings:
            if (v.type != Value::List)
                bad();
            break;
        case Kind::Collection:
            if (v.type != Value::Collection)
                bad();
            break;
        case Kind::Notify:
        case Kind::Mouse: {
            if (v.type != Value::Ident)
                bad();
            const PublishedEntry* e = table_.Find(v.s);
            const EntryKind want = d->kind == Kind::Notify ? EntryKind::Notify : EntryKind::Mouse;
            // Fields and handlers share one table, so a component's name found here is still not a
            // handler.
            if (!e || e->kind == EntryKind::Field)
                Fail(layout_, p.line, "unknown handler '" + v.s + "'");
            if (e->kind != want)
                Fail(layout_, p.line, "handler '" + v.s + "' does not fit " + p.name);
            break;
        }
        case Kind::MenuRef: {
            if (v.type != Value::Ident)
                bad();
            auto it = names_.find(v.s);
            // The class must be exactly TMainMenu, since the builder's fixup casts the component
            // to that type without a test.
            if (it == names_.end() || it->second != "TMainMenu")
                Fail(layout_, p.line, "unknown main menu '" + v.s + "'");
            break;
        }
        }
    }

    String layout_;
    // Held by reference, so the table must outlive the checker.
    const PublishedTableBase& table_;
    std::map<String, String> names_;
};

}  // namespace

void Check(const String& layout, const Node& root, const PublishedTableBase& table)
{
    Checker(layout, table).Check(root);
}

}  // namespace vcl::detail::layout

void CheckLayout(const String& layoutName, const String& text, const vcl::detail::PublishedTableBase& table)
{
    using namespace vcl::detail::layout;
    Check(layoutName, *Read(layoutName, text), table);
}
