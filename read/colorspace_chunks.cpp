// colorspace_chunks.cpp -- decoders of gAMA, sBIT, cHRM, sRGB and iCCP
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "core/messages.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

// The sRGB reference chromaticities, white x, y, red x, y, green x, y, blue x, y.
constexpr lumo_fixed_point srgb_chromaticities[8] = {31270, 32900, 64000, 33000,
                                                     30000, 60000, 15000, 6000};

// Gamma is held as 100000 times its value, so the accepted band is 0.45 to 0.46 with both ends
// included: 45455, about 1/2.2, passes and 50000 does not.
bool gamma_matches_srgb(lumo_fixed_point gamma) { return gamma >= 45000 && gamma <= 46000; }

// The caller must pass the values in the order of srgb_chromaticities, since they are compared
// index by index. Each may differ by up to 1000, that is 0.01, so a white x from 30270 to 32270 is
// accepted.
bool chromaticities_match_srgb(const lumo_fixed_point v[8]) {
    for (int i = 0; i < 8; i++) {
        // Widened before the subtraction because the values come straight from the file: one near
        // -2^31 minus 64000 would overflow 32 bits.
        const long long diff = static_cast<long long>(v[i]) - srgb_chromaticities[i];
        if (diff < -1000 || diff > 1000) return false;
    }
    return true;
}

// The placement steps of the colour-space chunks.  A chunk after PLTE is
// warned about (when `after_plte` is given) but still decoded, and then
// the duplicate test is not made.  False when the chunk was skipped.
bool colorspace_in_place(lumo_structp ctx, lumo_uint_32 length, const char *missing_ihdr,
                         const char *after_idat, const char *after_plte, bool duplicate,
                         const char *duplicate_message) {
    if (!lumo_ancillary_in_place(ctx, length, missing_ihdr, after_idat)) return false;
    if (ctx->mode & LUMO_MODE_PLTE_DONE) {
        if (after_plte) lumo_warning(ctx, after_plte);
        return true;
    }
    // lumo_skip_chunk_if returns true when it has dropped the chunk, hence the negation: true here
    // means the caller goes on to read the data.
    return !lumo_skip_chunk_if(ctx, duplicate, length, duplicate_message);
}

// Chromaticity points in file order, with the warning for a point outside
// the range the PNG specification allows.
constexpr const char *point_messages[4] = {msg::invalid_chrm_white_point, msg::invalid_chrm_red_point,
                                           msg::invalid_chrm_green_point, msg::invalid_chrm_blue_point};

}  // namespace

void lumo_handle_gAMA(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    const bool srgb = lumo_info_holds(info, LUMO_INFO_sRGB);
    // Once sRGB is held a gAMA is compared with it rather than refused.
    if (!colorspace_in_place(ctx, length, msg::missing_ihdr_before_gama, msg::invalid_gama_after_idat,
                             msg::out_of_place_gama_chunk,
                             lumo_info_holds(info, LUMO_INFO_gAMA) && !srgb,
                             msg::duplicate_gama_chunk))
        return;
    // The length is settled before any data is read, because the read below always takes exactly 4
    // bytes.
    if (lumo_skip_chunk_if(ctx, length != 4, length, msg::incorrect_gama_chunk_length)) return;

    lumo_byte buf[4];
    lumo_crc_read(ctx, buf, 4);
    // The 0 says that no data bytes are left to pass over before the CRC. A nonzero result drops
    // the chunk before its value is looked at.
    if (lumo_crc_finish(ctx, 0)) return;

    const lumo_fixed_point gamma = lumo_get_int_32(buf);
    if (gamma == 0) {
        lumo_warning(ctx, msg::ignoring_gama_chunk_with_gamma_0);
        return;
    }
    // With sRGB held, only a mismatch is dropped. A value inside the band, such as 45000, carries
    // on and is stored like any other.
    if (srgb && !gamma_matches_srgb(gamma)) {
        lumo_warning(ctx, msg::ignoring_incorrect_gama_value_when_srgb_is);
        std::fprintf(stderr, msg::gamma_d_100000_n, static_cast<int>(gamma));
        return;
    }
    // The context and the info struct each get the gamma in both forms, so a change to one has to
    // reach all four: 45455 is stored as 0.45455 and as 45455.
    ctx->gamma = static_cast<float>(gamma) / 100000.0f;
    ctx->gamma_fixed = gamma;
    lumo_set_gAMA(ctx, info, gamma / 100000.0);
    lumo_set_gAMA_fixed(ctx, info, gamma);
}

