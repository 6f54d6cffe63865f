// raises.cpp -- messages from literals the check must find, beside named ones it must pass (fixture for message_literals.cmake)
#include "core/messages.h"

namespace {

// A helper the check knows by its parameter's name alone.
void refuse_row(lumo_structp ctx, int row, const char *why_message) {
    if (row < 0) lumo_error(ctx, why_message);
}

void named(lumo_structp ctx) {
    lumo_warning(ctx, msg::named_text);
    refuse_row(ctx, -1, ctx->zstream.msg ? ctx->zstream.msg : msg::named_text);
}

void literal(lumo_structp ctx, const char *function) {
    refuse_row(ctx, -1,
               "on the second line of the call");
    char message[64];
    std::snprintf(message, sizeof message, "%s formatted from a literal", function);
    std::fprintf(stderr, "printed from a literal\n");
    lumo_chunk_warning(ctx, ctx->zstream.msg ? ctx->zstream.msg : "a fallback");
}

}  // namespace
