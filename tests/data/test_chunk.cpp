/*
 * Checks chunk walking, leaf collection and header-name lookup against small byte buffers built in
 * memory. Chunks carry an 8-byte header of id and payload size, and container payloads hold
 * further chunks. The walk tests pass a recording callback, then compare visit order, payload
 * ranges and the walk's result. The query tests read back offset and length pairs, while the name
 * tests compare the returned pointer and length with the expected text.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "data/kz_chunk.h"
#include "fx_chunk.h"

namespace {

struct seen {
    std::vector<uint32_t> ids;
    std::vector<std::pair<int32_t, int32_t>> ranges;
};

// Records the visit before deciding on descent, so a container whose contents prove bad still
// counts as visited. The nonzero result for a container makes the walk enter it.
int record_and_enter(const uint8_t*, uint32_t id, int32_t s, int32_t e, void* u) {
    seen* r = (seen*)u;
    r->ids.push_back(id);
    r->ranges.push_back({s, e});
    return kz_chunk_is_container(id);
}

int walk(const fx_bytes& b, seen* r) {
    return asset_chunks_walk_depth(b.data(), 0, (int32_t)b.size(), record_and_enter, r, 0);
}

// Builds containers inside one another, with an optional leaf in the innermost; a leaf_id of 0
// leaves that one empty. Containers close in the reverse order of opening.
fx_bytes nested(int levels, uint32_t leaf_id) {
    fx_bytes b;
    std::vector<size_t> marks;
    for (int i = 0; i < levels; i++) marks.push_back(fx_chunk_begin(&b, 0x80000001));
    if (leaf_id) fx_chunk(&b, leaf_id, nullptr, 0);
    for (size_t i = marks.size(); i-- > 0;) fx_chunk_end(&b, marks[i]);
    return b;
}

TEST(ChunkWalk, VisitsNestedChunksDepthFirstWithPayloadRanges) {
    fx_bytes b;
    size_t m = fx_chunk_begin(&b, 0x80134010);
    fx_chunk(&b, 0x134011, fx_bytes(5, 1), 3);
    fx_chunk(&b, 0x134012, fx_bytes(2, 2));
    fx_chunk_end(&b, m);
    fx_chunk(&b, 0x34148, fx_bytes(24, 3));
    seen r;
    ASSERT_EQ(walk(b, &r), 1);
    EXPECT_EQ(r.ids, (std::vector<uint32_t>{0x80134010, 0x134011, 0x134012, 0x34148}));
    // The container's payload starts after its own header and ends at 34: 8 for that header, 8 + 8
    // for the first child with its 3 filler bytes, 8 + 2 for the second.
    EXPECT_EQ(r.ranges[0], std::make_pair(8, 8 + 8 + 8 + 8 + 2));
    EXPECT_EQ(r.ranges[1], std::make_pair(16, 24));  // filler is not skipped
    EXPECT_EQ(r.ranges[3].second, (int32_t)b.size());
}

TEST(ChunkWalk, RangeResults) {
    struct row {
        const char* what;
        fx_bytes bytes;
        int result;
        size_t visits;
    };
    fx_bytes empty_chunk;
    fx_chunk(&empty_chunk, 0x1234, nullptr, 0);
    fx_bytes huge;
    fx_put_u32(&huge, 0x1234);
    // Added to the 8-byte header in 32 bits, this size would wrap to 7 and seem to fit the 16-byte
    // buffer.
    fx_put_u32(&huge, 0xFFFFFFFF);
    fx_put_zeros(&huge, 8);
    fx_bytes overrun;
    fx_put_u32(&overrun, 0x1234);
    // Claims 5 payload bytes where 4 follow, so the chunk is refused before the callback sees it.
    fx_put_u32(&overrun, 5);
    fx_put_zeros(&overrun, 4);
    fx_bytes trailing = empty_chunk;
    fx_put_zeros(&trailing, 7);
    fx_bytes bad_inner;  // a container whose child overruns it fails the whole walk
    size_t m = fx_chunk_begin(&bad_inner, 0x80000000);
    fx_put_u32(&bad_inner, 0x1);
    fx_put_u32(&bad_inner, 100);
    fx_chunk_end(&bad_inner, m);
    fx_chunk(&bad_inner, 0x77, nullptr, 0);
    std::vector<row> rows = {
        {"empty range", {}, 1, 0},
        {"one empty chunk", empty_chunk, 1, 1},
        {"size 0xFFFFFFFF never wraps", huge, 0, 0},
        {"size past the end", overrun, 0, 0},
        {"1..7 trailing bytes", trailing, 0, 1},
        {"bad nested walk stops the siblings", bad_inner, 0, 1},
        // The top range is the first level: 63 containers make 64 levels.
        {"64 levels are walked", nested(63, 0x55), 1, 64},
        {"a 65th level is refused", nested(64, 0), 0, 64},
    };
    for (const row& t : rows) {
        seen r;
        EXPECT_EQ(walk(t.bytes, &r), t.result) << t.what;
        EXPECT_EQ(r.ids.size(), t.visits) << t.what;
    }
}

TEST(LeafQuery, CollectsInFileOrderAndNeverEntersTheWantedId) {
    fx_bytes b;
    fx_chunk(&b, 0x34148, fx_bytes(24, 0));
    size_t m = fx_chunk_begin(&b, 0x80034147);
    // The 4 filler bytes count towards the stored length, hence 4 + 48 = 52 below.
    fx_chunk(&b, 0x34148, fx_bytes(48, 0), 4);
    size_t inner = fx_chunk_begin(&b, 0x80000099);  // wanted container: stored whole
    fx_chunk(&b, 0x80000099, nullptr, 0);
    fx_chunk_end(&b, inner);
    fx_chunk_end(&b, m);
    fx_chunk(&b, 0x00034148 | 0x10000000, fx_bytes(4, 0));  // not a container: skipped

    leaf_pair pairs[8];
    int32_t n = 0;
    leaf_query q = {0x34148, pairs, &n, 8};
    asset_chunks_walk(b.data(), 0, (int32_t)b.size(), &q);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(pairs[0].offset, 8);
    EXPECT_EQ(pairs[0].length, 24);
    EXPECT_EQ(pairs[1].length, 52);

    n = 0;
    leaf_query qc = {0x80000099, pairs, &n, 8};
    asset_chunks_walk(b.data(), 0, (int32_t)b.size(), &qc);
    EXPECT_EQ(n, 1);
    // The stored payload is the inner chunk's bare 8-byte header. That chunk has the wanted id
    // too, yet adds no second pair because the outer match is not entered.
    EXPECT_EQ(pairs[0].length, 8);

    n = 0;
    // Two chunks match, but a capacity of 1 must hold the count at 1.
    leaf_query q1 = {0x34148, pairs, &n, 1};
    asset_chunks_walk(b.data(), 0, (int32_t)b.size(), &q1);
    EXPECT_EQ(n, 1);
}

TEST(LeafQuery, RefusesBadArguments) {
    fx_bytes b;
    fx_chunk(&b, 0x34148, fx_bytes(24, 0));
    leaf_pair pairs[2];
    int32_t n = 0;
    leaf_query q = {0x34148, pairs, &n, 2};
    asset_chunks_walk(nullptr, 0, 32, &q);
    asset_chunks_walk(b.data(), -1, (int32_t)b.size(), &q);
    asset_chunks_walk(b.data(), 10, 5, &q);
    EXPECT_EQ(n, 0);
}

// Lays out 0x11 filler, then head zero bytes, then the name. The explicit name_len lets cases
// include a NUL or leave it out.
fx_bytes header_payload(size_t filler, size_t head, const char* name_bytes, size_t name_len) {
    fx_bytes p(filler, 0x11);
    fx_put_zeros(&p, head);
    fx_put_bytes(&p, name_bytes, name_len);
    return p;
}

TEST(HeaderName, Cases) {
    struct row {
        const char* what;
        fx_bytes payload;
        const char* name;  // null: no name
    };
    std::vector<row> rows = {
        {"plain", header_payload(0, 164, "BODY_A\0", 7), "BODY_A"},
        {"after filler", header_payload(9, 164, "Kit00_9\0", 8), "Kit00_9"},
        {"only filler", fx_bytes(200, 0x11), nullptr},
        {"empty", {}, nullptr},
        {"exactly 164 after filler", header_payload(4, 164, "", 0), nullptr},
        {"empty name", header_payload(0, 164, "\0AB", 3), nullptr},
        {"bad character", header_payload(0, 164, "BODY-A\0", 7), nullptr},
        {"no NUL before the end", header_payload(0, 164, "BODY", 4), nullptr},
    };
    for (const row& t : rows) {
        int32_t len = -1;
        const char* got = kz_header_name(t.payload.data(), (int32_t)t.payload.size(), &len);
        if (!t.name) {
            EXPECT_EQ(got, nullptr) << t.what;
            continue;
        }
        ASSERT_NE(got, nullptr) << t.what;
        EXPECT_EQ(std::string(got, len), t.name) << t.what;
    }
}

TEST(HeaderName, FirstNonFillerByteStartsTheHeader) {
    // The header's own bytes may be 0x11 after a non-filler byte.
    fx_bytes p = {0x11, 0x11, 0x00};
    // The 0x00 plus these 163 bytes make up the 164-byte header, so the name starts at 2 + 164 =
    // 166. Skipping filler again inside the header would miss it.
    fx_put_filler(&p, 163);
    fx_put_bytes(&p, "NAME\0", 5);
    int32_t len = 0;
    const char* got = kz_header_name(p.data(), (int32_t)p.size(), &len);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got, len), "NAME");
}

}  // namespace
