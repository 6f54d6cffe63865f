// chunks.h -- an incremental chunk lister: the framing of a PNG datastream as its bytes pass
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumo_tool {

// A big-endian four-byte number, as PNG stores lengths, CRCs and most fields.
uint32_t get_be32(const uint8_t *p);

// One entry of the list: a chunk, or a run of consecutive IDAT chunks.
struct ChunkEntry {
    std::string type;           // the four type bytes as they stand
    uint64_t count = 1;         // chunks in the run (1 unless IDAT)
    uint64_t length = 0;        // data bytes, summed over the run
    uint64_t bad_crcs = 0;      // chunks of the run whose CRC did not match
    bool truncated = false;     // the input ended inside the (last) chunk
    bool bad_length = false;    // a length past 2^31 - 1: the framing ends here
    std::vector<uint8_t> data;  // the data, for the types asked for by capture()
};

// Fed the bytes of a datastream in pieces of any size, it walks the chunk
// framing and checks each CRC as the bytes go by, holding nothing but the
// list.  Consecutive IDAT chunks share one entry, and past `max_entries`
// chunks are only counted, so memory stays bounded whatever the input.
class ChunkLister {
  public:
    explicit ChunkLister(size_t max_entries = 4096) : max_entries_(max_entries) {}

    // Keep the data of chunks of this type when at most 64 bytes long.
    void capture(const std::string &type) { captured_.push_back(type); }

    void feed(const uint8_t *data, size_t n);
    // The input is over: a chunk still open is marked truncated.
    void finish();

    // Whether the first eight bytes were the PNG signature.
    bool is_png() const { return stage_ != Stage::Signature && stage_ != Stage::NotPng; }
    const std::vector<ChunkEntry> &entries() const { return entries_; }
    uint64_t chunk_count() const { return chunks_; }
    // Chunks past max_entries: how many and their data bytes.
    uint64_t unlisted_count() const { return unlisted_; }
    uint64_t unlisted_bytes() const { return unlisted_bytes_; }
    // Bytes after the IEND chunk.
    uint64_t trailing_bytes() const { return trailing_; }

  private:
    // Signature -> Header -> Data -> Crc -> Header ... ; IEND's CRC leads to
    // AfterEnd; a wrong signature to NotPng and an impossible length to
    // Broken, both of which ignore the rest.
    enum class Stage { Signature, Header, Data, Crc, AfterEnd, NotPng, Broken };

    void start_chunk();
    void end_chunk();

    size_t max_entries_;
    std::vector<std::string> captured_;
    Stage stage_ = Stage::Signature;
    uint8_t buf_[8];  // signature, header or CRC bytes gathered so far
    size_t have_ = 0;
    uint32_t length_ = 0;  // of the chunk in progress
    uint32_t left_ = 0;    // its data bytes still to come
    uint32_t crc_ = 0;     // running CRC of its type and data
    std::string type_;
    bool listed_ = false;  // it has an entry (the last one), not only a count
    bool capturing_ = false;
    std::vector<ChunkEntry> entries_;
    uint64_t chunks_ = 0, unlisted_ = 0, unlisted_bytes_ = 0, trailing_ = 0;
};

}  // namespace lumo_tool
