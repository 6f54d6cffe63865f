// owner.h -- a private header that brings an owning container (fixture for longjmp_safety.cmake)
#pragma once

#include <cstdint>
#include <vector>
