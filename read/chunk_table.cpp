// chunk_table.cpp -- the chunk table both readers dispatch by, and the checks before any chunk
//
// Each chunk type a decoder knows has one entry: its decoder, how its bytes
// must arrive before the decoder runs (the push reader waits for them), and
// the placement and duplicate rules that are the same for every chunk of
// its kind.  Rules a decoder has to weigh against other chunks (a colour
// space chunk after PLTE, a gAMA beside sRGB, text after the image data)
// stay in that decoder; the table leaves their fields empty.
#include <iterator>

#include "core/animation.h"
#include "core/core.h"
#include "core/messages.h"
#include "read/read.h"

namespace lumo::detail {

namespace {

using arrival = lumo_chunk_arrival;

template <class Char>
constexpr lumo_uint_32 chunk_word(const Char *name) {
    return lumo_uint_32(lumo_byte(name[0])) << 24 | lumo_uint_32(lumo_byte(name[1])) << 16 |
           lumo_uint_32(lumo_byte(name[2])) << 8 | lumo_uint_32(lumo_byte(name[3]));
}

// A rule's name: the exported constant and its word, from one token so
// that the two cannot differ.
#define NAMED(type) lumo_##type, chunk_word(#type)
#define FRAME_NAMED(type) lumo_##type##_name, chunk_word(#type)

constexpr lumo_chunk_rule chunk_rules[] = {
    {NAMED(IHDR), lumo_handle_IHDR, arrival::whole},
    {NAMED(PLTE), lumo_handle_PLTE, arrival::whole},
    {NAMED(IDAT), nullptr, arrival::image_data},
    {NAMED(IEND), lumo_handle_IEND, arrival::whole},
    {NAMED(gAMA), lumo_handle_gAMA, arrival::whole},
    {NAMED(sBIT), lumo_handle_sBIT, arrival::whole},
    {NAMED(cHRM), lumo_handle_cHRM, arrival::whole},
    {NAMED(sRGB), lumo_handle_sRGB, arrival::whole},
    {NAMED(iCCP), lumo_handle_iCCP, arrival::whole},
    // The chunks the table places: fatal before IHDR, warned and skipped once
    // the image data has begun, and a second copy warned and skipped.
    {NAMED(sPLT), lumo_handle_sPLT, arrival::whole, msg::missing_ihdr_before_splt,
     msg::invalid_splt_after_idat, 0, nullptr},
    {NAMED(tRNS), lumo_handle_tRNS, arrival::whole, msg::missing_ihdr_before_trns,
     msg::invalid_trns_after_idat, LUMO_INFO_tRNS, msg::duplicate_trns_chunk},
    {NAMED(bKGD), lumo_handle_bKGD, arrival::whole, msg::missing_ihdr_before_bkgd,
     msg::invalid_bkgd_after_idat, LUMO_INFO_bKGD, msg::duplicate_bkgd_chunk},
    {NAMED(hIST), lumo_handle_hIST, arrival::whole, msg::missing_ihdr_before_hist,
     msg::invalid_hist_after_idat, LUMO_INFO_hIST, msg::duplicate_hist_chunk},
    {NAMED(pHYs), lumo_handle_pHYs, arrival::whole, msg::missing_ihdr_before_phys,
     msg::invalid_phys_after_idat, LUMO_INFO_pHYs, msg::duplicate_phys_chunk},
    {NAMED(oFFs), lumo_handle_oFFs, arrival::whole, msg::missing_ihdr_before_offs,
     msg::invalid_offs_after_idat, LUMO_INFO_oFFs, msg::duplicate_offs_chunk},
    {NAMED(pCAL), lumo_handle_pCAL, arrival::whole, msg::missing_ihdr_before_pcal,
     msg::invalid_pcal_after_idat, LUMO_INFO_pCAL, msg::duplicate_pcal_chunk},
    {NAMED(sCAL), lumo_handle_sCAL, arrival::whole, msg::missing_ihdr_before_scal,
     msg::invalid_scal_after_idat, LUMO_INFO_sCAL, msg::duplicate_scal_chunk},
    {NAMED(tIME), lumo_handle_tIME, arrival::whole},
    {NAMED(tEXt), lumo_handle_tEXt, arrival::gathered},
    {NAMED(zTXt), lumo_handle_zTXt, arrival::gathered},
    // International text may stand anywhere after IHDR, as tEXt; it is read
    // whole (its header fields come before the text, compressed or not).
    {NAMED(iTXt), lumo_handle_iTXt, arrival::whole, nullptr, nullptr, 0, nullptr, nullptr, true},
    {NAMED(eXIf), lumo_handle_eXIf, arrival::whole, msg::missing_ihdr_before_exif,
     msg::invalid_exif_after_idat, LUMO_INFO_eXIf, msg::duplicate_exif_chunk, nullptr, true},
    // The colour-volume chunks describe the samples before any palette.
    {NAMED(cICP), lumo_handle_cICP, arrival::whole, msg::missing_ihdr_before_cicp,
     msg::invalid_cicp_after_idat, LUMO_INFO_cICP, msg::duplicate_cicp_chunk,
     msg::out_of_place_cicp_chunk, true},
    {NAMED(mDCv), lumo_handle_mDCv, arrival::whole, msg::missing_ihdr_before_mdcv,
     msg::invalid_mdcv_after_idat, LUMO_INFO_mDCv, msg::duplicate_mdcv_chunk,
     msg::out_of_place_mdcv_chunk, true},
    {NAMED(cLLi), lumo_handle_cLLi, arrival::whole, msg::missing_ihdr_before_clli,
     msg::invalid_clli_after_idat, LUMO_INFO_cLLi, msg::duplicate_clli_chunk,
     msg::out_of_place_clli_chunk, true},
    // The animation chunks decide nothing for a caller who never asks for
    // frames (read/animation_chunks.cpp); one who names them keeps them raw.
    {FRAME_NAMED(acTL), lumo_handle_acTL, arrival::whole, nullptr, nullptr, 0, nullptr, nullptr,
     true},
    {FRAME_NAMED(fcTL), lumo_handle_fcTL, arrival::whole, nullptr, nullptr, 0, nullptr, nullptr,
     true},
    {FRAME_NAMED(fdAT), lumo_handle_fdAT, arrival::whole, nullptr, nullptr, 0, nullptr, nullptr,
     true},
};

// The rule's own placement and duplicate tests.  False when the chunk was
// skipped.
bool in_place(lumo_structp ctx, lumo_infop info, const lumo_chunk_rule &rule, lumo_uint_32 length) {
    if (rule.missing_ihdr == nullptr) return true;
    if (!lumo_ancillary_in_place(ctx, length, rule.missing_ihdr, rule.after_idat)) return false;
    if (lumo_skip_chunk_if(ctx, rule.after_plte != nullptr && (ctx->mode & LUMO_MODE_PLTE_DONE),
                           length, rule.after_plte))
        return false;
    return !lumo_skip_chunk_if(ctx,
                               rule.duplicate_bit != 0 && lumo_info_holds(info, rule.duplicate_bit),
                               length, rule.duplicate);
}

#undef NAMED
#undef FRAME_NAMED

// The table by name: every chunk looks itself up, so a file of many tiny
// unknown chunks would otherwise pay a scan of the whole table per chunk.
// The words sit in an open-addressed table at most half full, built at
// compile time; a slot holding 0 is empty (no chunk type is four zero
// bytes, and a forged one finds an empty slot or a word that differs).
constexpr unsigned rule_slots_log2 = 6;
constexpr lumo_uint_32 rule_slots = 1u << rule_slots_log2;
static_assert(std::size(chunk_rules) <= rule_slots / 2, "the index must stay at most half full");

constexpr lumo_uint_32 rule_slot(lumo_uint_32 word) {
    return (word * 0x9e3779b1u) >> (32 - rule_slots_log2);
}

struct rule_index {
    lumo_uint_32 word[rule_slots];
    lumo_byte rule[rule_slots];
};

constexpr rule_index make_rule_index() {
    rule_index index{};
    for (lumo_byte r = 0; r < std::size(chunk_rules); ++r) {
        lumo_uint_32 slot = rule_slot(chunk_rules[r].word);
        while (index.word[slot] != 0) slot = (slot + 1) & (rule_slots - 1);
        index.word[slot] = chunk_rules[r].word;
        index.rule[slot] = r;
    }
    return index;
}
constexpr rule_index index_of_rules = make_rule_index();

const lumo_chunk_rule *rule_named(const lumo_byte *name) {
    const lumo_uint_32 word = lumo_get_uint_32(name);
    for (lumo_uint_32 slot = rule_slot(word); index_of_rules.word[slot] != 0;
         slot = (slot + 1) & (rule_slots - 1)) {
        if (index_of_rules.word[slot] == word) return &chunk_rules[index_of_rules.rule[slot]];
    }
    return nullptr;
}

}  // namespace

const lumo_chunk_rule *lumo_find_chunk_rule(lumo_structp ctx, const lumo_byte *name) {
    const lumo_chunk_rule *rule = rule_named(name);
    if (rule && rule->raw_when_named && (ctx->flags & LUMO_FLAG_KEEP_UNKNOWN) &&
        lumo_chunk_keep_value(ctx, name) >= LUMO_KEEP_IF_SAFE)
        return nullptr;
    return rule;
}

void lumo_decode_chunk(lumo_structp ctx, lumo_infop info, const lumo_chunk_rule &rule,
                       lumo_uint_32 length) {
    if (in_place(ctx, info, rule, length)) rule.decode(ctx, info, length);
}

void lumo_check_signature(lumo_structp ctx, const lumo_byte *signature, lumo_uint_32 first,
                          lumo_uint_32 count) {
    if (lumo_sig_cmp(signature, first, count) == 0) return;
    // Bytes 0 to 3 (137 P N G) tell a PNG from anything else; damage only in
    // bytes 4 to 7 (CR LF SUB LF) is the mark of a text-mode transfer.
    if (first < 4 && lumo_sig_cmp(signature, first, count < 4 - first ? count : 4 - first) != 0)
        lumo_error(ctx, msg::not_a_png_file);
    lumo_error(ctx, msg::png_file_corrupted_by_ascii_conversion);
}

void lumo_check_idat_order(lumo_structp ctx) {
    if (!(ctx->mode & LUMO_MODE_IHDR_DONE)) lumo_error(ctx, msg::missing_ihdr_before_idat);
    if (ctx->color_type == LUMO_COLOR_TYPE_PALETTE && !(ctx->mode & LUMO_MODE_PLTE_DONE))
        lumo_error(ctx, msg::missing_plte_before_idat);
}

}  // namespace lumo::detail
