// ancillary_color.cpp -- encoders of the colour chunks: gAMA, sRGB, iCCP, sBIT, cHRM, tRNS, bKGD, hIST
#include "core/core.h"
#include "core/messages.h"
#include "write/write.h"

#include <cmath>
#include <cstdio>

namespace lumo::detail {

namespace {

// Encodes colour-related ancillary chunks from caller-supplied values. Fixed-size chunks are laid
// out in a small stack buffer and sent in one lumo_write_chunk call, while iCCP and hIST declare
// their length first and then stream pieces that must add up to it. Checks run before any chunk
// output, and most failures warn and drop the chunk, though a few only warn and carry on. The sBIT
// writer reads the context's bit depth, and tRNS, bKGD and hIST its palette count, so those must
// be set beforehand.
constexpr int color_mask_palette = 1;
constexpr int color_mask_color = 2;
constexpr int color_mask_alpha = 4;
// The value is 3, so a plain test of the colour bit also matches palette images; code that treats
// them differently has to compare for equality.
constexpr int color_type_palette = color_mask_palette | color_mask_color;

// Gamma and chromaticities travel as value x 100000, rounded half up, and the
// low 32 bits are kept (a negative gamma becomes its two's complement).  The
// reduction modulo 2^32 is done in floating point, where it is exact, so no
// value (huge, negative or not a number) reaches an out-of-range conversion.
lumo_uint_32 scaled_100000(double value) {
    const double t = std::trunc(value * 100000.0 + 0.5);
    // NaN and infinity, including a finite input whose product overflows, are stored as 0, because
    // fmod of an infinity would give NaN.
    if (!std::isfinite(t)) return 0;
    double low = std::fmod(t, 4294967296.0);
    // fmod keeps the sign of its first operand, so a negative remainder is moved up into 0 to 2^32
    // - 1; for example -1 becomes 4294967295.
    if (low < 0) low += 4294967296.0;
    return static_cast<lumo_uint_32>(low);
}

bool chromaticity_ok(double x, double y) {
    // The sum is tested too because z is 1 - x - y and may not go negative: (0.64, 0.33) passes,
    // but (0.7, 0.4) fails although each coordinate is below 0.8.
    return !(x < 0 || x > 0.8 || y < 0 || y > 0.8 || x + y > 1.0);
}

}  // namespace

void lumo_write_gAMA(lumo_structp ctx, double file_gamma) {
    lumo_byte buf[4];
    lumo_put_uint_32(buf, scaled_100000(file_gamma));
    lumo_write_chunk(ctx, lumo_gAMA, buf, 4);
}

void lumo_write_sRGB(lumo_structp ctx, int intent) {
    // The cast turns negative intents into large numbers, so one comparison catches both ends of
    // the range 0 to 3. The warning does not stop the write.
    if (static_cast<unsigned>(intent) > 3)
        lumo_warning(ctx, msg::invalid_srgb_rendering_intent_specified);
    const lumo_byte buf = static_cast<lumo_byte>(intent);
    lumo_write_chunk(ctx, lumo_sRGB, &buf, 1);
}

void lumo_write_iCCP(lumo_structp ctx, const char *name, int compression_type,
                     const lumo_byte *profile, lumo_uint_32 profile_len) {
    char keyword[lumo_keyword_buffer_size];
    // A null name counts as an empty one, and keyword is read only when name_len is non-zero.
    const lumo_uint_32 name_len = name ? lumo_check_keyword_into(ctx, name, keyword) : 0;
    if (name_len == 0) {
        lumo_warning(ctx, msg::empty_keyword_in_iccp_chunk);
        return;
    }
    if (compression_type != 0) lumo_warning(ctx, msg::unknown_compression_type_in_iccp_chunk);
    if (profile == nullptr) profile_len = 0;

    lumo_compression_state state{};
    const lumo_uint_32 compressed =
        profile_len ? lumo_text_compress(ctx, profile, profile_len, 0, &state) : 0;
    // The 2 covers the keyword's terminating zero and the method byte: a 3-byte name with 100
    // compressed bytes gives 105. The sum is 64-bit so that it cannot wrap before the length
    // check.
    const unsigned long long length = name_len + 2ull + compressed;
    if (!lumo_chunk_length_fits(ctx, lumo_iCCP, length)) {
        // The compressed output is still held in state here, so it has to be given up before
        // leaving.
        lumo_discard_compressed_data(ctx, &state);
        return;
    }
    static constexpr lumo_byte method_deflate = 0;
    lumo_write_chunk_start(ctx, lumo_iCCP, static_cast<lumo_uint_32>(length));
    lumo_write_chunk_data(ctx, reinterpret_cast<const lumo_byte *>(keyword), name_len + 1);
    lumo_write_chunk_data(ctx, &method_deflate, 1);
    if (compressed) lumo_write_compressed_data(ctx, &state);
    lumo_write_chunk_end(ctx);
}

void lumo_write_sBIT(lumo_structp ctx, const lumo_color_8 *sbit, int color_type) {
    lumo_byte buf[4];
    lumo_uint_32 size = 0;
    const unsigned depth = ctx->user_bit_depth;
    auto in_range = [](unsigned bits, unsigned limit) { return bits >= 1 && bits <= limit; };
    bool ok = true;
    if (color_type & color_mask_color) {
        // Palette colours are 8-bit samples whatever the index depth, so a 4-bit palette image may
        // still declare 8 significant bits.
        const unsigned limit = color_type == color_type_palette ? 8u : depth;
        ok = in_range(sbit->red, limit) && in_range(sbit->green, limit) &&
             in_range(sbit->blue, limit);
        buf[0] = sbit->red;
        buf[1] = sbit->green;
        buf[2] = sbit->blue;
        size = 3;
    } else {
        ok = in_range(sbit->gray, depth);
        buf[0] = sbit->gray;
        size = 1;
    }
    if (color_type & color_mask_alpha) {
        ok = ok && in_range(sbit->alpha, depth);
        // Alpha follows the colour entries, giving 2 bytes for gray with alpha and 4 for RGB with
        // alpha.
        buf[size++] = sbit->alpha;
    }
    if (!ok) {
        lumo_warning(ctx, msg::invalid_sbit_depth_specified);
        return;
    }
    lumo_write_chunk(ctx, lumo_sBIT, buf, size);
}

void lumo_write_cHRM(lumo_structp ctx, double white_x, double white_y, double red_x,
                     double red_y, double green_x, double green_y, double blue_x,
                     double blue_y) {
    if (!chromaticity_ok(white_x, white_y)) {
        lumo_warning(ctx, msg::invalid_chrm_white_point_specified);
        // Written whatever callbacks are installed: it is a diagnostic for
        // whoever runs the program, not a message for the caller.
        std::fprintf(stderr, msg::white_x_f_white_y_f_n, white_x, white_y);
        return;
    }
    if (!chromaticity_ok(red_x, red_y)) {
        lumo_warning(ctx, msg::invalid_chrm_red_point_specified);
        return;
    }
    if (!chromaticity_ok(green_x, green_y)) {
        lumo_warning(ctx, msg::invalid_chrm_green_point_specified);
        return;
    }
    if (!chromaticity_ok(blue_x, blue_y)) {
        lumo_warning(ctx, msg::invalid_chrm_blue_point_specified);
        return;
    }
    const double values[8] = {white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y};
    lumo_byte buf[32];
    // Each value takes four bytes, x before y, starting with the white point; a white_x of 0.3127
    // is stored as 31270.
    for (int i = 0; i < 8; ++i) lumo_put_uint_32(buf + 4 * i, scaled_100000(values[i]));
    lumo_write_chunk(ctx, lumo_cHRM, buf, 32);
}

void lumo_write_tRNS(lumo_structp ctx, const lumo_byte *trans, const lumo_color_16 *values,
                     int number, int color_type) {
    lumo_byte buf[6];
    switch (color_type) {
    case color_type_palette:
        // Palette images use trans and the other types use values, so the unused pointer is never
        // read. The count may be smaller than the palette but not larger.
        if (trans == nullptr || number < 1 || number > ctx->palette_count) {
            lumo_warning(ctx, msg::invalid_number_of_transparent_colors_specified);
            return;
        }
        lumo_write_chunk(ctx, lumo_tRNS, trans, static_cast<lumo_uint_32>(number));
        return;
    case 0:
        lumo_put_uint_16(buf, values->gray);
        lumo_write_chunk(ctx, lumo_tRNS, buf, 2);
        return;
    case color_mask_color:
        lumo_put_uint_16(buf, values->red);
        lumo_put_uint_16(buf + 2, values->green);
        lumo_put_uint_16(buf + 4, values->blue);
        lumo_write_chunk(ctx, lumo_tRNS, buf, 6);
        return;
    default:
        lumo_warning(ctx, msg::cant_write_trns_with_an_alpha_channel);
        return;
    }
}

void lumo_write_bKGD(lumo_structp ctx, const lumo_color_16 *values, int color_type) {
    lumo_byte buf[6];
    // Palette must be tested first, since its type would also satisfy the colour-bit test below.
    if (color_type == color_type_palette) {
        // With an empty palette that the caller permitted, any index goes.
        const bool empty_allowed =
            ctx->palette_count == 0 && (ctx->empty_plte_permitted & 1) != 0;
        if (!empty_allowed && values->index >= ctx->palette_count) {
            lumo_warning(ctx, msg::invalid_background_palette_index);
            return;
        }
        buf[0] = values->index;
        lumo_write_chunk(ctx, lumo_bKGD, buf, 1);
    } else if (color_type & color_mask_color) {
        lumo_put_uint_16(buf, values->red);
        lumo_put_uint_16(buf + 2, values->green);
        lumo_put_uint_16(buf + 4, values->blue);
        lumo_write_chunk(ctx, lumo_bKGD, buf, 6);
    } else {
        lumo_put_uint_16(buf, values->gray);
        lumo_write_chunk(ctx, lumo_bKGD, buf, 2);
    }
}

void lumo_write_hIST(lumo_structp ctx, const lumo_uint_16 *hist, int num_hist) {
    if (num_hist < 0 || num_hist > ctx->palette_count || (hist == nullptr && num_hist > 0)) {
        lumo_warning(ctx, msg::invalid_number_of_histogram_entries_specified);
        return;
    }
    // The declared length must equal what the loop writes, two bytes per entry; a count of 0 gives
    // an empty chunk.
    lumo_write_chunk_start(ctx, lumo_hIST, 2u * static_cast<lumo_uint_32>(num_hist));
    for (int i = 0; i < num_hist; ++i) {
        lumo_byte buf[2];
        lumo_put_uint_16(buf, hist[i]);
        lumo_write_chunk_data(ctx, buf, 2);
    }
    lumo_write_chunk_end(ctx);
}

}  // namespace lumo::detail
