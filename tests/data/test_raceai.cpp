// Race-AI settings of the global bundle: the catch-up curve and pace levels,
// the race configurations with their opponents, and the string table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "data/kz_cartable.h"
#include "data/kz_raceai.h"
#include "fx_global.h"
#include "fx_registry.h"

namespace {

// Builds a configuration the reader accepts for up to 5 opponents. Names and numbers differ per
// opponent so that a mix-up shows: opponent 4 is RIVAL_E with 104 and 0x10004. The 9 in bytes[1]
// is the highest skill accepted, since RecordLimits has 10 refused.
fx_race_config config(const char* name, int opponents) {
    fx_race_config c;
    c.name = name;
    c.values[0] = 7;
    c.values[3] = 0xBEEF;
    for (int i = 0; i < opponents; i++) {
        fx_race_opponent o;
        o.name = std::string("RIVAL_") + (char)('A' + i);
        o.value16 = (uint16_t)(100 + i);
        o.value32 = 0x10000u + (uint32_t)i;
        o.bytes[0] = (uint8_t)i;
        o.bytes[1] = 9;
        o.bytes[2] = 0;
        // Alternates the catch-up flag, so opponent 3 has it set and opponent 4 does not.
        o.bytes[3] = (uint8_t)(i & 1);
        c.opponents.push_back(o);
    }
    return c;
}

// src owns what was read and is kept even when ok is 0, so a test can also check what a failed
// read left behind.
struct Read {
    std::unique_ptr<race_ai_source> src{new race_ai_source()};
    int ok = 0;
};

Read read(const fx_bytes& b) {
    Read r;
    r.ok = race_ai_source_read(b.data(), (int32_t)b.size(), r.src.get());
    return r;
}

// Puts a car table ahead of the settings block and the container, so the reader has to find its
// chunks among others. A null curve or pace takes the default, which lets a test replace just what
// it needs.
fx_bytes bundle(const std::vector<fx_race_config>& configs, const float curve[11][2] = nullptr,
                const float pace[10] = nullptr) {
    float c[11][2], p[10];
    fx_race_ai_default_curve(c, p);
    fx_bytes b;
    fx_car_table(&b, {fx_car_record("HUMMER")});
    fx_race_ai_block(&b, curve ? curve : c, pace ? pace : p);
    fx_race_ai_container(&b, configs);
    return b;
}

TEST(RaceAi, ReadsCurvePaceAndConfigurations) {
    Read r = read(bundle({config("CAREER_01", 3), config("CAREER_02", 5)}));
    ASSERT_EQ(r.ok, 1);
    const race_ai_source& s = *r.src;
    EXPECT_FLOAT_EQ(s.curve[0][0], -250);
    EXPECT_FLOAT_EQ(s.curve[10][1], 0.5f);
    EXPECT_FLOAT_EQ(s.pace[9], 0.8f + 0.36f);
    ASSERT_EQ(s.config_count, 2);
    // The second record is the one checked in detail: its values come out right only if the reader
    // steps correctly over the first, which has 3 opponents and not 5.
    const race_ai_config& c = s.configs[1];
    EXPECT_STREQ(c.name, "CAREER_02");
    EXPECT_EQ(c.name_hash, race_ai_name_hash("CAREER_02"));
    EXPECT_EQ(c.event_ids[0], 7);
    EXPECT_EQ(c.event_ids[3], 0xBEEF);
    EXPECT_EQ(c.opponent_count, 5);
    EXPECT_STREQ(c.opponents[4].name, "RIVAL_E");
    EXPECT_EQ(c.opponents[4].value16, 104);
    EXPECT_EQ(c.opponents[4].value32, 0x10004u);
    EXPECT_EQ(c.opponents[4].skill[0], 4);
    EXPECT_EQ(c.opponents[4].skill[1], 9);
    EXPECT_EQ(c.opponents[3].catch_up, 1);
    // Opponent names shared between configurations come from one string.
    EXPECT_STREQ(s.configs[0].opponents[0].name, "RIVAL_A");
}

TEST(RaceAi, NameHash) {
    EXPECT_EQ(race_ai_name_hash(""), 0xFFFFFFFFu);
    // The hash starts at 0xFFFFFFFF and, for each character, is multiplied by 33 before the
    // character is added, modulo 2^32. For "A" the product wraps to 2^32 - 33, and adding 65 gives
    // 32.
    EXPECT_EQ(race_ai_name_hash("A"), 0xFFFFFFFFu * 33u + 'A');
    EXPECT_NE(race_ai_name_hash("a"), race_ai_name_hash("A"));
}

TEST(RaceAi, CurveAndPaceLimits) {
    struct Case {
        const char* what;
        std::function<void(float (*)[2], float*)> edit;
        int ok;
    };
    // x must rise strictly and be finite. The infinite x at the last point would still be rising,
    // so it needs the finite check. y may reach 1 but not -1, and a pace must lie above 0 and not
    // above 2.
    const Case cases[] = {
        {"two equal x", [](float (*c)[2], float*) { c[4][0] = c[3][0]; }, 0},
        {"falling x", [](float (*c)[2], float*) { c[10][0] = -1000; }, 0},
        {"y exactly 1", [](float (*c)[2], float*) { c[10][1] = 1.0f; }, 1},
        {"y exactly -1", [](float (*c)[2], float*) { c[0][1] = -1.0f; }, 0},
        {"NaN y", [](float (*c)[2], float*) { c[5][1] = NAN; }, 0},
        {"infinite x", [](float (*c)[2], float*) { c[10][0] = INFINITY; }, 0},
        {"pace 2.0", [](float (*)[2], float* p) { p[3] = 2.0f; }, 1},
        {"pace 0.0", [](float (*)[2], float* p) { p[0] = 0.0f; }, 0},
        {"pace 2.01", [](float (*)[2], float* p) { p[9] = 2.01f; }, 0},
    };
    for (const Case& c : cases) {
        float curve[11][2], pace[10];
        // The defaults are filled in afresh for each case, so exactly one edited value decides the
        // result.
        fx_race_ai_default_curve(curve, pace);
        c.edit(curve, pace);
        Read r = read(bundle({config("CAREER_01", 2)}, curve, pace));
        EXPECT_EQ(r.ok, c.ok) << c.what;
    }
}

TEST(RaceAi, RecordLimits) {
    struct Case {
        const char* what;
        std::function<void(fx_race_config*)> edit;
        int ok;
    };
    // Most limits come as a pair, the last value accepted and the first refused. Names need room
    // for their NUL: 31 characters fit 32 bytes and 63 fit 64. count_override changes the stored
    // count without adding opponents, and hash_delta makes the stored hash disagree with the name.
    const Case cases[] = {
        {"opponent count 6", [](fx_race_config* c) { c->count_override = 6; }, 0},
        {"no opponents", [](fx_race_config* c) { c->opponents.clear(); }, 1},
        {"byte +126 of 4", [](fx_race_config* c) { c->byte126 = 4; }, 1},
        {"byte +126 of 5", [](fx_race_config* c) { c->byte126 = 5; }, 0},
        {"wrong hash", [](fx_race_config* c) { c->hash_delta = 1; }, 0},
        {"skill 10", [](fx_race_config* c) { c->opponents[1].bytes[2] = 10; }, 0},
        {"catch-up flag 2", [](fx_race_config* c) { c->opponents[0].bytes[3] = 2; }, 0},
        {"opponent name of 31 characters", [](fx_race_config* c) { c->opponents[0].name = std::string(31, 'N'); }, 1},
        {"opponent name of 32 characters", [](fx_race_config* c) { c->opponents[0].name = std::string(32, 'N'); }, 0},
        {"configuration name of 63 characters", [](fx_race_config* c) { c->name = std::string(63, 'C'); }, 1},
        {"configuration name of 64 characters", [](fx_race_config* c) { c->name = std::string(64, 'C'); }, 0},
        {"name with a tab", [](fx_race_config* c) { c->name = "CAREER\t1"; }, 0},
    };
    for (const Case& c : cases) {
        fx_race_config cfg = config("CAREER_01", 2);
        c.edit(&cfg);
        Read r = read(bundle({cfg}));
        EXPECT_EQ(r.ok, c.ok) << c.what;
    }
}

TEST(RaceAi, ConfigurationCount) {
    // 256 configurations are the most accepted. One more fails the read, yet the first 256 stay
    // stored with a count of 256, so a caller must go by the return value and not by config_count.
    for (int n : {256, 257}) {
        std::vector<fx_race_config> cs;
        for (int i = 0; i < n; i++) cs.push_back(config(("EVENT_" + std::to_string(i)).c_str(), 1));
        Read r = read(bundle(cs));
        EXPECT_EQ(r.ok, n == 256 ? 1 : 0) << n;
        EXPECT_EQ(r.src->config_count, 256) << n;
    }
    // A second container appends to the first one's entries.
    fx_bytes b = bundle({config("CAREER_01", 1)});
    // The strings of this container are its own, so the names of its records must be looked up in
    // its own table and not in the first container's.
    fx_race_ai_container(&b, {config("CAREER_02", 1), config("CAREER_03", 1)});
    Read r = read(b);
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.src->config_count, 3);
    EXPECT_STREQ(r.src->configs[2].name, "CAREER_03");
}

