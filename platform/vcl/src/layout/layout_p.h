// Stored layouts: an `object Name: TClass ... end` tree of properties. What
// the reader, the class registry, the checks and the builder share.
#pragma once

#include <vcl/vcl_p.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vcl::detail::layout {

struct Value {
    enum Type { Int, Str, Ident, Set, List, Collection } type = Int;
    long long i = 0;
    String s;                   // string or identifier
    std::vector<String> items;  // set members or string list
};

struct Prop {
    String name;
    Value value;
    int line;
};

struct Node {
    String name, cls;
    int line = 0;
    std::vector<Prop> props;
    std::vector<std::unique_ptr<Node>> children;
};

[[noreturn]] void Fail(const String& layout, int line, const String& what);

// The tree of a layout text; throws Exception at the first thing it cannot read.
std::unique_ptr<Node> Read(const String& layout, const String& text);

// ---- classes and properties ---------------------------------------------------------

enum class Kind { Collection, Int, Scaled, Bool, Str, Color, Enum, Set, Strings, Notify, Mouse, MenuRef, Picture };

struct Ctx;
using Apply = std::function<void(TComponent*, const Value&, Ctx&)>;

struct PropDesc {
    Kind kind;
    std::vector<std::pair<String, int>> names;  // enum or set members
    Apply apply;
};

struct ClassDesc {
    String name, parent;
    std::function<TComponent*(TComponent*)> create;
    std::map<String, PropDesc> props;
};

struct Ctx {
    TForm* form;
    int scaleNum = 13, scaleDen = 13;
    std::vector<std::function<void()>> fixups;
    std::map<String, TComponent*> byName;
    const PublishedTableBase* table;
    // Rounded to nearest; a stored figure that scales past int is held at
    // its end, not wrapped round to the other sign.
    int Scale(long long v) const
    {
        if (scaleNum == scaleDen)
            return static_cast<int>(v);
        const long long p = v * scaleNum;
        const long long q = (p >= 0 ? p + scaleDen / 2 : p - scaleDen / 2) / scaleDen;
        return ClampInt(q);
    }
};

// The colour a layout names (clBlack ...), if it is one.
std::optional<TColor> ColorNamed(const String& name);

int EnumValue(const PropDesc& d, const String& ident);

struct Registry {
    std::map<String, ClassDesc> classes;

    Registry();
    const PropDesc* FindProp(const String& cls, const String& prop) const;
    bool IsA(const String& cls, const String& base) const;
};

// The classes a layout can name, with their properties.
const Registry& Classes();

// Refuses, naming the layout, line and name, what the registry and the
// published table do not know.
void Check(const String& layout, const Node& root, const PublishedTableBase& table);

}  // namespace vcl::detail::layout
