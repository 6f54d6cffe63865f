// json.cpp -- printing the tool's value trees
#include "json.h"

#include <cstdio>

namespace lumo_tool {

namespace {

// Builds and prints trees of values. set() and push() append children to one list per node; json()
// walks that list recursively and passes strings and keys through quote(), while text() walks the
// same list to produce indented lines. Both get their nulls, booleans and numbers from scalar(),
// so the two outputs agree on them.
std::string quote(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c >= 0x7f) {
                    // Text chunks are Latin-1; JSON wants Unicode escapes.
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += char(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace

Value::Value(double d) : kind_(Kind::Number) {
    char buf[32];
    // Six significant digits: 0.45455 stays as it is, 1234567.0 becomes 1.23457e+06.
    std::snprintf(buf, sizeof buf, "%.6g", d);
    text_ = buf;
}

Value &Value::set(const std::string &key, Value v) {
    // No search for an equal key: setting a key twice keeps and prints both entries. The reference
    // returned lasts only until the next set() or push() on this node, which may move the
    // children.
    items_.emplace_back(key, std::move(v));
    return items_.back().second;
}

Value &Value::push(Value v) {
    items_.emplace_back(std::string(), std::move(v));
    return items_.back().second;
}

std::string Value::scalar() const {
    switch (kind_) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return bool_ ? "true" : "false";
        default:
            return text_;
    }
}

std::string Value::json(int indent) const {
    // The opening bracket gets no padding because the caller has already written the key before
    // it; only children and the closing bracket are padded.
    const std::string pad(size_t(indent) * 2, ' '), inner(size_t(indent + 1) * 2, ' ');
    if (kind_ == Kind::String) return quote(text_);
    if (kind_ != Kind::Array && kind_ != Kind::Object) return scalar();
    const bool obj = kind_ == Kind::Object;
    if (items_.empty()) return obj ? "{}" : "[]";
    std::string out = obj ? "{\n" : "[\n";
    for (size_t i = 0; i < items_.size(); ++i) {
        out += inner;
        if (obj) out += quote(items_[i].first) + ": ";
        out += items_[i].second.json(indent + 1);
        out += i + 1 < items_.size() ? ",\n" : "\n";
    }
    return out + pad + (obj ? "}" : "]");
}

std::string Value::text(int indent) const {
    const std::string pad(size_t(indent) * 2, ' ');
    std::string out;
    for (const auto &[key, v] : items_) {
        const bool nested = v.kind_ == Kind::Array || v.kind_ == Kind::Object;
        // Array elements were pushed with an empty key, which is what turns them into "-" lines.
        const std::string label = key.empty() ? "-" : key + ":";
        if (!nested) {
            out += pad + label + " " + v.scalar() + "\n";
        } else if (v.items_.empty()) {
            out += pad + label + " none\n";
        } else {
            out += pad + label + "\n" + v.text(indent + 1);
        }
    }
    return out;
}

}  // namespace lumo_tool
