// messages.h -- every message text the library raises, warns or prints, declared once
//
// A condition raises its text by name, wherever it is met, so the two
// readers cannot drift apart in what they say, and a text is found and kept
// stable in one place (tests/message_literals.cmake fails on a literal in a
// raising call).  Texts the push reader has of its own (for a condition only
// it can meet) are here too, under their own names.  A name is the text's
// first words; where two texts differ only in case or length, the second
// name says how (_lower, _short).  Texts with a "%" are printf formats for
// the values their callers pass.
#pragma once

namespace lumo::detail::msg {

// Holds each message as an inline constexpr array, so that a header included in many files still
// yields one object per text, at an address valid for the whole run; fail_check relies on that
// when it leaves a pointer in zstream.msg. Raising code such as lumo_write_data passes the array
// by name. Texts with printf conversions need arguments of matching type and order, and some
// warnings go out as two texts, one after the other. Rewording a text can also affect code that
// searches for words inside it.
inline constexpr char application_is_running_with_lumo_from_liblumo[] =
    "Application  is running with lumo from liblumo-%.20s";
inline constexpr char application_must_be_recompiled_versions_1_0[] =
    "Application must be recompiled; versions <= 1.0.6 were incompatible";
inline constexpr char application_must_supply_a_known_background_gamma[] =
    "Application must supply a known background gamma";
inline constexpr char application_uses_deprecated_lumo_read_init_and[] =
    "Application uses deprecated lumo_read_init() and should be recompiled.";
inline constexpr char application_uses_deprecated_lumo_write_init_and[] =
    "Application uses deprecated lumo_write_init() and should be recompiled.";
// The precision in %.20s cuts a longer version string at twenty characters, so the finished text
// is at most 48 + 20 = 68 characters, or 69 bytes with its ending null.
inline constexpr char application_was_compiled_with_lumo_from_liblumo[] =
    "Application was compiled with lumo from liblumo-%.20s";
// First half of a warning sent in two calls: lumo_set_write_fn raises this and then
// the_same_structure_resetting_read_data_fn, which goes on from the word "in". Neither half reads
// as a sentence alone, so the order of the two calls matters.
inline constexpr char attempted_to_set_both_read_data_fn[] =
    "Attempted to set both read_data_fn and write_data_fn in";
inline constexpr char background_palette_index_out_of_range_using[] =
    "Background palette index out of range; using the given colour";
// The %s needs a chunk name that ends in a null, since no precision bounds it. A bare four-byte
// chunk type has to be copied and terminated first.
inline constexpr char buffer_error_in_compressed_datastream_in_s[] =
    "Buffer error in compressed datastream in %s chunk";
inline constexpr char call_to_null_read_function[] = "Call to NULL read function";
// Raised by lumo_write_data before it calls through write_data_fn, which is null after
// lumo_set_read_fn has turned the context to reading.
inline constexpr char call_to_null_write_function[] = "Call to NULL write function";
inline constexpr char can_t_discard_critical_data_on_crc[] =
    "Can't discard critical data on CRC error.";
inline constexpr char cannot_de_interlace_rows_of_this_pixel[] =
    "Cannot de-interlace rows of this pixel depth";
// Average, Paeth and Up predict from the row above, so they can only be used once the writer has
// kept that row. Sub looks only at the row itself, and has no such text here.
inline constexpr char cant_add_average_filter_after_starting[] =
    "Can't add Average filter after starting";
inline constexpr char cant_add_paeth_filter_after_starting[] =
    "Can't add Paeth filter after starting";
inline constexpr char cant_add_up_filter_after_starting[] = "Can't add Up filter after starting";
inline constexpr char cant_write_trns_with_an_alpha_channel[] =
    "Can't write tRNS with an alpha channel";
// Contains the words of simple_limit_marker, as do the two decompressed-data texts below and the
// image width and height limits for IHDR. Rewording one of these five would stop a search for the
// marker from finding it.
inline constexpr char chunk_data_exceeds_user_limit[] = "chunk data exceeds user limit";
// A chunk length is stored in four bytes, but its top bit must stay clear: 0x7fffffff, or
// 2147483647, is still allowed and 0x80000000 is not.
inline constexpr char chunk_length_exceeds_2_31_1[] = "chunk length exceeds 2^31-1";
inline constexpr char compression_buffer_not_replaced_it_holds_image[] =
    "Compression buffer not replaced: it holds image data in progress";
// 512 bytes is a zlib window of 9 bits. zlib's deflate does not truly work with the 8-bit window
// of 256 bytes, so 9 is the smallest useful setting.
inline constexpr char compression_window_is_being_reset_to_512[] =
    "Compression window is being reset to 512";
inline constexpr char crc_error[] = "CRC error";
inline constexpr char data_error_in_compressed_datastream_in_s[] =
    "Data error in compressed datastream in %s chunk";
// With "zTXt" as its argument this gives exactly the fixed text that follows it, so a reader of
// messages cannot tell which of the two was raised.
inline constexpr char decompressed_data_exceeds_user_limit_in_s[] =
    "Decompressed data exceeds user limit in %s chunk";
inline constexpr char decompressed_data_exceeds_user_limit_in_ztxt[] =
    "Decompressed data exceeds user limit in zTXt chunk";
inline constexpr char decompression_error[] = "Decompression error";
inline constexpr char duplicate_bkgd_chunk[] = "Duplicate bKGD chunk";
inline constexpr char duplicate_chrm_chunk[] = "Duplicate cHRM chunk";
inline constexpr char duplicate_gama_chunk[] = "Duplicate gAMA chunk";
inline constexpr char duplicate_hist_chunk[] = "Duplicate hIST chunk";
inline constexpr char duplicate_iccp_chunk[] = "Duplicate iCCP chunk";
inline constexpr char duplicate_offs_chunk[] = "Duplicate oFFs chunk";
inline constexpr char duplicate_pcal_chunk[] = "Duplicate pCAL chunk";
inline constexpr char duplicate_phys_chunk[] = "Duplicate pHYs chunk";
inline constexpr char duplicate_plte_chunk[] = "Duplicate PLTE chunk";
inline constexpr char duplicate_sbit_chunk[] = "Duplicate sBIT chunk";
inline constexpr char duplicate_scal_chunk[] = "Duplicate sCAL chunk";
inline constexpr char duplicate_srgb_chunk[] = "Duplicate sRGB chunk";
inline constexpr char duplicate_time_chunk[] = "Duplicate tIME chunk";
inline constexpr char duplicate_trns_chunk[] = "Duplicate tRNS chunk";
inline constexpr char empty_keyword_in_iccp_chunk[] = "Empty keyword in iCCP chunk";
inline constexpr char empty_keyword_in_pcal_chunk[] = "Empty keyword in pCAL chunk";
inline constexpr char empty_keyword_in_splt_chunk[] = "Empty keyword in sPLT chunk";
inline constexpr char empty_keyword_in_text_chunk[] = "Empty keyword in tEXt chunk";
inline constexpr char empty_keyword_in_ztxt_chunk[] = "Empty keyword in zTXt chunk";
inline constexpr char error_decoding_compressed_text[] = "Error decoding compressed text";
// Differs from the next text by one word, compressed against compression. They are two separate
// messages, so choosing the wrong name changes what a caller sees.
inline constexpr char extra_compressed_data[] = "Extra compressed data";
inline constexpr char extra_compression_data[] = "Extra compression data";
inline constexpr char extra_interior_spaces_removed_from_keyword[] =
    "extra interior spaces removed from keyword";
// The %d takes an int holding the gamma times 100000: a gamma of 0.45455 is passed as 45455 and
// prints as gamma = (45455/100000). The division is shown, not carried out.
inline constexpr char gamma_d_100000_n[] = "gamma = (%d/100000)\n";
// Takes four doubles, the x and y of green and then of blue. Fixed-point integers must be
// converted first, since %f reads a double; 0.3 prints as 0.300000. White and red are in
// wx_f_wy_f_rx_f_ry.
inline constexpr char gx_f_gy_f_bx_f_by[] = "gx=%f, gy=%f, bx=%f, by=%f\n";
inline constexpr char ignoring_bad_adaptive_filter_type[] = "Ignoring bad adaptive filter type";
inline constexpr char ignoring_extra_lumo_read_update_info_call[] =
    "Ignoring extra lumo_read_update_info() call; row buffer not reallocated";
inline constexpr char ignoring_gama_chunk_with_gamma_0[] = "Ignoring gAMA chunk with gamma=0";
inline constexpr char ignoring_incorrect_chrm_value_when_srgb_is[] =
    "Ignoring incorrect cHRM value when sRGB is also present";
inline constexpr char ignoring_incorrect_gama_value_when_srgb_is[] =
    "Ignoring incorrect gAMA value when sRGB is also present";
inline constexpr char ignoring_nonzero_compression_type_in_iccp_chunk[] =
    "Ignoring nonzero compression type in iCCP chunk";
inline constexpr char ignoring_out_of_range_rgb_to_gray[] =
    "ignoring out of range rgb_to_gray coefficients";
// For a chunk met in a file; the text after it is for an application's request to write one.
// Grayscale images, with or without alpha, may not carry a palette.
inline constexpr char ignoring_plte_chunk_in_grayscale_png[] =
    "Ignoring PLTE chunk in grayscale PNG";
inline constexpr char ignoring_request_to_write_a_plte_chunk[] =
    "Ignoring request to write a PLTE chunk in grayscale PNG";
// The final _n in the name stands for the newline in the text. Names cut short can lose it, as
// gx_f_gy_f_bx_f_by does, so check the text itself before adding another newline.
inline constexpr char ignoring_truncated_iccp_profile_n[] = "Ignoring truncated iCCP profile.\n";
inline constexpr char image_data_stream_has_no_end[] = "Image data stream has no end";
inline constexpr char image_height_exceeds_user_limit_in_ihdr[] =
    "Image height exceeds user limit in IHDR";
inline constexpr char image_rows_written_before_the_header[] =
    "Image rows written before the header";
inline constexpr char image_width_exceeds_user_limit_in_ihdr[] =
    "Image width exceeds user limit in IHDR";
// At eight bytes a pixel, the widest row that fits in 32 bits has 536870911 pixels, or 4294967288
// bytes. One pixel more makes 4294967296, which a 32-bit count would wrap to 0.
inline constexpr char image_width_is_too_large_its_rows[] =
    "Image width is too large: its rows do not fit in 32 bits";
inline constexpr char image_width_or_height_is_zero_in[] = "Image width or height is zero in IHDR";
inline constexpr char incompatible_liblumo_version_in_application_and_library[] =
    "Incompatible liblumo version in application and library";
inline constexpr char incomplete_compressed_datastream_in_s_chunk[] =
    "Incomplete compressed datastream in %s chunk";
inline constexpr char incorrect_bkgd_chunk_index_value[] = "Incorrect bKGD chunk index value";
inline constexpr char incorrect_bkgd_chunk_length[] = "Incorrect bKGD chunk length";
inline constexpr char incorrect_chrm_chunk_length[] = "Incorrect cHRM chunk length";
// Must stay the same, letter for letter, as zlib's own text, because the image-data check in
// fail_check stands in for zlib's. The pointer is stored there with its const cast away, so
// nothing may write through it.
inline constexpr char incorrect_data_check[] = "incorrect data check";
inline constexpr char incorrect_gama_chunk_length[] = "Incorrect gAMA chunk length";
// The same fixed-point form as gamma_d_100000_n, with an int argument, but without spaces around
// the equals sign. The two texts are not interchangeable where output is compared.
inline constexpr char incorrect_gamma_d_100000_n[] = "incorrect gamma=(%d/100000)\n";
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
inline constexpr char invalid_background_palette_index[] = "Invalid background palette index";
// Each colour type has its own text because the allowed depths differ: plain grayscale takes 1, 2,
// 4, 8 or 16, paletted stops at 8, and grayscale+alpha, RGB and RGBA take only 8 or 16. A depth of
// 16 is thus right for grayscale and wrong for a palette.
inline constexpr char invalid_bit_depth_for_grayscale_alpha_image[] =
    "Invalid bit depth for grayscale+alpha image";
inline constexpr char invalid_bit_depth_for_grayscale_image[] =
    "Invalid bit depth for grayscale image";
inline constexpr char invalid_bit_depth_for_paletted_image[] =
    "Invalid bit depth for paletted image";
inline constexpr char invalid_bit_depth_for_rgb_image[] = "Invalid bit depth for RGB image";
inline constexpr char invalid_bit_depth_for_rgba_image[] = "Invalid bit depth for RGBA image";
// Fits a depth that no colour type allows, such as 3. A depth of 4 with RGB is a different
// failure: each value is valid alone, and only the combination is wrong.
inline constexpr char invalid_bit_depth_in_ihdr[] = "Invalid bit depth in IHDR";
inline constexpr char invalid_bkgd_after_idat[] = "Invalid bKGD after IDAT";
inline constexpr char invalid_chrm_after_idat[] = "Invalid cHRM after IDAT";
inline constexpr char invalid_chrm_blue_point[] = "Invalid cHRM blue point";
// Differs from the text before it by the last word only. The blue, green, red and white points
// each come in these two forms, with and without "specified".
inline constexpr char invalid_chrm_blue_point_specified[] = "Invalid cHRM blue point specified";
inline constexpr char invalid_chrm_green_point[] = "Invalid cHRM green point";
inline constexpr char invalid_chrm_green_point_specified[] = "Invalid cHRM green point specified";
inline constexpr char invalid_chrm_red_point[] = "Invalid cHRM red point";
inline constexpr char invalid_chrm_red_point_specified[] = "Invalid cHRM red point specified";
inline constexpr char invalid_chrm_white_point[] = "Invalid cHRM white point";
inline constexpr char invalid_chrm_white_point_specified[] = "Invalid cHRM white point specified";
// The four bytes of a chunk type must be ASCII letters; a digit, a space or a zero byte among them
// makes the type invalid, whether or not the chunk would be known.
inline constexpr char invalid_chunk_type[] = "invalid chunk type";
inline constexpr char invalid_color_type_bit_depth_combination_in[] =
    "Invalid color type/bit depth combination in IHDR";
inline constexpr char invalid_color_type_in_ihdr[] = "Invalid color type in IHDR";
inline constexpr char invalid_compression_type_specified[] = "Invalid compression type specified";
inline constexpr char invalid_filter_type_specified[] = "Invalid filter type specified";
inline constexpr char invalid_gama_after_idat[] = "Invalid gAMA after IDAT";
inline constexpr char invalid_hist_after_idat[] = "Invalid hIST after IDAT";
inline constexpr char invalid_iccp_after_idat[] = "Invalid iCCP after IDAT";
inline constexpr char invalid_ihdr_chunk[] = "Invalid IHDR chunk";
inline constexpr char invalid_image_color_type_specified[] = "Invalid image color type specified";
inline constexpr char invalid_image_size_in_ihdr[] = "Invalid image size in IHDR";
inline constexpr char invalid_interlace_type_specified[] = "Invalid interlace type specified";
// Needs the byte as a non-negative value: 0x09 prints as 0x09, padded to two digits. Two digits
// are a minimum, not a limit, so a signed char holding 0xE9 would be widened to a negative int and
// print as 0xFFFFFFE9.
inline constexpr char invalid_keyword_character_0x_02x[] = "invalid keyword character 0x%02X";
// A PNG palette has from 1 to 256 entries, so both 0 and 257 are out of range.
inline constexpr char invalid_number_of_colors_in_palette[] = "Invalid number of colors in palette";
// A histogram has one entry for each palette entry, so its count can only be judged once the
// palette is known.
inline constexpr char invalid_number_of_histogram_entries_specified[] =
    "Invalid number of histogram entries specified";
inline constexpr char invalid_number_of_pcal_parameters[] = "Invalid number of pCAL parameters";
inline constexpr char invalid_number_of_transparent_colors_specified[] =
    "Invalid number of transparent colors specified";
inline constexpr char invalid_number_of_transparent_colors_trns_not[] =
    "Invalid number of transparent colors; tRNS not stored.";
inline constexpr char invalid_offs_after_idat[] = "Invalid oFFs after IDAT";
inline constexpr char invalid_palette_chunk[] = "Invalid palette chunk";
// Says that the palette was not stored, so it is true only on a path that leaves before storing
// it. The tRNS and pCAL texts that end in "not stored" make the same promise.
inline constexpr char invalid_palette_length_palette_not_stored[] =
    "Invalid palette length; palette not stored.";
inline constexpr char invalid_pcal_after_idat[] = "Invalid pCAL after IDAT";
inline constexpr char invalid_pcal_data[] = "Invalid pCAL data";
inline constexpr char invalid_pcal_parameter_count_pcal_not_stored[] =
    "Invalid pCAL parameter count; pCAL not stored.";
// The number of parameters depends on the equation: a linear one takes 2, the two exponential ones
// 3 and the hyperbolic one 4. A count of 3 is therefore valid in itself but wrong for a linear
// equation.
inline constexpr char invalid_pcal_parameters_for_equation_type[] =
    "Invalid pCAL parameters for equation type";
inline constexpr char invalid_phys_after_idat[] = "Invalid pHYs after IDAT";
inline constexpr char invalid_pixel_depth_for_unfiltering[] = "Invalid pixel depth for unfiltering";
inline constexpr char invalid_plte_after_idat[] = "Invalid PLTE after IDAT";
inline constexpr char invalid_sbit_after_idat[] = "Invalid sBIT after IDAT";
inline constexpr char invalid_sbit_depth_specified[] = "Invalid sBIT depth specified";
inline constexpr char invalid_scal_after_idat[] = "Invalid sCAL after IDAT";
inline constexpr char invalid_scal_data[] = "Invalid sCAL data";
inline constexpr char invalid_splt_after_idat[] = "Invalid sPLT after IDAT";
inline constexpr char invalid_srgb_after_idat[] = "Invalid sRGB after IDAT";
inline constexpr char invalid_srgb_rendering_intent_specified[] =
    "Invalid sRGB rendering intent specified";
// The seconds of a tIME chunk run from 0 to 60, to allow for a leap second, while minutes stop at
// 59.
inline constexpr char invalid_time_specified_for_time_chunk[] =
    "Invalid time specified for tIME chunk";
inline constexpr char invalid_trns_after_idat[] = "Invalid tRNS after IDAT";
// First half of the pair raised by lumo_set_read_fn. The trailing space and the word "the" belong
// here, since same_structure_resetting_write_data_fn_to begins straight with "same"; in the other
// pair the second half brings "the" with it.
inline constexpr char its_an_error_to_set_both_read[] =
    "It's an error to set both read_data_fn and write_data_fn in the ";
inline constexpr char itxt_chunk_not_supported[] = "iTXt chunk not supported.";
// The length counts the keyword without its ending null, so the longest one needs an 80-byte
// buffer.
inline constexpr char keyword_length_must_be_1_79_characters[] =
    "keyword length must be 1 - 79 characters";
// One of three warnings about spaces, which can all apply to the same keyword: one with two spaces
// in front, two between its words and one behind has a leading, an interior and a trailing fault.
// What is left has single spaces between words only.
inline constexpr char leading_spaces_removed_from_keyword[] = "leading spaces removed from keyword";
// Takes the name of the function that was called. With no live context there is no error callback
// to reach, so the text carries its own prefix and newline and can be printed directly.
inline constexpr char liblumo_error_s_called_with_a_handle[] =
    "liblumo error: %s called with a handle that is not a live context\n";
// The message goes in as an argument, never as the format, so a percent sign inside it prints
// unchanged. A message that already ends in a newline would be followed by an empty line.
inline constexpr char liblumo_error_s_n[] = "liblumo error: %s\n";
inline constexpr char liblumo_warning_s_n[] = "liblumo warning: %s\n";
inline constexpr char lumo_do_dither_returned_rowbytes_0[] = "lumo_do_dither returned rowbytes=0";
inline constexpr char lumo_do_rgb_to_gray_found_nongray[] =
    "lumo_do_rgb_to_gray found nongray pixel";
inline constexpr char lumo_read_info_called_after_the_header[] =
    "lumo_read_info called after the header was read";
inline constexpr char lumo_read_lumo_called_after_the_header[] =
    "lumo_read_lumo called after the header was read";
// This and the two texts after it report one condition, a missing header, for three calls. Each
// names its own call, so the message shows which one came too early.
inline constexpr char lumo_write_info_before_plte_called_before[] =
    "lumo_write_info_before_PLTE called before lumo_set_IHDR";
inline constexpr char lumo_write_info_called_before_lumo_set[] =
    "lumo_write_info called before lumo_set_IHDR";
inline constexpr char lumo_write_lumo_called_before_lumo_set[] =
    "lumo_write_lumo called before lumo_set_IHDR";
// sCAL holds width and height as ASCII numbers, not binary fields, so the strings can be malformed
// in ways a fixed-width field cannot. Height and width have separate texts to show which one
// failed.
inline constexpr char malformed_height_string_in_scal_chunk[] =
    "malformed height string in sCAL chunk";
inline constexpr char malformed_iccp_chunk[] = "Malformed iCCP chunk";
inline constexpr char malformed_splt_chunk[] = "malformed sPLT chunk";
inline constexpr char malformed_width_string_in_scal_chunk[] =
    "malformed width string in sCAL chunk";
// IHDR must be the first chunk, and other chunks are read with its values in hand: the form of
// bKGD, for example, depends on the colour type. Each chunk has a complete text of its own, so
// raising one needs no formatting.
inline constexpr char missing_ihdr_before_bkgd[] = "Missing IHDR before bKGD";
inline constexpr char missing_ihdr_before_chrm[] = "Missing IHDR before cHRM";
inline constexpr char missing_ihdr_before_gama[] = "Missing IHDR before gAMA";
inline constexpr char missing_ihdr_before_hist[] = "Missing IHDR before hIST";
inline constexpr char missing_ihdr_before_iccp[] = "Missing IHDR before iCCP";
inline constexpr char missing_ihdr_before_idat[] = "Missing IHDR before IDAT";
inline constexpr char missing_ihdr_before_offs[] = "Missing IHDR before oFFs";
inline constexpr char missing_ihdr_before_pcal[] = "Missing IHDR before pCAL";
inline constexpr char missing_ihdr_before_phys[] = "Missing IHDR before pHYs";
inline constexpr char missing_ihdr_before_plte[] = "Missing IHDR before PLTE";
inline constexpr char missing_ihdr_before_sbit[] = "Missing IHDR before sBIT";
inline constexpr char missing_ihdr_before_scal[] = "Missing IHDR before sCAL";
inline constexpr char missing_ihdr_before_splt[] = "Missing IHDR before sPLT";
inline constexpr char missing_ihdr_before_srgb[] = "Missing IHDR before sRGB";
inline constexpr char missing_ihdr_before_text[] = "Missing IHDR before tEXt";
inline constexpr char missing_ihdr_before_trns[] = "Missing IHDR before tRNS";
inline constexpr char missing_ihdr_before_ztxt[] = "Missing IHDR before zTXt";
// Matters for bKGD, tRNS and IDAT when the image is paletted, as their values then refer to
// palette entries. hIST describes the palette itself and needs one whatever the colour type.
inline constexpr char missing_plte_before_bkgd[] = "Missing PLTE before bKGD";
inline constexpr char missing_plte_before_hist[] = "Missing PLTE before hIST";
inline constexpr char missing_plte_before_idat[] = "Missing PLTE before IDAT";
inline constexpr char missing_plte_before_trns[] = "Missing PLTE before tRNS";
inline constexpr char no_idats_written_into_file[] = "No IDATs written into file";
inline constexpr char no_image_in_file[] = "No image in file";
// For data whose signature is wrong altogether; damage of the kind a text-mode transfer does has
// png_file_corrupted_by_ascii_conversion.
inline constexpr char not_a_png_file[] = "Not a PNG file";
inline constexpr char not_enough_compressed_data[] = "Not enough compressed data";
inline constexpr char not_enough_image_data[] = "Not enough image data";
// The row must be passed as a long and the pass as an int. Where long has 64 bits, handing a
// 32-bit row straight to %ld is undefined behaviour, so it needs a cast.
inline constexpr char null_row_buffer_for_row_ld_pass[] = "NULL row buffer for row %ld, pass %d";
// Method 8 is deflate, the value zlib calls Z_DEFLATED. It sits in the low four bits of a zlib
// stream's first byte: 0x78 & 0x0f gives 8.
inline constexpr char only_compression_method_8_is_supported_by[] =
    "Only compression method 8 is supported by PNG";
// The lower bound, 256, is 2 to the power 8 and the upper bound in the next text, 32k, is 2 to the
// power 15. These match the 0 to 7 that plain_zlib_header accepts in the high four bits, with 8
// added.
inline constexpr char only_compression_windows_256_supported_by_png[] =
    "Only compression windows >= 256 supported by PNG";
inline constexpr char only_compression_windows_32k_supported_by_png[] =
    "Only compression windows <= 32k supported by PNG";
// Raised by lumo_malloc when an allocation fails, and also by lumo_checked_mul and
// lumo_checked_add when a size does not fit in 32 bits, before any memory is asked for: 65536
// times 65536 is 4294967296, one more than the largest value.
inline constexpr char out_of_memory[] = "Out of Memory";
// gAMA, iCCP, sBIT and sRGB have to come before PLTE as well as before IDAT. One found between the
// two is not yet after IDAT, so it needs a text other than invalid_gama_after_idat.
inline constexpr char out_of_place_gama_chunk[] = "Out of place gAMA chunk";
inline constexpr char out_of_place_iccp_chunk[] = "Out of place iCCP chunk";
inline constexpr char out_of_place_ihdr[] = "Out of place IHDR";
inline constexpr char out_of_place_sbit_chunk[] = "Out of place sBIT chunk";
inline constexpr char out_of_place_srgb_chunk[] = "Out of place sRGB chunk";
inline constexpr char out_of_place_text[] = "Out of place tEXt";
inline constexpr char out_of_place_time_chunk[] = "Out of place tIME chunk";
inline constexpr char out_of_place_ztxt[] = "Out of place zTXt";
inline constexpr char palette_size_0_hist_allocation_skipped[] =
    "Palette size 0, hIST allocation skipped.";
// The second half of the PNG signature holds a carriage return with line feed, a Ctrl-Z and a lone
// line feed. A text-mode transfer changes these while the first four bytes survive, which tells
// this case from a file that is no PNG.
inline constexpr char png_file_corrupted_by_ascii_conversion[] =
    "PNG file corrupted by ASCII conversion";
// An ICC profile begins with its own size in four bytes, so decompressed data shorter than that
// gives nothing to check the length against.
inline constexpr char profile_size_field_missing_from_iccp_chunk[] =
    "Profile size field missing from iCCP chunk";
// lumo_default_read_data raises this for a null stream as well as for a short read, so the text
// alone does not say whether the file ended or was never set.
inline constexpr char read_error[] = "Read Error";
inline constexpr char row_layout_requested_after_the_first_row[] =
    "Row layout requested after the first row needs a larger row buffer";
inline constexpr char rowbytes_overflow_in_lumo_read_start_row[] =
    "Rowbytes overflow in lumo_read_start_row";
// The %s is the name of the call being made now, not of the one that failed earlier.
inline constexpr char s_called_after_an_earlier_error[] = "%s called after an earlier error";
// Takes the function's name first and the kind of context second. Both are strings, so swapped
// arguments compile without complaint and give a wrong sentence.
inline constexpr char s_called_with_a_s_context[] = "%s called with a %s context";
// Takes the same two arguments in the same order, and suits only a call that releases something
// and returns before doing so.
inline constexpr char s_called_with_a_s_context_nothing[] =
    "%s called with a %s context; nothing released";
// The precision of 4 stops printf after four bytes, so a raw chunk type without an ending null can
// be passed. A plain %s would read on past it.
inline constexpr char s_chunk_too_long_to_write[] = "%.4s chunk too long to write";
// Second half of the warning that begins with its_an_error_to_set_both_read; by the time
// lumo_set_read_fn raises it, write_data_fn is already null.
inline constexpr char same_structure_resetting_write_data_fn_to[] =
    "same structure.  Resetting write_data_fn to NULL.";
inline constexpr char setting_gamma_0[] = "Setting gamma=0";
inline constexpr char splt_chunk_has_bad_length[] = "sPLT chunk has bad length";
// The reading texts say "by application" for the info struct but "by the application" for the lumo
// struct, so a comparison against one cannot be built from the other by swapping the struct's
// name.
inline constexpr char the_info_struct_too_small_for_reading[] =
    "The info struct allocated by application for reading is too small.";
inline constexpr char the_info_struct_too_small_for_writing[] =
    "The info struct allocated by the application for writing is too small.";
inline constexpr char the_lumo_struct_too_small_for_reading[] =
    "The lumo struct allocated by the application for reading is too small.";
inline constexpr char the_lumo_struct_too_small_for_writing[] =
    "The lumo struct allocated by the application for writing is too small.";
inline constexpr char the_same_structure_resetting_read_data_fn[] =
    "the same structure.  Resetting read_data_fn to NULL.";
// The signature has eight bytes, so a caller that has already taken part of it can have taken at
// most eight.
inline constexpr char too_many_bytes_for_png_signature[] = "Too many bytes for PNG signature.";
inline constexpr char too_many_idats_found[] = "Too many IDAT's found";
inline constexpr char too_many_rows_written_for_the_image[] = "Too many rows written for the image";
// Like the text and unknown-chunk messages after it, this says that the surplus is dropped and the
// rest kept, which suits a warning and not an error that stops the read.
inline constexpr char too_many_splt_chunks_the_rest_are_dropped[] =
    "Too many sPLT chunks; the rest are dropped";
inline constexpr char too_many_text_chunks_the_rest_are_dropped[] =
    "Too many text chunks; the rest are dropped";
inline constexpr char too_many_unknown_chunks_the_rest_are_dropped[] =
    "Too many unknown chunks; the rest are dropped";
inline constexpr char trailing_spaces_removed_from_keyword[] =
    "trailing spaces removed from keyword";
inline constexpr char transformation_requested_after_row_set_up_needs[] =
    "Transformation requested after row set-up needs a larger row buffer";
// About size: the row would run past the buffer. The next text is about layout, where a row may
// fit and still hold pixels of another form than the image declares.
inline constexpr char transformed_row_does_not_fit_the_row[] =
    "Transformed row does not fit the row buffer";
inline constexpr char transformed_row_does_not_match_the_images[] =
    "Transformed row does not match the image's pixel layout";
// An image with an alpha channel already has transparency for each pixel, so tRNS is not allowed
// with it. The writer has its own text, cant_write_trns_with_an_alpha_channel.
inline constexpr char trns_chunk_not_allowed_with_alpha_channel[] =
    "tRNS chunk not allowed with alpha channel";
inline constexpr char truncating_incorrect_info_trns_chunk_length[] =
    "Truncating incorrect info tRNS chunk length";
inline constexpr char truncating_incorrect_trns_chunk_length[] =
    "Truncating incorrect tRNS chunk length";
inline constexpr char unable_to_write_international_text_n[] =
    "Unable to write international text\n";
inline constexpr char unknown_compression_method_in_ihdr[] = "Unknown compression method in IHDR";
// The %d expects an int, the numeric type that was not recognised. The zTXt form further down
// takes the same argument, while the iCCP and zTXt chunk texts that follow have no conversion at
// all.
inline constexpr char unknown_compression_type_d[] = "Unknown compression type %d";
inline constexpr char unknown_compression_type_in_iccp_chunk[] =
    "Unknown compression type in iCCP chunk";
inline constexpr char unknown_compression_type_in_ztxt_chunk[] =
    "Unknown compression type in zTXt chunk";
// A chunk is critical when its first letter is a capital, which means bit 0x20 is clear: "I" is
// 0x49 and critical, "g" is 0x67 and is not. An unknown ancillary chunk can be skipped, but an
// unknown critical one cannot, as the image may depend on it.
inline constexpr char unknown_critical_chunk[] = "unknown critical chunk";
inline constexpr char unknown_custom_filter_method[] = "Unknown custom filter method";
inline constexpr char unknown_filter_heuristic_method[] = "Unknown filter heuristic method";
inline constexpr char unknown_filter_method_in_ihdr[] = "Unknown filter method in IHDR";
inline constexpr char unknown_freer_parameter_in_lumo_data_freer[] =
    "Unknown freer parameter in lumo_data_freer.";
inline constexpr char unknown_interlace_method_in_ihdr[] = "Unknown interlace method in IHDR";
// Filter method 0 has five row filters, numbered 0 to 4, so a row that starts with 5 cannot be
// undone.
inline constexpr char unknown_row_filter_for_method_0[] = "Unknown row filter for method 0";
// Rendering intents run from 0 to 3. This text and invalid_srgb_rendering_intent_specified concern
// the same range under different wording.
inline constexpr char unknown_srgb_intent[] = "Unknown sRGB intent";
inline constexpr char unknown_zlib_error[] = "Unknown zlib error";
inline constexpr char unknown_ztxt_compression_type_d[] = "Unknown zTXt compression type %d";
// The pCAL equation types are 0 to 3, whereas the unit types in the next two texts can only be 0
// or 1.
inline constexpr char unrecognized_equation_type_for_pcal_chunk[] =
    "Unrecognized equation type for pCAL chunk";
inline constexpr char unrecognized_unit_type_for_offs_chunk[] =
    "Unrecognized unit type for oFFs chunk";
inline constexpr char unrecognized_unit_type_for_phys_chunk[] =
    "Unrecognized unit type for pHYs chunk";
inline constexpr char valid_palette_required_for_paletted_images_n[] =
    "Valid palette required for paletted images\n";
// Takes two doubles and, unlike the short wx form below, prints the white point alone.
inline constexpr char white_x_f_white_y_f_n[] = "white_x=%f, white_y=%f\n";
inline constexpr char width_too_large_for_liblumo_to_process[] =
    "Width too large for liblumo to process image data.";
inline constexpr char width_too_large_to_process_image_data[] =
    "Width too large to process image data; rowbytes will overflow.";
// lumo_default_write_data raises this for a null stream or a short fwrite. stdio buffers its
// output, so a full disk may show up only in a later call than the one whose bytes were lost.
inline constexpr char write_error[] = "Write Error";
// Takes white and then red, each as x and y. Together with gx_f_gy_f_bx_f_by it prints all eight
// chromaticity values on two lines.
inline constexpr char wx_f_wy_f_rx_f_ry[] = "wx=%f, wy=%f, rx=%f, ry=%f\n";
inline constexpr char zero_length_keyword[] = "Zero length keyword";
inline constexpr char zero_length_keyword_lower[] = "zero length keyword";
inline constexpr char zero_length_trns_chunk[] = "Zero length tRNS chunk";
inline constexpr char zero_length_ztxt_chunk[] = "Zero length zTXt chunk";
inline constexpr char zlib_error[] = "zlib error";
inline constexpr char zlib_memory_error[] = "zlib memory error";
// This is the beginning of zlib_memory_error, so a search for the short text also finds the long
// one. The same holds for the two version texts.
inline constexpr char zlib_memory_short[] = "zlib memory";
inline constexpr char zlib_version_error[] = "zlib version error";
inline constexpr char zlib_version_short[] = "zlib version";

// ---- modern metadata: iTXt, eXIf, cICP, mDCv, cLLi ----
inline constexpr char missing_ihdr_before_itxt[] = "Missing IHDR before iTXt";
inline constexpr char missing_ihdr_before_exif[] = "Missing IHDR before eXIf";
inline constexpr char missing_ihdr_before_cicp[] = "Missing IHDR before cICP";
inline constexpr char missing_ihdr_before_mdcv[] = "Missing IHDR before mDCv";
inline constexpr char missing_ihdr_before_clli[] = "Missing IHDR before cLLi";
inline constexpr char invalid_exif_after_idat[] = "Invalid eXIf after IDAT";
inline constexpr char invalid_cicp_after_idat[] = "Invalid cICP after IDAT";
inline constexpr char invalid_mdcv_after_idat[] = "Invalid mDCv after IDAT";
inline constexpr char invalid_clli_after_idat[] = "Invalid cLLi after IDAT";
// cICP, mDCv and cLLi have an out-of-place text besides the one for after IDAT, because they must
// also come before PLTE. eXIf has only the IDAT text.
inline constexpr char out_of_place_cicp_chunk[] = "Out of place cICP chunk";
inline constexpr char out_of_place_mdcv_chunk[] = "Out of place mDCv chunk";
inline constexpr char out_of_place_clli_chunk[] = "Out of place cLLi chunk";
inline constexpr char duplicate_exif_chunk[] = "Duplicate eXIf chunk";
inline constexpr char duplicate_cicp_chunk[] = "Duplicate cICP chunk";
inline constexpr char duplicate_mdcv_chunk[] = "Duplicate mDCv chunk";
inline constexpr char duplicate_clli_chunk[] = "Duplicate cLLi chunk";
inline constexpr char incorrect_exif_chunk_length[] = "Incorrect eXIf chunk length";
// The fixed sizes differ: cICP has 4 bytes, mDCv 24 and cLLi 8. eXIf has no fixed size, so its
// length can only be checked against a range.
inline constexpr char incorrect_cicp_chunk_length[] = "Incorrect cICP chunk length";
inline constexpr char incorrect_mdcv_chunk_length[] = "Incorrect mDCv chunk length";
inline constexpr char incorrect_clli_chunk_length[] = "Incorrect cLLi chunk length";
// PNG samples are RGB, so the matrix coefficients in cICP must be 0; any other value would
// describe a luma and chroma form that PNG does not store.
inline constexpr char invalid_cicp_matrix_coefficients[] = "Invalid cICP matrix coefficients";
// The flag is one byte of which only 0 and 1 have a meaning, so 2 is an error and not just another
// way to say true.
inline constexpr char invalid_cicp_full_range_flag[] = "Invalid cICP full-range flag";
// Exif data starts with "II" for little-endian or "MM" for big-endian. Without one of these no
// later number in it can be read, as the byte order is unknown.
inline constexpr char exif_data_has_no_byte_order_mark[] = "eXIf data has no byte-order mark";
inline constexpr char malformed_itxt_chunk[] = "Malformed iTXt chunk";
inline constexpr char unknown_compression_in_itxt_chunk[] = "Unknown compression in iTXt chunk";
inline constexpr char itxt_text_is_not_valid_utf8[] = "iTXt text is not valid UTF-8";
// iTXt has two UTF-8 fields, the translated keyword and the text, and this separate message shows
// which of them failed.
inline constexpr char itxt_translated_keyword_is_not_valid_utf8[] =
    "iTXt translated keyword is not valid UTF-8";
inline constexpr char empty_keyword_in_itxt_chunk[] = "Empty keyword in iTXt chunk";
// A transfer function such as PQ is not a power curve, so no single exponent can stand for it. The
// text says that the correction is skipped, not approximated.
inline constexpr char cicp_transfer_has_no_gamma[] =
    "cICP transfer function has no gamma; gamma correction skipped";
// ---- animation (acTL, fcTL, fdAT) ----
inline constexpr char animation_frame_is_empty[] = "Animation frame has zero width or height";
// Offset plus size must not pass the canvas edge: a frame 60 wide at x = 50 ends at 110 and does
// not fit a canvas of 100. The sum needs more than 32 bits or it can wrap, as 4294967290 + 10
// gives 4.
inline constexpr char animation_frame_outside_the_canvas[] =
    "Animation frame lies outside the canvas";
// Dispose ops are 0 to 2 and blend ops only 0 or 1, so the value 2 is valid for the first and
// unknown for the second.
inline constexpr char animation_unknown_dispose_op[] = "Unknown dispose op in fcTL";
inline constexpr char animation_unknown_blend_op[] = "Unknown blend op in fcTL";
// When fcTL comes before IDAT, the default image is also the first frame, and it must then have
// the canvas size and zero offsets.
inline constexpr char animation_default_frame_not_the_canvas[] =
    "fcTL of the default image does not cover the canvas; animation ignored";
// The texts that end in "animation ignored" mean that the file is treated as a still image. Those
// that end in "animation ends" concern a later point, where the frames before the fault still
// count.
inline constexpr char invalid_actl_chunk[] = "Invalid acTL chunk; animation ignored";
inline constexpr char duplicate_actl_chunk[] = "Duplicate acTL chunk; animation ignored";
inline constexpr char actl_after_idat[] = "acTL after IDAT; animation ignored";
inline constexpr char fctl_without_actl[] = "fcTL before IDAT without acTL; animation ignored";
inline constexpr char fdat_before_idat[] = "fdAT before IDAT; animation ignored";
inline constexpr char invalid_fctl_chunk[] = "Invalid fcTL chunk; animation ends";
// fcTL and fdAT share one counter that starts at 0: a first fcTL has 0, the next fcTL 1, and its
// two fdAT chunks 2 and 3. A gap or a repeat means that a chunk was lost, added or moved.
inline constexpr char animation_sequence_out_of_order[] =
    "Animation sequence number out of order; animation ends";
inline constexpr char animation_frame_without_data[] = "Animation frame without fdAT; animation ends";
// The declared count can be missed in both directions: too few frames gives this text, and an
// extra fcTL gives the next one, which says that the chunk is ignored.
inline constexpr char animation_fewer_frames_than_actl[] =
    "Fewer animation frames than acTL declares";
inline constexpr char animation_fctl_after_last_frame[] =
    "fcTL after the last frame acTL declares; ignored";
// Neither this nor the pixel-allowance text contains the words of simple_limit_marker, so a search
// for those words does not class them as limit failures.
inline constexpr char animation_frame_limit_reached[] =
    "Animation passes the frame limit; animation ends";
// Counts pixels over all frames, so many frames can reach it even when each is small: 1000 frames
// of 1000 by 1000 make 1000000000 pixels.
inline constexpr char animation_pixel_allowance_reached[] =
    "Animation passes the decoded-pixel allowance; animation ends";
inline constexpr char fdat_out_of_sequence[] = "fdAT sequence number out of order";
// The sequence number takes the first four bytes, so a shorter chunk has no room for it. The
// length must be tested before 4 is subtracted: in unsigned 32-bit arithmetic 3 - 4 gives
// 4294967295.
inline constexpr char fdat_too_short[] = "fdAT chunk too short for its sequence number";
inline constexpr char compose_depth_must_be_8_or_16[] = "Composition depth must be 8 or 16";
inline constexpr char lumo_compose_animation_called_after_the_header[] =
    "lumo_compose_animation called after the header was read";
inline constexpr char actl_set_after_the_header[] = "lumo_set_acTL called after the header";
// An animation has at least one frame, so a count of 0 is not a way to declare a still image;
// leaving acTL out is.
inline constexpr char invalid_animation_declaration[] = "Invalid number of animation frames";
inline constexpr char frame_head_without_animation[] = "Frame head without an acTL declared";
inline constexpr char frame_head_before_the_header[] = "Frame head before lumo_write_info";
inline constexpr char frame_rows_missing[] = "Frame rows missing";
// Writing more or fewer frames than declared would leave an acTL that contradicts the file, since
// acTL goes out ahead of the frames. The reading side has its own, milder texts for the same
// mismatch.
inline constexpr char too_many_frames_written[] = "More frames written than acTL declares";
inline constexpr char too_few_frames_written[] = "Fewer frames written than acTL declares";

// ---- Simple interface ----
inline constexpr char simple_data_ends_early[] = "The datastream ends early";
// Source and sink failures have separate texts here, in place of the Read Error and Write Error
// that the default stdio callbacks raise.
inline constexpr char simple_source_failed[] = "The source could not be read";
inline constexpr char simple_sink_failed[] = "The output could not be written";
inline constexpr char simple_cannot_open[] = "The file could not be opened";
// Without a context there is nothing for lumo_error to work on, so this failure has to be reported
// some other way than by raising it.
inline constexpr char simple_no_context[] = "A liblumo context could not be created";
// One text for two faults: a stride shorter than a row, such as 36 bytes for ten pixels of four
// bytes, and a buffer too short for all rows at that stride.
inline constexpr char simple_buffer_too_small[] = "The pixel buffer or its stride is too small";
inline constexpr char simple_image_too_large[] = "The image is too large for one buffer";
// Does not name the argument, so a caller has to check both the pointers and the numeric values it
// passed.
inline constexpr char simple_bad_argument[] = "An argument is null or out of range";
inline constexpr char simple_bad_image[] =
    "The image's size, format, colour type or bit depth cannot be encoded";
inline constexpr char simple_layout_mismatch[] = "The requests did not give the format asked for";
// The words every limit message shares, by which a failure is told to be one.
inline constexpr char simple_limit_marker[] = "exceeds user limit";

// ---- the image-data engines: zlib's own texts, for every engine ----
inline constexpr char incorrect_header_check[] = "incorrect header check";
// zlib looks at the header check first, then the method and then the window size. The check takes
// the first two bytes as one number that must divide by 31: 0x78 and 0x9C make 30876, which is 31
// times 996. An engine that tests in another order would report a different text for a header with
// two faults.
inline constexpr char unknown_compression_method[] = "unknown compression method";
// The window is 2 to the power of the header's high four bits plus 8: 7 gives 32768, the largest
// allowed, and 8 would give 65536.
inline constexpr char invalid_window_size[] = "invalid window size";
// A deflate block gives its type in two bits; 0, 1 and 2 are defined and 3 is not, so 3 is the one
// value that leads here.
inline constexpr char invalid_block_type[] = "invalid block type";
inline constexpr char invalid_literal_length_code[] = "invalid literal/length code";
// A match may not reach back past the start of the output: after 10 bytes a distance of 10 is
// valid and 11 is not. The window sets a further bound, at most 32768.
inline constexpr char invalid_distance_too_far_back[] = "invalid distance too far back";

// ---- compression presets and parallel encode ----
inline constexpr char unknown_compression_preset[] = "Unknown compression preset";
inline constexpr char compression_engine_failed[] = "Compression engine failed";
// Each filtered row has one filter byte in front, so a plain image of 3 rows of 40 bytes comes to
// 3 times 41, or 123 bytes, and not 120.
inline constexpr char filtered_image_larger_than_its_rows[] =
    "Filtered image data larger than its rows";

}  // namespace lumo::detail::msg
