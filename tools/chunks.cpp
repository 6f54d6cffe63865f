// chunks.cpp -- an incremental chunk lister: the framing of a PNG datastream as its bytes pass
#include "chunks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace lumo_tool {

namespace {

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr size_t kCaptureLimit = 64;

}  // namespace

// Each byte is widened to 32 bits before its shift, since a plain uint8_t promotes to int and a
// top byte of 128 or more would not fit once shifted by 24. Bytes 0, 0, 1, 2 give 258.
uint32_t get_be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void ChunkLister::start_chunk() {
    ++chunks_;
    // `listed_` still describes the previous chunk here. With a full list ending in IDAT, an
    // unlisted chunk and then another IDAT do not extend that entry, because the two are not
    // consecutive; an unbroken run goes on growing even when the list is full.
    if (!entries_.empty() && type_ == "IDAT" && entries_.back().type == "IDAT" && listed_) {
        // A run of IDAT is one entry whatever its length.
        ChunkEntry &run = entries_.back();
        ++run.count;
        run.length += length_;
    } else if (entries_.size() < max_entries_) {
        ChunkEntry e;
        e.type = type_;
        e.length = length_;
        entries_.push_back(std::move(e));
        listed_ = true;
    } else {
        ++unlisted_;
        unlisted_bytes_ += length_;
        listed_ = false;
    }
    // Data is appended to the last entry, so a chunk without an entry must not capture. A chunk
    // over the limit keeps no data at all, not a prefix.
    capturing_ = listed_ && length_ <= kCaptureLimit &&
                 std::find(captured_.begin(), captured_.end(), type_) != captured_.end();
}

void ChunkLister::end_chunk() {
    // By now `buf_` holds the four stored CRC bytes, having overwritten the header; type and
    // length were copied out earlier. Mismatches in unlisted chunks are not recorded.
    if (listed_ && get_be32(buf_) != crc_) ++entries_.back().bad_crcs;
    stage_ = type_ == "IEND" ? Stage::AfterEnd : Stage::Header;
}

// Every stage resumes where the previous call left it. If 3 bytes of the signature arrive and then
// 10 more, the second call takes 5 to complete it and starts the header with the other 5.
void ChunkLister::feed(const uint8_t *data, size_t n) {
    size_t at = 0;
    while (at < n) {
        switch (stage_) {
            case Stage::Signature:
            case Stage::Header:
            case Stage::Crc: {
                const size_t want = stage_ == Stage::Crc ? 4 : 8;
                const size_t take = std::min(want - have_, n - at);
                std::memcpy(buf_ + have_, data + at, take);
                have_ += take;
                at += take;
                if (have_ < want) break;
                have_ = 0;
                if (stage_ == Stage::Crc) {
                    end_chunk();
                } else if (stage_ == Stage::Signature) {
                    stage_ = std::memcmp(buf_, kSignature, 8) == 0 ? Stage::Header : Stage::NotPng;
                } else {
                    length_ = get_be32(buf_);
                    type_.assign(reinterpret_cast<const char *>(buf_ + 4), 4);
                    // Runs before the length is judged, so that the entry which carries
                    // `bad_length` exists.
                    start_chunk();
                    if (length_ > 0x7fffffffu) {
                        // A length no chunk may have: whatever follows is
                        // not framed by it.
                        if (listed_) entries_.back().bad_length = true;
                        stage_ = Stage::Broken;
                        break;
                    }
                    // A PNG CRC covers the type and the data but not the length, hence the start
                    // at `buf_ + 4`.
                    crc_ = uint32_t(crc32(crc32(0, nullptr, 0), buf_ + 4, 4));
                    left_ = length_;
                    stage_ = left_ ? Stage::Data : Stage::Crc;
                }
                break;
            }
            case Stage::Data: {
                const uint32_t take = uint32_t(std::min<size_t>(left_, n - at));
                crc_ = uint32_t(crc32(crc_, data + at, take));
                if (capturing_) {
                    auto &d = entries_.back().data;
                    d.insert(d.end(), data + at, data + at + take);
                }
                at += take;
                left_ -= take;
                if (left_ == 0) stage_ = Stage::Crc;
                break;
            }
            case Stage::AfterEnd:
                trailing_ += n - at;
                at = n;
                break;
            case Stage::NotPng:
            case Stage::Broken:
                at = n;
                break;
        }
    }
}

void ChunkLister::finish() {
    // Ending exactly between chunks leaves nothing open, even if no IEND was seen.
    const bool open =
        stage_ == Stage::Data || stage_ == Stage::Crc || (stage_ == Stage::Header && have_ > 0);
    if (!open) return;
    if (stage_ == Stage::Header) {
        // Fewer than eight bytes of a header: a chunk that never began.
        ChunkEntry e;
        e.type = "";
        e.truncated = true;
        // This entry is not added to `chunks_`, so the list can hold one more than the chunk
        // count.
        if (entries_.size() < max_entries_) entries_.push_back(std::move(e));
    } else if (listed_) {
        entries_.back().truncated = true;
    }
    // A second call then finds nothing open, and `is_png()` stays true.
    stage_ = Stage::Broken;
}

}  // namespace lumo_tool
