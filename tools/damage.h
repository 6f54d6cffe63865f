// damage.h -- which library warnings mean that pixels or chunks were lost or guessed
#pragma once

#include <string>

#include "codec.h"

namespace lumo_tool {

// Whether a warning says that what was decoded is not all of what the file
// holds: a chunk skipped, cut short or replaced, or pixels made up.  Only
// warnings known to lose nothing answer false; any other text, including
// one the library may add later, counts as a loss.
bool warning_means_loss(const std::string &warning);

// The first warning of a report that means a loss; empty when none does.
std::string first_loss(const Report &report);

}  // namespace lumo_tool
