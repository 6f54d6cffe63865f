// json.h -- a small value tree printed either as JSON or as indented text
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumo_tool {

// Holds one node of a tree: a scalar, or a container that owns its children. Implicit constructors
// let callers hand plain numbers, strings and booleans to set() and push(), while containers start
// from object() or array(). Once filled, the tree is printed by json() or text(), which leave it
// unchanged.
class Value {
  public:
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Value() = default;
    static Value object() { return Value(Kind::Object); }
    static Value array() { return Value(Kind::Array); }
    Value(bool b) : kind_(Kind::Bool), bool_(b) {}
    Value(int n) : kind_(Kind::Number), text_(std::to_string(n)) {}
    Value(long n) : kind_(Kind::Number), text_(std::to_string(n)) {}
    Value(long long n) : kind_(Kind::Number), text_(std::to_string(n)) {}
    Value(unsigned n) : kind_(Kind::Number), text_(std::to_string(n)) {}
    Value(unsigned long n) : kind_(Kind::Number), text_(std::to_string(n)) {}
    Value(double d);
    // Needed beside the std::string constructor: without it a string literal would convert to bool
    // and print as true.
    Value(const char *s) : kind_(Kind::String), text_(s) {}
    Value(std::string s) : kind_(Kind::String), text_(std::move(s)) {}

    Value &set(const std::string &key, Value v);  // objects
    Value &push(Value v);                         // arrays
    bool empty() const { return items_.empty(); }

    std::string json(int indent = 0) const;
    std::string text(int indent = 0) const;

  private:
    explicit Value(Kind k) : kind_(k) {}
    std::string scalar() const;
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    // Numbers are kept as already formatted text, so printing never formats them again.
    std::string text_;
    std::vector<std::pair<std::string, Value>> items_;
};

}  // namespace lumo_tool
