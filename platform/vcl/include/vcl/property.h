// Property objects give the library's `x->Top = 5; int t = x->Top;` style:
// reading converts to the value type, assigning calls the owner's setter.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

namespace vcl {

// Holds no value, only the owner and two plain function pointers, so a read runs the getter and
// sees the owner's present state. The accessors can be lambdas only if they capture nothing. The
// owner must outlive the property.
template <class T, class O>
class Property {
public:
    using Getter = T (*)(const O*);
    using Setter = void (*)(O*, T);
    Property(O* owner, Getter get, Setter set) : o_(owner), get_(get), set_(set) {}
    // A copy would still point at the first object's owner, so `auto t = x->Top` does not compile;
    // name the value type instead.
    Property(const Property&) = delete;

    operator T() const { return get_(o_); }
    T operator()() const { return get_(o_); }
    Property& operator=(T v)
    {
        set_(o_, std::move(v));
        return *this;
    }
    // Passes the other property's value through this one's setter. The implicit assignment would
    // copy the pointers and tie this property to the other's owner.
    Property& operator=(const Property& other) { return *this = other(); }
    // One read, then one setter call: with Top at 5, `Top += 3` calls the setter with 8.
    Property& operator+=(T v) { return *this = get_(o_) + v; }
    Property& operator-=(T v) { return *this = get_(o_) - v; }
    T operator->() const requires std::is_pointer_v<T> { return get_(o_); }

private:
    O* o_;
    Getter get_;
    Setter set_;
};

template <class T, class O>
class ReadOnlyProperty {
public:
    using Getter = T (*)(const O*);
    ReadOnlyProperty(const O* owner, Getter get) : o_(owner), get_(get) {}
    ReadOnlyProperty(const ReadOnlyProperty&) = delete;
    ReadOnlyProperty& operator=(const ReadOnlyProperty&) = delete;
    operator T() const { return get_(o_); }
    T operator()() const { return get_(o_); }
    T operator->() const requires std::is_pointer_v<T> { return get_(o_); }

private:
    const O* o_;
    Getter get_;
};

// A String property keeps its value, so `Caption.c_str()` points into
// storage that outlives the expression. Written and read on the GUI thread.
template <class O>
class StringProperty {
public:
    using Changed = void (*)(O*);
    StringProperty(O* owner, Changed changed) : o_(owner), changed_(changed) {}
    StringProperty(const StringProperty&) = delete;

    operator const std::string&() const { return v_; }
    const std::string& operator()() const { return v_; }
    const char* c_str() const { return v_.c_str(); }
    std::size_t length() const { return v_.size(); }
    bool empty() const { return v_.empty(); }
    // The text is stored before the callback runs, so the callback reads the new value. It runs
    // even when the text is unchanged. Pointers from an earlier c_str() must not be used after
    // this.
    StringProperty& operator=(std::string v)
    {
        v_ = std::move(v);
        if (changed_)
            changed_(o_);
        return *this;
    }
    // A null pointer is stored as an empty string.
    StringProperty& operator=(const char* v) { return *this = std::string(v ? v : ""); }
    StringProperty& operator=(const StringProperty& other) { return *this = other.v_; }
    friend bool operator==(const StringProperty& a, const std::string& b) { return a.v_ == b; }
    friend std::string operator+(const StringProperty& a, const std::string& b) { return a.v_ + b; }
    friend std::string operator+(const std::string& a, const StringProperty& b) { return a + b.v_; }

private:
    O* o_;
    Changed changed_;
    std::string v_;
};

}  // namespace vcl
