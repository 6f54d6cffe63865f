// inflate.cpp -- the read context's inflate: image data through the build's engine, resets between
// uses
//
// Compressed text and profiles always go through zlib on the context's
// z_stream; image data goes through the engine this build chose
// (inflate_engine.h), which sees the same z_stream's input and output.
#include <zlib.h>

#include "core/core.h"
#include "core/inflate_engine.h"

namespace lumo::detail {

const lumo_inflate_engine &lumo_image_engine() {
#if LUMO_INFLATE_ISAL
    return lumo_isal_engine;
#else
    return lumo_zlib_engine;
#endif
}

int lumo_inflate_image(lumo_structp ctx) { return lumo_image_engine().run(ctx); }

int lumo_reset_inflate(lumo_structp ctx) {
    const int ret = inflateReset(&ctx->zstream);
    lumo_zlib_engine.reset(ctx);
    if (&lumo_image_engine() != &lumo_zlib_engine) lumo_image_engine().reset(ctx);
    return ret;
}

}  // namespace lumo::detail

extern "C" const char *lumo_get_inflate_engine(void) {
    return lumo::detail::lumo_image_engine().name();
}
