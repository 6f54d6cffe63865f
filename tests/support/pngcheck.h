// pngcheck.h -- the validator over bytes written by a test
#pragma once

#include <string>

#include "support/png_builder.h"

namespace lumo_test {

bool pngcheck_available();
// Runs `pngcheck -q` over `png` (in a temporary file named after `name`);
// true when it accepts the file.
bool pngcheck_accepts(const Bytes &png, const std::string &name);
// A gtest failure when pngcheck is missing or refuses the file.
void expect_pngcheck_accepts(const Bytes &png, const std::string &name);

}  // namespace lumo_test