// The settings block and a container rebuilt from the string chunk (0) and
// the record chunk (1) of a sound one, in the order given.
fx_bytes with_chunks(const float curve[11][2], const float pace[10], const std::vector<int>& order) {
    fx_bytes sound;
    fx_race_ai_container(&sound, {config("CAREER_01", 2)});
    uint32_t string_size;
    // The container header takes bytes 0 to 7 and the string chunk's id bytes 8 to 11, which puts
    // its size at 12. The record chunk starts at 8 + 8 + that size and runs to the end.
    memcpy(&string_size, sound.data() + 12, 4);  // the string chunk's size word
    size_t strings = 8, records = strings + 8 + string_size;
    size_t at[2] = {strings, records};
    size_t len[2] = {records - strings, sound.size() - records};
    fx_bytes b;
    fx_race_ai_block(&b, curve, pace);
    size_t m = fx_chunk_begin(&b, 0x80034A10);
    // Each piece is copied with its own header, so a number given twice in order yields a complete
    // second chunk and one left out yields none.
    for (int k : order) fx_put_bytes(&b, sound.data() + at[k], len[k]);
    fx_chunk_end(&b, m);
    return b;
}

TEST(RaceAi, BundleLayout) {
    float curve[11][2], pace[10];
    fx_race_ai_default_curve(curve, pace);
    // The cases hold functions because each bundle is built only when its turn comes. Those that
    // capture curve and pace do so by reference, so both arrays must outlive the loop.
    struct Case {
        const char* what;
        std::function<fx_bytes()> make;
        int ok;
    };
    const Case cases[] = {
        {"no settings block",
         [] {
             fx_bytes b;
             fx_race_ai_container(&b, {config("CAREER_01", 1)});
             return b;
         },
         0},
        {"no container",
         [&] {
             fx_bytes b;
             fx_race_ai_block(&b, curve, pace);
             return b;
         },
         0},
        {"two settings blocks",
         [&] {
             // The added block is a sound copy of the first, so it is the repetition alone that
             // fails.
             fx_bytes b = bundle({config("CAREER_01", 1)});
             fx_race_ai_block(&b, curve, pace);
             return b;
         },
         0},
        {"settings block of another size",
         [] {
             fx_bytes b;
             fx_chunk(&b, 0x34B00, fx_bytes(2780, 0));
             fx_race_ai_container(&b, {config("CAREER_01", 1)});
             return b;
         },
         0},
        {"empty record chunk",
         [&] {
             // The length of 2 takes in the "A" and its NUL, so the string table is well formed
             // and only the lack of records is tested.
             fx_bytes b;
             fx_race_ai_block(&b, curve, pace);
             size_t m = fx_chunk_begin(&b, 0x80034A10);
             fx_chunk(&b, 0x34A11, "A\0", 2);
             fx_chunk(&b, 0x34A1D, nullptr, 0);
             fx_chunk_end(&b, m);
             return b;
         },
         0},  // sound, but holds no configuration
        {"record chunk not a multiple of 136",
         [&] {
             // 137 is one record of 136 bytes and one byte over. The size does not divide evenly,
             // so the read fails.
             fx_bytes b;
             fx_race_ai_block(&b, curve, pace);
             size_t m = fx_chunk_begin(&b, 0x80034A10);
             fx_chunk(&b, 0x34A11, "A\0", 2);
             fx_chunk(&b, 0x34A1D, fx_bytes(137, 0));
             fx_chunk_end(&b, m);
             return b;
         },
         0},
        {"two string chunks", [&] { return with_chunks(curve, pace, {0, 0, 1}); }, 0},
        {"two record chunks", [&] { return with_chunks(curve, pace, {0, 1, 1}); }, 0},
        {"no record chunk, and a sound container", [&] {
             // The first container lacks its records and the second is complete. A sound container
             // later on does not make up for a broken one.
             fx_bytes b = with_chunks(curve, pace, {0});
             fx_race_ai_container(&b, {config("CAREER_02", 1)});
             return b;
         },
         0},
        {"the chunks rebuilt as they were", [&] { return with_chunks(curve, pace, {0, 1}); }, 1},
        {"truncated container",
         [] {
             // The container's size word is left as it was and now reaches 3 bytes past the end of
             // the buffer.
             fx_bytes b = bundle({config("CAREER_01", 1)});
             b.resize(b.size() - 3);
             return b;
         },
         0},
        {"inside another container",
         [] {
             // The whole bundle becomes the contents of one outer chunk, so the reader must look
             // inside containers and not only at the top level.
             fx_bytes inner = bundle({config("CAREER_01", 1)});
             fx_bytes b;
             fx_chunk(&b, 0x80000001u, inner);
             return b;
         },
         1},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.make()).ok, c.ok) << c.what;
}

