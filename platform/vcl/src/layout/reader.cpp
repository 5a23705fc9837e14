// The layout text read into a tree of objects and properties.
#include <layout/layout_p.h>

#include <cctype>

namespace vcl::detail::layout {

// Parses layout text into a tree of nodes by recursive descent, without consulting the class
// registry. ReadRoot reads a single object; ReadObject loops over its body until 'end', calling
// ReadValue for a property and itself for a nested object. The helpers share the position p_ and
// the line count line_, which have to move together for messages to name the right line. Syntax
// errors go through Fail, which throws, so the caller gets either a complete tree or an exception.
[[noreturn]] void Fail(const String& layout, int line, const String& what)
{
    throw Exception("Layout '" + layout + "', line " + std::to_string(line) + ": " + what);
}

namespace {

// Deeper than any form's components go; each level costs stack in the
// reader, the checks and the builder (and Qt's widgets), so a layout
// nested past it is refused instead of overflowing the stack.
constexpr int kMaxDepth = 64;

class Reader {
public:
    Reader(const String& layout, const String& text) : layout_(layout), t_(text) {}

    std::unique_ptr<Node> ReadRoot()
    {
        // ReadObject notes its line before it skips anything, so blank lines and comments ahead of
        // the root must be passed here.
        Skip();
        auto n = ReadObject();
        Skip();
        if (p_ < t_.size())
            Fail(layout_, line_, "text after the last 'end'");
        return n;
    }

private:
    // Newlines are counted only here, so no other helper may step over one; StringLiteral refuses
    // a newline inside quotes for that reason too.
    void Skip()
    {
        while (p_ < t_.size()) {
            const char c = t_[p_];
            if (c == '\n') {
                ++line_;
                ++p_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                // The cast matters for bytes above 127: where char is signed they would be
                // negative, which the cctype functions do not accept.
                ++p_;
            } else if (c == '/' && p_ + 1 < t_.size() && t_[p_ + 1] == '/') {
                // Stops at the newline instead of consuming it, so the outer loop still counts the
                // line.
                while (p_ < t_.size() && t_[p_] != '\n')
                    ++p_;
            } else {
                break;
            }
        }
    }
    bool IdentStart(char c) const { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
    // With dotted set, a name such as Font.Size is read as one word; the first character must
    // still be a letter or underscore.
    String Ident(bool dotted)
    {
        Skip();
        if (p_ >= t_.size() || !IdentStart(t_[p_]))
            Fail(layout_, line_, "name expected");
        std::size_t b = p_;
        while (p_ < t_.size() &&
               (std::isalnum(static_cast<unsigned char>(t_[p_])) || t_[p_] == '_' || (dotted && t_[p_] == '.')))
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
    // Skips blanks and comments but leaves the character itself unread; the caller consumes it.
    bool Peek(char c)
    {
        Skip();
        return p_ < t_.size() && t_[p_] == c;
    }
    // 'quoted' and #code pieces written together form one string; '+'
    // joins strings across lines.
    String StringLiteral()
    {
        String out;
        Skip();
        for (;;) {
            if (p_ < t_.size() && t_[p_] == '\'') {
                ++p_;
                for (;;) {
                    if (p_ >= t_.size() || t_[p_] == '\n')
                        Fail(layout_, line_, "unterminated string");
                    if (t_[p_] == '\'') {
                        // A doubled quote stands for one quote in the text: 'it''s' gives it's.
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
                    // Tested after each digit, so a long run of digits is refused before code can
                    // overflow.
                    if (code > 0x10FFFF)
                        Fail(layout_, line_, "character code out of range");
                }
                if (!digits)
                    Fail(layout_, line_, "character code expected");
                const char32_t ch = static_cast<char32_t>(code);
                out += vcl::detail::S(QString::fromUcs4(&ch, 1));
            } else {
                Fail(layout_, line_, "string expected");
            }
            // No skipping before this test: only pieces that touch are joined, so 'a'#66'c' gives
            // aBc.
            if (p_ < t_.size() && (t_[p_] == '\'' || t_[p_] == '#'))
                continue;
            // Looks past blanks and line ends for a '+'. If there is none, both position and line
            // go back; restoring p_ alone would count the same newlines twice.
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
            // The digits must follow the minus sign directly, so "- 5" is refused.
            if (p_ >= t_.size() || !std::isdigit(static_cast<unsigned char>(t_[p_])))
                Fail(layout_, line_, "number expected");
            long long n = 0;
            while (p_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[p_]))) {
                n = n * 10 + (t_[p_++] - '0');
                // Lets 2147483648 through because the sign is applied later and -2147483648 is
                // valid; the test after the loop refuses it when there is no minus.
                if (n > 0x7FFFFFFFLL + 1)
                    Fail(layout_, line_, "number out of range");
            }
            v.i = neg ? -n : n;
            if (!neg && n > 0x7FFFFFFFLL)
                Fail(layout_, line_, "number out of range");
        } else if (c == '[') {
            ++p_;
            v.type = Value::Set;
            if (!Peek(']')) {
                for (;;) {
                    v.items.push_back(Ident(false));
                    // After a comma another name is required, so [a, b] is read but [a,] fails in
                    // Ident.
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
            // Items have no separator but blank space: 'a' 'b' gives two items, while 'a' + 'b'
            // gives one, joined by StringLiteral.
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
    std::unique_ptr<Node> ReadObject(int depth = 1)
    {
        // The root is at depth 1, so 64 levels are accepted and the 65th is refused before its
        // node is made.
        if (depth > kMaxDepth)
            Fail(layout_, line_, "objects nested more than " + std::to_string(kMaxDepth) + " deep");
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
            // Taken before the value is read, so an error in a property whose value spans several
            // lines points at the line with its name.
            const int line = line_;
            const std::size_t save = p_;
            const String word = Ident(true);
            if (word == "end")
                return n;
            if (word == "object") {
                // Goes back to the word 'object', since the nested call reads that keyword itself.
                p_ = save;
                n->children.push_back(ReadObject(depth + 1));
                continue;
            }
            Expect('=');
            Value v = ReadValue();
            // Properties keep their order in the text, which is the order the builder applies them
            // in.
            n->props.push_back({word, std::move(v), line});
        }
    }

    String layout_;
    // A reference, not a copy: the text must outlive the reader. The finished tree holds its own
    // strings and does not depend on it.
    const String& t_;
    std::size_t p_ = 0;
    int line_ = 1;
};

}  // namespace

std::unique_ptr<Node> Read(const String& layout, const String& text)
{
    return Reader(layout, text).ReadRoot();
}

}  // namespace vcl::detail::layout
