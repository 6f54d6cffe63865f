// messages.h -- the fixture's one named text (fixture for message_literals.cmake)
#pragma once

namespace msg {
inline constexpr char named_text[] = "a named text";
}
