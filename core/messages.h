// messages.h -- every message text the readers and the chunk framing raise, declared once
//
// A condition raises its text by name, whichever reader meets it, so the two
// readers cannot drift apart in what they say.  Texts the push reader has of
// its own (for a condition only it can meet) are here too, under their own
// names.  The texts ending in "%s" or "%d" are formats for one value.
#pragma once

namespace lumo::detail::msg {

inline constexpr char attempted_to_set_both_read_data_fn[] =
    "Attempted to set both read_data_fn and write_data_fn in";
inline constexpr char buffer_error_in_compressed_datastream_in_s[] =
    "Buffer error in compressed datastream in %s chunk";
inline constexpr char call_to_null_read_function[] = "Call to NULL read function";
inline constexpr char call_to_null_write_function[] = "Call to NULL write function";
inline constexpr char can_t_discard_critical_data_on_crc[] =
    "Can't discard critical data on CRC error.";
inline constexpr char cannot_de_interlace_rows_of_this_pixel[] =
    "Cannot de-interlace rows of this pixel depth";
inline constexpr char chunk_data_exceeds_user_limit[] = "chunk data exceeds user limit";
inline constexpr char chunk_length_exceeds_2_31_1[] = "chunk length exceeds 2^31-1";
inline constexpr char crc_error[] = "CRC error";
inline constexpr char data_error_in_compressed_datastream_in_s[] =
    "Data error in compressed datastream in %s chunk";
inline constexpr char decompressed_data_exceeds_user_limit_in_s[] =
    "Decompressed data exceeds user limit in %s chunk";
inline constexpr char decompressed_data_exceeds_user_limit_in_ztxt[] =
    "Decompressed data exceeds user limit in zTXt chunk";
inline constexpr char decompression_error[] = "Decompression error";
inline constexpr char duplicate_chrm_chunk[] = "Duplicate cHRM chunk";
inline constexpr char duplicate_gama_chunk[] = "Duplicate gAMA chunk";
inline constexpr char duplicate_iccp_chunk[] = "Duplicate iCCP chunk";
inline constexpr char duplicate_plte_chunk[] = "Duplicate PLTE chunk";
inline constexpr char duplicate_sbit_chunk[] = "Duplicate sBIT chunk";
inline constexpr char duplicate_srgb_chunk[] = "Duplicate sRGB chunk";
inline constexpr char duplicate_time_chunk[] = "Duplicate tIME chunk";
inline constexpr char error_decoding_compressed_text[] = "Error decoding compressed text";
inline constexpr char extra_compressed_data[] = "Extra compressed data";
inline constexpr char extra_compression_data[] = "Extra compression data";
inline constexpr char ignoring_extra_lumo_read_update_info_call[] =
    "Ignoring extra lumo_read_update_info() call; row buffer not reallocated";
inline constexpr char ignoring_gama_chunk_with_gamma_0[] = "Ignoring gAMA chunk with gamma=0";
inline constexpr char ignoring_incorrect_chrm_value_when_srgb_is[] =
    "Ignoring incorrect cHRM value when sRGB is also present";
inline constexpr char ignoring_incorrect_gama_value_when_srgb_is[] =
    "Ignoring incorrect gAMA value when sRGB is also present";
inline constexpr char ignoring_nonzero_compression_type_in_iccp_chunk[] =
    "Ignoring nonzero compression type in iCCP chunk";
inline constexpr char ignoring_plte_chunk_in_grayscale_png[] =
    "Ignoring PLTE chunk in grayscale PNG";
inline constexpr char ignoring_truncated_iccp_profile_n[] = "Ignoring truncated iCCP profile.\n";
inline constexpr char image_height_exceeds_user_limit_in_ihdr[] =
    "Image height exceeds user limit in IHDR";
inline constexpr char image_width_exceeds_user_limit_in_ihdr[] =
    "Image width exceeds user limit in IHDR";
inline constexpr char incomplete_compressed_datastream_in_s_chunk[] =
    "Incomplete compressed datastream in %s chunk";
inline constexpr char incorrect_bkgd_chunk_index_value[] = "Incorrect bKGD chunk index value";
inline constexpr char incorrect_bkgd_chunk_length[] = "Incorrect bKGD chunk length";
inline constexpr char incorrect_chrm_chunk_length[] = "Incorrect cHRM chunk length";
inline constexpr char incorrect_data_check[] = "incorrect data check";
inline constexpr char incorrect_gama_chunk_length[] = "Incorrect gAMA chunk length";
inline constexpr char incorrect_hist_chunk_length[] = "Incorrect hIST chunk length";
inline constexpr char incorrect_iend_chunk_length[] = "Incorrect IEND chunk length";
inline constexpr char incorrect_offs_chunk_length[] = "Incorrect oFFs chunk length";
inline constexpr char incorrect_phys_chunk_length[] = "Incorrect pHYs chunk length";
inline constexpr char incorrect_sbit_chunk_length[] = "Incorrect sBIT chunk length";
inline constexpr char incorrect_srgb_chunk_length[] = "Incorrect sRGB chunk length";
inline constexpr char incorrect_time_chunk_length[] = "Incorrect tIME chunk length";
inline constexpr char incorrect_trns_chunk_length[] = "Incorrect tRNS chunk length";
inline constexpr char interlaced_row_does_not_fit_the_row[] =
    "Interlaced row does not fit the row buffer";
inline constexpr char invalid_attempt_to_read_row_data[] = "Invalid attempt to read row data";
inline constexpr char invalid_chrm_after_idat[] = "Invalid cHRM after IDAT";
inline constexpr char invalid_chrm_blue_point[] = "Invalid cHRM blue point";
inline constexpr char invalid_chrm_green_point[] = "Invalid cHRM green point";
inline constexpr char invalid_chrm_red_point[] = "Invalid cHRM red point";
inline constexpr char invalid_chrm_white_point[] = "Invalid cHRM white point";
inline constexpr char invalid_chunk_type[] = "invalid chunk type";
inline constexpr char invalid_gama_after_idat[] = "Invalid gAMA after IDAT";
inline constexpr char invalid_iccp_after_idat[] = "Invalid iCCP after IDAT";
inline constexpr char invalid_ihdr_chunk[] = "Invalid IHDR chunk";
inline constexpr char invalid_palette_chunk[] = "Invalid palette chunk";
inline constexpr char invalid_pcal_data[] = "Invalid pCAL data";
inline constexpr char invalid_pcal_parameters_for_equation_type[] =
    "Invalid pCAL parameters for equation type";
inline constexpr char invalid_plte_after_idat[] = "Invalid PLTE after IDAT";
inline constexpr char invalid_sbit_after_idat[] = "Invalid sBIT after IDAT";
inline constexpr char invalid_scal_data[] = "Invalid sCAL data";
inline constexpr char invalid_srgb_after_idat[] = "Invalid sRGB after IDAT";
inline constexpr char its_an_error_to_set_both_read[] =
    "It's an error to set both read_data_fn and write_data_fn in the ";
inline constexpr char lumo_read_info_called_after_the_header[] =
    "lumo_read_info called after the header was read";
inline constexpr char lumo_read_lumo_called_after_the_header[] =
    "lumo_read_lumo called after the header was read";
inline constexpr char malformed_height_string_in_scal_chunk[] =
    "malformed height string in sCAL chunk";
inline constexpr char malformed_iccp_chunk[] = "Malformed iCCP chunk";
inline constexpr char malformed_splt_chunk[] = "malformed sPLT chunk";
inline constexpr char malformed_width_string_in_scal_chunk[] =
    "malformed width string in sCAL chunk";
inline constexpr char missing_ihdr_before_chrm[] = "Missing IHDR before cHRM";
inline constexpr char missing_ihdr_before_gama[] = "Missing IHDR before gAMA";
inline constexpr char missing_ihdr_before_iccp[] = "Missing IHDR before iCCP";
inline constexpr char missing_ihdr_before_idat[] = "Missing IHDR before IDAT";
inline constexpr char missing_ihdr_before_plte[] = "Missing IHDR before PLTE";
inline constexpr char missing_ihdr_before_sbit[] = "Missing IHDR before sBIT";
inline constexpr char missing_ihdr_before_srgb[] = "Missing IHDR before sRGB";
inline constexpr char missing_ihdr_before_text[] = "Missing IHDR before tEXt";
inline constexpr char missing_ihdr_before_ztxt[] = "Missing IHDR before zTXt";
inline constexpr char missing_plte_before_bkgd[] = "Missing PLTE before bKGD";
inline constexpr char missing_plte_before_hist[] = "Missing PLTE before hIST";
inline constexpr char missing_plte_before_idat[] = "Missing PLTE before IDAT";
inline constexpr char missing_plte_before_trns[] = "Missing PLTE before tRNS";
inline constexpr char no_image_in_file[] = "No image in file";
inline constexpr char not_a_png_file[] = "Not a PNG file";
inline constexpr char not_enough_compressed_data[] = "Not enough compressed data";
inline constexpr char not_enough_image_data[] = "Not enough image data";
inline constexpr char out_of_place_gama_chunk[] = "Out of place gAMA chunk";
inline constexpr char out_of_place_iccp_chunk[] = "Out of place iCCP chunk";
inline constexpr char out_of_place_ihdr[] = "Out of place IHDR";
inline constexpr char out_of_place_sbit_chunk[] = "Out of place sBIT chunk";
inline constexpr char out_of_place_srgb_chunk[] = "Out of place sRGB chunk";
inline constexpr char out_of_place_text[] = "Out of place tEXt";
inline constexpr char out_of_place_time_chunk[] = "Out of place tIME chunk";
inline constexpr char out_of_place_ztxt[] = "Out of place zTXt";
inline constexpr char png_file_corrupted_by_ascii_conversion[] =
    "PNG file corrupted by ASCII conversion";
inline constexpr char profile_size_field_missing_from_iccp_chunk[] =
    "Profile size field missing from iCCP chunk";
inline constexpr char read_error[] = "Read Error";
inline constexpr char rowbytes_overflow_in_lumo_read_start_row[] =
    "Rowbytes overflow in lumo_read_start_row";
inline constexpr char same_structure_resetting_write_data_fn_to[] =
    "same structure.  Resetting write_data_fn to NULL.";
inline constexpr char splt_chunk_has_bad_length[] = "sPLT chunk has bad length";
inline constexpr char the_same_structure_resetting_read_data_fn[] =
    "the same structure.  Resetting read_data_fn to NULL.";
inline constexpr char too_many_bytes_for_png_signature[] = "Too many bytes for PNG signature.";
inline constexpr char too_many_idats_found[] = "Too many IDAT's found";
inline constexpr char transformation_requested_after_row_set_up_needs[] =
    "Transformation requested after row set-up needs a larger row buffer";
inline constexpr char transformed_row_does_not_fit_the_row[] =
    "Transformed row does not fit the row buffer";
inline constexpr char trns_chunk_not_allowed_with_alpha_channel[] =
    "tRNS chunk not allowed with alpha channel";
inline constexpr char truncating_incorrect_info_trns_chunk_length[] =
    "Truncating incorrect info tRNS chunk length";
inline constexpr char truncating_incorrect_trns_chunk_length[] =
    "Truncating incorrect tRNS chunk length";
inline constexpr char unknown_compression_type_in_ztxt_chunk[] =
    "Unknown compression type in zTXt chunk";
inline constexpr char unknown_critical_chunk[] = "unknown critical chunk";
inline constexpr char unknown_srgb_intent[] = "Unknown sRGB intent";
inline constexpr char unrecognized_equation_type_for_pcal_chunk[] =
    "Unrecognized equation type for pCAL chunk";
inline constexpr char write_error[] = "Write Error";
inline constexpr char zero_length_trns_chunk[] = "Zero length tRNS chunk";
inline constexpr char zero_length_ztxt_chunk[] = "Zero length zTXt chunk";

}  // namespace lumo::detail::msg