TEST(RaceAi, StringLookup) {
    // "FIRST\0SECOND\0" with a string offset pointing into the middle of one.
    const char raw[] = "FIRST\0SECOND\0TAIL";
    const uint8_t* t = (const uint8_t*)raw;
    // sizeof counts the literal's closing NUL, giving 18. Taking it off ends the table at 17,
    // directly after the last letter.
    int32_t end = (int32_t)sizeof(raw) - 1;  // "TAIL" has no NUL inside the table
    char out[32];
    struct Case {
        int32_t offset;
        int capacity;
        int ok;
        const char* text;
    };
    // An offset is accepted only at the start of a string: 0, or one just after a NUL, such as 6.
    // The capacity includes the terminator, so "SECOND" needs 7 and fails with 6.
    const Case cases[] = {
        {0, 32, 1, "FIRST"}, {6, 32, 1, "SECOND"}, {5, 32, 0, ""},   // offset 5 is the NUL: empty string
        {7, 32, 0, ""},      // byte 6 is not a NUL: the middle of a string
        {13, 32, 0, ""},     // no NUL before the end
        {-1, 32, 0, ""},     {end, 32, 0, ""}, {6, 7, 1, "SECOND"}, {6, 6, 0, ""},
    };
    for (const Case& c : cases) {
        int ok = race_ai_source_string(t, 0, end, c.offset, out, c.capacity);
        EXPECT_EQ(ok, c.ok) << c.offset << " " << c.capacity;
        if (ok) {
            EXPECT_STREQ(out, c.text);
        }
    }
    // Offsets count from the table start.
    EXPECT_EQ(race_ai_source_string(t, 6, end, 0, out, 32), 1);
    EXPECT_STREQ(out, "SECOND");
}

TEST(RaceAi, SampleDataHoldsSoundSettings) {
    std::string dir = fx_temp_dir("raceai");
    ASSERT_TRUE(fx_sample_data_write(dir));
    int32_t len = 0;
    // The loader hands over a buffer that the caller releases with free. The checks after the read
    // are EXPECTs, which carry on after a failure, so the buffer and the directory are still
    // cleaned up.
    uint8_t* g = load_global_car_data(dir.c_str(), &len);
    ASSERT_NE(g, nullptr);
    Read r;
    r.ok = race_ai_source_read(g, len, r.src.get());
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.src->config_count, 3);
    EXPECT_STREQ(r.src->configs[2].name, "CAREER_DRAG_01");
    free(g);
    fx_remove_tree(dir);
}

}  // namespace