void lumo_handle_sBIT(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    if (!colorspace_in_place(ctx, length, msg::missing_ihdr_before_sbit, msg::invalid_sbit_after_idat,
                             msg::out_of_place_sbit_chunk, lumo_info_holds(info, LUMO_INFO_sBIT),
                             msg::duplicate_sbit_chunk))
        return;
    // A palette image has one channel per pixel, but its sBIT describes the red, green and blue of
    // the palette entries, so it needs 3 bytes. Otherwise there is one byte per channel, from 1
    // for gray to 4 for RGB with alpha, which is why buf holds 4.
    const lumo_uint_32 expected = ctx->color_type == 3 ? 3 : ctx->channels;
    if (lumo_skip_chunk_if(ctx, length != expected, length, msg::incorrect_sbit_chunk_length)) return;

    // Zeroed because the alpha byte is picked up below even when the chunk has none: for RGB,
    // buf[3] is never read from the file and alpha becomes 0.
    lumo_byte buf[4] = {0, 0, 0, 0};
    lumo_crc_read(ctx, buf, expected);
    if (lumo_crc_finish(ctx, 0)) return;

    lumo_color_8 bits = ctx->sig_bit;
    // Bit 2 is set in colour types 2, 3 and 6, so palette images take this branch as well. The
    // gray field then keeps what the context already held.
    if (ctx->color_type & 2) {
        bits.red = buf[0];
        bits.green = buf[1];
        bits.blue = buf[2];
        bits.alpha = buf[3];
    } else {
        // The single gray depth also fills the three colours. Bytes 5, 8 of a gray-alpha image
        // give 5 for gray, red, green and blue, and 8 for alpha.
        bits.gray = bits.red = bits.green = bits.blue = buf[0];
        bits.alpha = buf[1];
    }
    ctx->sig_bit = bits;
    lumo_set_sBIT(ctx, info, &ctx->sig_bit);
}

