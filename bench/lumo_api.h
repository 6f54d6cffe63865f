// lumo_api.h -- the lumo_ functions our decoders call, as a table: the linked build or a loaded one
//
// The benchmark links the default build statically and can load a second
// build of the same library (the zlib build) as a shared object beside it.
// One decode routine serves both by calling the library only through one of
// these tables, so the two builds are timed on exactly the same code.
#pragma once

#include <lumo.h>

#include <string>

namespace bench {

// Every function the table carries, once: the fields, the linked table and
// the lookups in the shared object are all made from this list.
#define BENCH_LUMO_FUNCTIONS(X) \
    X(create_read_struct)       \
    X(create_write_struct)      \
    X(create_info_struct)       \
    X(destroy_read_struct)      \
    X(destroy_write_struct)     \
    X(get_error_ptr)            \
    X(get_io_ptr)               \
    X(error)                    \
    X(set_read_fn)              \
    X(read_info)                \
    X(get_color_type)           \
    X(get_bit_depth)            \
    X(get_valid)                \
    X(get_rowbytes)             \
    X(set_expand)               \
    X(set_strip_16)             \
    X(set_gray_to_rgb)          \
    X(set_filler)               \
    X(set_interlace_handling)   \
    X(read_update_info)         \
    X(read_image)               \
    X(read_end)                 \
    X(get_inflate_engine)

struct LumoApi {
#define BENCH_LUMO_FIELD(name) decltype(&::lumo_##name) name;
    BENCH_LUMO_FUNCTIONS(BENCH_LUMO_FIELD)
#undef BENCH_LUMO_FIELD
};

// The statically linked default build.
const LumoApi &linked_lumo();

// Loads the shared library at path apart from the linked copy (its symbols
// bind to itself first and never join the program's), and fills *api with
// its functions.  False with the reason when it cannot; the object stays
// loaded for the rest of the run.
bool load_lumo(const std::string &path, LumoApi *api, std::string *error);

}  // namespace bench
