// reaches_vector.cpp -- reaches <vector> only through a private header (fixture for longjmp_safety.cmake)
#include "core/owner.h"
