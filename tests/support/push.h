// push.h -- drive the push-mode reader in tests, and the sequential reader beside it
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/guard.h"
#include "support/png_builder.h"

namespace lumo_test {

struct PushOptions {
    bool transforms = false;   // expand, strip 16, gray to RGB
    bool deinterlace = true;   // ask the library to de-interlace interlaced images
    bool prepare_rows = true;  // the info callback sets the rows up
};

// One row callback as the caller saw it.
struct Delivery {
    int pass;
    uint32_t row_number;
    bool null;
    Bytes bytes;  // row_info.rowbytes bytes of the delivered row
};

// What the three callbacks saw.  With de-interlacing, `image` is assembled
// through lumo_progressive_combine_row; for non-interlaced images the rows
// are copied in; `deliveries` lists every row callback.
struct PushedImage {
    PushOptions options;
    int info_calls = 0;
    int end_calls = 0;
    bool row_out_of_range = false;
    uint32_t rowbytes = 0;
    std::vector<Bytes> image;
    std::vector<Delivery> deliveries;
};

// lumo_set_progressive_read_fn with callbacks that fill `seen`.
void install_push_callbacks(lumo_structp ctx, PushedImage *seen);

// The datastream cut into pieces, each in an allocation of its own size, so
// the sanitizer sees any read beyond a piece.
std::vector<Bytes> pieces_of(const Bytes &data, size_t piece_size);
std::vector<Bytes> random_pieces(const Bytes &data, uint32_t seed, size_t max_piece);

// Pushes the pieces in order, releasing each one after its call (so a kept
// pointer into an earlier piece is caught).  false when an error jumped back.
bool push_pieces(lumo_structp ctx, lumo_infop info, std::vector<Bytes> &pieces);

// A text summary of everything the record holds, through the getters.
std::string describe_record(lumo_structp ctx, lumo_infop info);

struct Decoded {
    bool ok = false;
    std::string error;
    std::vector<Bytes> image;
    std::string record;
    int end_calls = 0;
};

// Clears the bits after the last pixel of every row of `image`: how they
// are filled is not part of the reader's promise (the display-row merge of
// an interlaced image copies whole bytes).
void clear_row_padding(std::vector<Bytes> &image, size_t width, unsigned pixel_depth);

// Whole image through lumo_read_info / lumo_read_image / lumo_read_end, with
// the same transformations (and de-interlacing) as the push harness.
Decoded decode_sequential(const Bytes &file, bool transforms);
// The same through the push reader with the given pieces.
Decoded decode_pushed(std::vector<Bytes> pieces, bool transforms);

}  // namespace lumo_test
