// document.h -- the tool's reports as JSON or YAML, written by libraries and safe on a terminal
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace lumo_tool {

// Keys keep the order they were set in, so the two formats read alike.
using Tree = nlohmann::ordered_json;

// Every string put in a Tree must be well-formed UTF-8 (escape.h makes it
// so); the writers then escape whatever could act on a terminal.

// JSON, indented by two spaces; non-ASCII text stays UTF-8.
std::string to_json(const Tree &tree);

// One YAML document (starting with "---").  Strings are written plain only
// when they are unmistakably strings; everything else is double-quoted, so
// a YAML reader gets back exactly the strings of the tree.  Flat objects in
// the array under a key named in `flow_keys` are written one per line.
std::string to_yaml(const Tree &tree, const std::vector<std::string> &flow_keys = {});

}  // namespace lumo_tool