void lumo_handle_cHRM(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    const bool srgb = lumo_info_holds(info, LUMO_INFO_sRGB);
    // The null argument lets a cHRM after PLTE through without a warning. As with gAMA, a repeat
    // is refused only while no sRGB is held.
    if (!colorspace_in_place(ctx, length, msg::missing_ihdr_before_chrm, msg::invalid_chrm_after_idat,
                             nullptr, lumo_info_holds(info, LUMO_INFO_cHRM) && !srgb,
                             msg::duplicate_chrm_chunk))
        return;
    if (lumo_skip_chunk_if(ctx, length != 32, length, msg::incorrect_chrm_chunk_length)) return;

    lumo_byte buf[32];
    lumo_crc_read(ctx, buf, 32);
    // Nothing of a chunk whose CRC failed is judged or stored.
    if (lumo_crc_finish(ctx, 0)) return;

    lumo_fixed_point v[8];
    for (int i = 0; i < 8; i++) v[i] = lumo_get_int_32(buf + 4 * i);
    // The first bad point rejects the whole chunk, so a partial set is never stored. The sum
    // matters as well as each value: x 70000 with y 40000 passes both single limits but adds up to
    // 110000.
    for (int p = 0; p < 4; p++) {
        const lumo_fixed_point x = v[2 * p], y = v[2 * p + 1];
        // In 64 bits: two negative values would overflow a 32-bit sum.
        if (x > 80000 || y > 80000 || static_cast<long long>(x) + y > 100000) {
            lumo_warning(ctx, point_messages[p]);
            return;
        }
    }

    float f[8];
    for (int i = 0; i < 8; i++) f[i] = static_cast<float>(v[i]) / 100000.0f;
    if (srgb) {
        // Unlike a matching gAMA, a matching cHRM is not stored: the function returns silently and
        // the held values stay.
        if (chromaticities_match_srgb(v)) return;
        lumo_warning(ctx, msg::ignoring_incorrect_chrm_value_when_srgb_is);
        std::fprintf(stderr, msg::wx_f_wy_f_rx_f_ry, double(f[0]), double(f[1]),
                     double(f[2]), double(f[3]));
        std::fprintf(stderr, msg::gx_f_gy_f_bx_f_by, double(f[4]), double(f[5]),
                     double(f[6]), double(f[7]));
        return;
    }
    lumo_set_cHRM(ctx, info, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
    lumo_set_cHRM_fixed(ctx, info, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

void lumo_handle_sRGB(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    if (!colorspace_in_place(ctx, length, msg::missing_ihdr_before_srgb, msg::invalid_srgb_after_idat,
                             msg::out_of_place_srgb_chunk, lumo_info_holds(info, LUMO_INFO_sRGB),
                             msg::duplicate_srgb_chunk))
        return;
    if (lumo_skip_chunk_if(ctx, length != 1, length, msg::incorrect_srgb_chunk_length)) return;

    lumo_byte intent;
    lumo_crc_read(ctx, &intent, 1);
    if (lumo_crc_finish(ctx, 0)) return;

    // An intent above 3 rejects the chunk before anything is changed, so gamma and chromaticities
    // already held survive.
    if (intent > 3) {
        lumo_warning(ctx, msg::unknown_srgb_intent);
        return;
    }
    // This check and the next only warn. Neither returns, because the sRGB values replace the held
    // ones at the end; the checks must therefore run before that call, while the old values can
    // still be compared.
    if (lumo_info_holds(info, LUMO_INFO_gAMA) && !gamma_matches_srgb(info->gamma_fixed)) {
        lumo_warning(ctx, msg::ignoring_incorrect_gama_value_when_srgb_is);
        std::fprintf(stderr, msg::incorrect_gamma_d_100000_n, static_cast<int>(info->gamma_fixed));
    }
    if (lumo_info_holds(info, LUMO_INFO_cHRM)) {
        // Gathered in the order of srgb_chromaticities, as the comparison requires.
        const lumo_fixed_point held[8] = {
            info->white_x_fixed, info->white_y_fixed, info->red_x_fixed,  info->red_y_fixed,
            info->green_x_fixed, info->green_y_fixed, info->blue_x_fixed, info->blue_y_fixed};
        if (!chromaticities_match_srgb(held))
            lumo_warning(ctx, msg::ignoring_incorrect_chrm_value_when_srgb_is);
    }
    // sRGB wins: any held gamma and chromaticities become the sRGB values.
    lumo_set_sRGB_gAMA_and_cHRM(ctx, info, intent);
}

void lumo_handle_iCCP(lumo_structp ctx, lumo_infop info, lumo_uint_32 length) {
    if (!colorspace_in_place(ctx, length, msg::missing_ihdr_before_iccp, msg::invalid_iccp_after_idat,
                             msg::out_of_place_iccp_chunk, lumo_info_holds(info, LUMO_INFO_iCCP),
                             msg::duplicate_iccp_chunk))
        return;

    lumo_bytep block = lumo_read_chunk_block(ctx, length);
    if (!block) return;

    // The block ends with a zero byte, so the name always ends inside it.
    const lumo_uint_32 name_length =
        static_cast<lumo_uint_32>(std::strlen(reinterpret_cast<char *>(block)));
    // Without a byte after the name's terminator there is no compression
    // method, let alone a profile.
    if (name_length + 1 >= length) {
        lumo_release_chunk_blocks(ctx);
        lumo_warning(ctx, msg::malformed_iccp_chunk);
        return;
    }
    // A nonzero method is only warned about; the decompression below is still asked for method 0.
    if (block[name_length + 1] != 0)
        lumo_warning(ctx, msg::ignoring_nonzero_compression_type_in_iccp_chunk);

    // Covers the name, its terminator and the method byte: a 3-character name gives 5, the offset
    // where the compressed data starts.
    const lumo_uint_32 prefix = name_length + 2;
    lumo_uint_32 total = 0;
    char *data =
        lumo_decompress_chunk(ctx, 0, reinterpret_cast<char *>(block), length, prefix, &total);
    if (!data) return;  // inflated past the caller's limit: dropped
    // The total counts the uncompressed prefix too: with a prefix of 5 and a total of 3149, the
    // profile has 3144 bytes.
    lumo_uint_32 profile_length = total - prefix;
    // The profile's own size field is its first 4 bytes, so they must be present before
    // lumo_get_uint_32 reads them.
    if (profile_length < 4) {
        lumo_release_chunk_blocks(ctx);
        lumo_warning(ctx, msg::profile_size_field_missing_from_iccp_chunk);
        return;
    }
    const lumo_bytep profile = reinterpret_cast<lumo_bytep>(data) + prefix;
    const lumo_uint_32 declared = lumo_get_uint_32(profile);
    // A profile shorter than it declares is dropped, while a longer one is cut to the declared
    // size: 3150 inflated bytes declaring 3144 are stored as 3144.
    if (profile_length < declared) {
        lumo_release_chunk_blocks(ctx);
        lumo_warning(ctx, msg::ignoring_truncated_iccp_profile_n);
        return;
    }
    profile_length = declared;
    // The result starts with the name and its terminator, so data itself serves as the name string
    // and profile points further into the same buffer. The blocks are released only after this
    // call has used both.
    lumo_set_iCCP(ctx, info, data, 0, profile, profile_length);
    lumo_release_chunk_blocks(ctx);
}

}  // namespace lumo::detail
