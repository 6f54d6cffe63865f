// document.cpp -- the tool's reports as JSON or YAML, written by libraries and safe on a terminal
#include "document.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "escape.h"

namespace lumo_tool {

namespace {

// A string YAML cannot read as anything but that string when unquoted: it
// starts with a letter, '_' or '/', holds only letters, digits and _./+-,
// and is none of YAML 1.1's words for booleans and null.
bool plain_is_safe(const std::string &s) {
    if (s.empty()) return false;
    const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!is_alpha(s[0]) && s[0] != '_' && s[0] != '/') return false;
    for (char c : s)
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '_' && c != '.' && c != '/' &&
            c != '+' && c != '-')
            return false;
    static const char *const words[] = {"y",   "n",    "yes",   "no",   "on",
                                        "off", "true", "false", "null", "nan"};
    std::string lower = s;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return std::none_of(std::begin(words), std::end(words),
                        [&](const char *w) { return lower == w; });
}

// A float as YAML reads it back as a float: never bare digits (1.0, not 1).
// Ten digits show the file's fixed-point values (units of 1/100000) exactly.
std::string yaml_float(double v) {
    if (std::isnan(v)) return ".nan";
    if (std::isinf(v)) return v < 0 ? "-.inf" : ".inf";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    std::string s = buf;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

bool is_flat(const Tree &t) {
    return std::all_of(t.begin(), t.end(), [](const Tree &v) { return v.is_primitive(); });
}

void emit(YAML::Emitter &out, const Tree &t, const std::vector<std::string> &flow_keys, bool flow) {
    switch (t.type()) {
        case Tree::value_t::object:
            if (flow && is_flat(t)) out << YAML::Flow;
            out << YAML::BeginMap;
            for (auto it = t.begin(); it != t.end(); ++it) {
                const bool flow_items =
                    std::find(flow_keys.begin(), flow_keys.end(), it.key()) != flow_keys.end();
                out << YAML::Key << it.key() << YAML::Value;
                emit(out, it.value(), flow_keys, flow_items);
            }
            out << YAML::EndMap;
            break;
        case Tree::value_t::array: {
            // Short lists of numbers (coordinates, colours) read best on one line.
            const bool numbers = !t.empty() && std::all_of(t.begin(), t.end(), [](const Tree &v) {
                return v.is_number();
            });
            if (numbers) out << YAML::Flow;
            out << YAML::BeginSeq;
            for (const auto &v : t) emit(out, v, flow_keys, flow);
            out << YAML::EndSeq;
            break;
        }
        case Tree::value_t::string: {
            const auto &s = t.get_ref<const std::string &>();
            if (plain_is_safe(s))
                out << s;
            else
                out << YAML::DoubleQuoted << s;
            break;
        }
        case Tree::value_t::boolean:
            out << t.get<bool>();
            break;
        case Tree::value_t::number_integer:
            out << t.get<long long>();
            break;
        case Tree::value_t::number_unsigned:
            out << t.get<unsigned long long>();
            break;
        case Tree::value_t::number_float:
            out << yaml_float(t.get<double>());
            break;
        default:
            out << YAML::Null;
            break;
    }
}

}  // namespace

std::string to_json(const Tree &tree) {
    // Replacement rather than an exception for text that is not UTF-8,
    // though the tree's makers never put such text in.
    return escape_raw_unsafe(tree.dump(2, ' ', false, Tree::error_handler_t::replace));
}

std::string to_yaml(const Tree &tree, const std::vector<std::string> &flow_keys) {
    YAML::Emitter out;
    out.SetIndent(2);
    out << YAML::BeginDoc;
    emit(out, tree, flow_keys, false);
    if (!out.good()) return "---\nerror: the YAML emitter failed\n";
    return escape_raw_unsafe(out.c_str()) + "\n";
}

}  // namespace lumo_tool
