// The race additions: package choice and the package search through plain,
// prefixed and compressed package chunks with its limits, the race texts,
// the time text, the race clock and the drag needle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_compress.h"
#include "fx_fqui.h"
#include "hud/hud_race.h"
#include "ui/fqui_codec.h"

namespace {

const double PI = 3.14159265358979323846;

// Builds a package whose objects carry distinct guids and name hashes, counted up from a base. The
// file field swaps the last four characters of the name, so "HUD_Drag.vrn" gives "HUD_Drag.fng"; a
// name must therefore be at least four characters long. The object count doubles as a marker by
// which a test can tell which package was read.
fx_vrn_package package_named(const std::string& name, int objects) {
    fx_vrn_package p;
    // The name field holds its NUL.
    p.name = name + std::string(1, '\0');
    p.file = name.substr(0, name.size() - 4) + ".fng";
    for (int i = 0; i < objects; i++) {
        fx_vrn_object o;
        o.type = 1;
        o.guid = 0x100u + (uint32_t)i;
        o.name_hash = 0x9C183BF8u + (uint32_t)i;
        p.objects.push_back(o);
    }
    return p;
}

fx_bytes stream_of(const std::string& name, int objects = 2) { return fx_vrn_root(package_named(name, objects)); }

// Wraps a payload in one chunk of any id, so it serves for nested containers and for hand-made
// package chunks alike.
fx_bytes container(uint32_t id, const fx_bytes& payload) {
    fx_bytes b;
    fx_chunk(&b, id, payload);
    return b;
}

fx_bytes cat(std::initializer_list<fx_bytes> parts) {
    fx_bytes b;
    for (const fx_bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Runs one search and checks the failure contract along with it: whenever the reader returns 0, it
// must leave a null object list and a zero count. The object count is copied out before the
// package is freed.
int read_count(const fx_bytes& file, const char* name, uint64_t* objects = nullptr) {
    hud_package pkg;
    // Filled with garbage so that the checks after a failure pass only if the reader itself clears
    // the fields.
    memset(&pkg, 0xA5, sizeof pkg);
    int r = hud_race_package_read(file.data(), file.size(), name, &pkg);
    if (objects) *objects = pkg.object_count;
    if (!r) {
        EXPECT_EQ(pkg.objects, nullptr);
        EXPECT_EQ(pkg.object_count, 0u);
    }
    ha_free(&pkg);
    return r;
}

// A prefixed chunk around raw payload bytes (after the 4-byte prefix).
fx_bytes prefixed_raw(const fx_bytes& body) {
    // The chunk payload is a 4-byte word followed by the body, so offsets the tests patch within
    // the body lie 4 bytes further into the payload.
    fx_bytes payload;
    fx_put_u32(&payload, 0x12345678u);
    payload.insert(payload.end(), body.begin(), body.end());
    return container(HUD_RACE_CHUNK_PREFIXED, payload);
}

// Choices 3, 4 and 5 have packages of their own; other values, including 0 and negative ones, fall
// back to the single race package rather than to null.
TEST(HudRacePackage, NamesByChoice) {
    EXPECT_STREQ(hud_race_package(4), "HUD_Drift.vrn");
    EXPECT_STREQ(hud_race_package(5), "HUD_Short_Track.vrn");
    EXPECT_STREQ(hud_race_package(3), "HUD_Drag.vrn");
    for (int c : {1, 0, 2, 6, -1}) EXPECT_STREQ(hud_race_package(c), "HUD_SingleRace.vrn") << c;
}

TEST(HudRacePackage, FoundInEveryChunkForm) {
    const fx_bytes stream = stream_of("HUD_Drag.vrn", 3);
    // Prefix and compression are independent: a compressed body is also accepted in a chunk
    // without the prefix, as the last two rows show.
    struct Case {
        bool prefixed;
        int codec;
    } cases[] = {{false, 0}, {true, 0}, {true, 1}, {true, 2}, {false, 1}, {false, 2}};
    for (const Case& c : cases) {
        // The drift package in front has the default two objects, so a count of 3 proves the
        // search went past it and matched by name.
        fx_bytes file = cat({fx_vrn_package_chunk(stream_of("HUD_Drift.vrn"), false, 0),
                             fx_vrn_package_chunk(stream, c.prefixed, c.codec)});
        uint64_t objects = 0;
        EXPECT_EQ(read_count(file, "HUD_Drag.vrn", &objects), 1) << c.prefixed << " codec " << c.codec;
        EXPECT_EQ(objects, 3u);
    }
}

TEST(HudRacePackage, WalksContainersWithTheTopBitOnly) {
    const fx_bytes chunk = fx_vrn_package_chunk(stream_of("HUD_SingleRace.vrn"), true, 1);
    // Both ids have bit 31 set, so the package is reached two levels down.
    EXPECT_EQ(read_count(container(0x80034000u, container(0x80000001u, chunk)), "HUD_SingleRace.vrn"), 1);
    // Containers of the game-data walker's kind without the top bit are not entered.
    EXPECT_EQ(read_count(container(0x00034000u, chunk), "HUD_SingleRace.vrn"), 0);
    EXPECT_EQ(read_count(container(0x70000000u, chunk), "HUD_SingleRace.vrn"), 0);
}

// A match does not end the search. It has to go on through the rest of the file and into later
// containers, because a second package of the same name turns the result into 0, even if its form
// and object count differ.
TEST(HudRacePackage, RefusesASecondPackageOfTheName) {
    const fx_bytes a = fx_vrn_package_chunk(stream_of("HUD_SingleRace.vrn"), false, 0);
    const fx_bytes b = fx_vrn_package_chunk(stream_of("HUD_SingleRace.vrn", 5), true, 2);
    EXPECT_EQ(read_count(cat({a, b}), "HUD_SingleRace.vrn"), 0);
    EXPECT_EQ(read_count(cat({a, container(0x80000000u, a)}), "HUD_SingleRace.vrn"), 0);
    // Other names around the one wanted do not count.
    const fx_bytes other = fx_vrn_package_chunk(stream_of("HUD_Drag.vrn"), false, 0);
    EXPECT_EQ(read_count(cat({other, a, other}), "HUD_SingleRace.vrn"), 1);
    // Here the wanted name is absent altogether, which also gives 0.
    EXPECT_EQ(read_count(cat({other, other}), "HUD_SingleRace.vrn"), 0);
}

TEST(HudRacePackage, RefusesOversizedPackages) {
    // Unpacks to one byte more than a package may hold: refused from the
    // header, before anything is unpacked.
    fx_bytes big(0x400001, 0);
    // The oversized buffer starts with a real package followed by zeros, so size is what separates
    // the refused reads from the accepted one at the end.
    const fx_bytes root = stream_of("HUD_Drag.vrn");
    memcpy(big.data(), root.data(), root.size());
    const fx_bytes jdlz = fx_jdlz_encode(big);
    // Makes sure the stream is recognised as JDLZ; otherwise the refusal below could come from an
    // unknown format instead of the size limit.
    ASSERT_EQ(fq_codec_detect(jdlz.data(), jdlz.size()), FQ_CODEC_JDLZ);
    EXPECT_EQ(read_count(prefixed_raw(jdlz), "HUD_Drag.vrn"), 0);
    // The same limit holds for a package stored without compression.
    EXPECT_EQ(read_count(container(HUD_RACE_CHUNK_PLAIN, big), "HUD_Drag.vrn"), 0);
    // Exactly at the limit it is read.
    big.resize(0x400000);
    EXPECT_EQ(read_count(prefixed_raw(fx_jdlz_encode(big)), "HUD_Drag.vrn"), 1);
}

// A Huff body here states its unpacked size twice: in the header word at offset 8 and as a 24-bit
// big-endian number inside the stream. The stream's type takes bytes 16 and 17, so the size sits
// at 18, or at 21 when bit 0 of byte 16 announces an extra 3-byte field. Either size being over
// the limit must refuse the package.
TEST(HudRacePackage, ChecksTheHuffSizesItWouldUnpack) {
    const fx_bytes stream = stream_of("HUD_Drag.vrn");
    fx_huff_opts plain;
    plain.lead_run = false;
    fx_huff_opts wide = plain;
    wide.type = 0x31FB;  // an extra 24-bit field moves the stream's size
    const fx_bytes a = fx_huff_encode(stream, plain), b = fx_huff_encode(stream, wide);
    // The offsets in the table below depend on this flag, so the test stops if the encoder did not
    // set it as expected.
    ASSERT_EQ(a[16] & 1, 0);
    ASSERT_EQ(b[16] & 1, 1);
    // Both untouched streams must read, or the refusals below would prove nothing.
    EXPECT_EQ(read_count(prefixed_raw(a), "HUD_Drag.vrn"), 1);
    EXPECT_EQ(read_count(prefixed_raw(b), "HUD_Drag.vrn"), 1);
    struct Case {
        const char* what;
        fx_bytes body;
        // The cuts end one byte before the stream size does: 20 bytes keep only 18 and 19 of the
        // field at 18 to 20, and 23 bytes keep only 21 and 22 of the field at 21 to 23.
        size_t at;  // 24-bit big-endian size patched to 0x400001; 0 none
        size_t cut; // length kept; 0 all
    } cases[] = {
        {"stream size", a, 18, 0},
        {"stream size after the extra field", b, 21, 0},
        {"header size", a, 0, 0},
        {"header only and 4 bytes", a, 0, 20},
        {"extra field cut", b, 0, 23},
    };
    // Each case is taken by value, so patching and cutting leave the table's bytes alone.
    for (Case c : cases) {
        if (c.at) {
            // Bytes 40 00 01 read big-endian are 0x400001, one more than the limit of 0x400000.
            c.body[c.at] = 0x40;
            c.body[c.at + 1] = 0x00;
            c.body[c.at + 2] = 0x01;
        } else if (!c.cut) {
            // Only the case with neither an offset nor a cut gets here; it changes the header's
            // size and leaves the stream's own size as it was.
            fx_patch_u32(&c.body, 8, 0x400001);
        }
        if (c.cut) c.body.resize(c.cut);
        EXPECT_EQ(read_count(prefixed_raw(c.body), "HUD_Drag.vrn"), 0) << c.what;
    }
    // With the flag set, bytes 18 to 20 are the skipped field, not a size.
    fx_bytes other = b;
    // Read as the top byte of a size, 0x7F would be far over the limit, so a successful read shows
    // that the field is skipped.
    other[18] = 0x7F;
    EXPECT_EQ(read_count(prefixed_raw(other), "HUD_Drag.vrn"), 1);
}

// The intact package stands before the broken chunk in some cases and after it in others. Having
// found the package already must not hide damage further on, and damage up front must not be
// stepped over.
TEST(HudRacePackage, AMalformedChunkFailsTheWholeSearch) {
    const fx_bytes good = fx_vrn_package_chunk(stream_of("HUD_Drag.vrn"), false, 0);
    fx_bytes corrupt_jdlz = fx_jdlz_encode(stream_of("HUD_Drag.vrn"));
    corrupt_jdlz.resize(corrupt_jdlz.size() / 2);
    fx_bytes tiny;
    // Four bytes of package. Behind the prefix the chunk payload is 8 bytes long, so the minimum
    // of 8 has to be measured without the prefix.
    fx_put_u32(&tiny, 7);
    struct Case {
        const char* what;
        fx_bytes file;
    } cases[] = {
        {"prefix missing", cat({good, container(HUD_RACE_CHUNK_PREFIXED, fx_bytes{1, 2, 3})})},
        {"package below 8 bytes", cat({container(HUD_RACE_CHUNK_PLAIN, tiny), good})},
        {"prefixed package below 8 bytes", cat({good, prefixed_raw(tiny)})},
        {"truncated JDLZ", cat({good, prefixed_raw(corrupt_jdlz)})},
        {"payload past the end", [&] {
             fx_bytes f = good;
             // The size word becomes the length of the whole file, but the payload begins 8 bytes
             // in, so it claims 8 bytes more than there are.
             fx_patch_u32(&f, 4, (uint32_t)f.size());
             return f;
         }()},
        {"trailing bytes", cat({good, fx_bytes{0, 0, 0}})},
    };
    for (const Case& c : cases) EXPECT_EQ(read_count(c.file, "HUD_Drag.vrn"), 0) << c.what;
}

TEST(HudRacePackage, BadArguments) {
    const fx_bytes good = fx_vrn_package_chunk(stream_of("HUD_Drag.vrn"), false, 0);
    // Left uninitialised on purpose: the checks on its fields hold only if the reader clears the
    // result even when it rejects its arguments.
    hud_package pkg;
    EXPECT_EQ(hud_race_package_read(good.data(), good.size(), "HUD_Drag.vrn", nullptr), 0);
    EXPECT_EQ(hud_race_package_read(nullptr, good.size(), "HUD_Drag.vrn", &pkg), 0);
    EXPECT_EQ(pkg.objects, nullptr);
    EXPECT_EQ(hud_race_package_read(good.data(), good.size(), nullptr, &pkg), 0);
    EXPECT_EQ(hud_race_package_read(good.data(), 0, "HUD_Drag.vrn", &pkg), 0);
    // The stated size is 2^31, far more than the buffer holds, so it has to be refused before the
    // data is walked.
    EXPECT_EQ(hud_race_package_read(good.data(), 0x80000000ull, "HUD_Drag.vrn", &pkg), 0);
    EXPECT_EQ(pkg.object_count, 0u);
}

// ---------------------------------------------------------------------------
// Texts

hud_frame_input racing() {
    hud_frame_input in;
    memset(&in, 0, sizeof in);
    in.race_active = 1;
    in.position = 1;
    in.racers = 4;
    in.lap = 1;
    in.laps = 3;
    in.circuit = 1;
    in.race_info_valid = 1;
    return in;
}

// Reads one role's text and checks that the return value is nonzero exactly when the text is not
// empty. The buffer starts full of 'x', so a missing terminator or an untouched buffer shows up as
// a wrong string.
std::string text(const hud_frame_input& in, int role) {
    char out[HUD_RACE_TEXT];
    memset(out, 'x', sizeof out);
    int r = hud_race_text(&in, role, out);
    EXPECT_EQ(r, out[0] != 0) << role;
    return out;
}

// The key depends on the race choice as well as the role: drag (3) has its own time field, while 1
// and 5 share one. Roles out of range give 0.
TEST(HudRaceText, FieldKeys) {
    EXPECT_EQ(hud_race_field_key(1, RACE_TEXT_POSITION), 0x9C183BF8u);
    EXPECT_EQ(hud_race_field_key(1, RACE_TEXT_TIME), 0x30D9802Eu);
    EXPECT_EQ(hud_race_field_key(5, RACE_TEXT_TIME), 0x30D9802Eu);
    EXPECT_EQ(hud_race_field_key(3, RACE_TEXT_TIME), 0x657CB989u);
    EXPECT_EQ(hud_race_field_key(3, RACE_TEXT_STATUS), 0xA7806DDBu);
    EXPECT_EQ(hud_race_field_key(4, RACE_TEXT_DRIFT_ANGLE), 0xB5C6103Bu);
    EXPECT_EQ(hud_race_field_key(1, 13), 0u);
    EXPECT_EQ(hud_race_field_key(1, -1), 0u);
}

// The suffix goes by the last two digits before the last one: 111 and 113 take "th", but 21 takes
// "st" and 22 "nd". A position outside 1 to the number of racers, such as 13 of 12 or 0, blanks
// all three texts, the racer count included.
TEST(HudRaceText, PositionSuffixAndRacers) {
    struct Case {
        int position, racers;
        const char *pos, *suffix, *racers_text;
    } cases[] = {
        {12, 12, "12", "th", "/12"},   {22, 30, "22", "nd", "/30"},  {111, 200, "111", "th", "/200"},
        {3, 4, "3", "rd", "/4"},       {1, 4, "1", "st", "/4"},      {13, 12, "", "", ""},
        {0, 4, "", "", ""},            {21, 21, "21", "st", "/21"},  {113, 120, "113", "th", "/120"},
    };
    for (const Case& c : cases) {
        hud_frame_input in = racing();
        in.position = c.position;
        in.racers = c.racers;
        EXPECT_EQ(text(in, RACE_TEXT_POSITION), c.pos) << c.position;
        EXPECT_EQ(text(in, RACE_TEXT_SUFFIX), c.suffix) << c.position;
        EXPECT_EQ(text(in, RACE_TEXT_RACERS), c.racers_text) << c.position;
    }
}

TEST(HudRaceText, LapsAndProgress) {
    hud_frame_input in = racing();
    EXPECT_EQ(text(in, RACE_TEXT_LAP_LABEL), "Laps");
    // The lap shown is held between 1 and the lap count, so 5 of 3 shows 3 and 0 shows 1.
    in.lap = 5;
    EXPECT_EQ(text(in, RACE_TEXT_LAP_VALUE), "3");
    in.lap = 0;
    EXPECT_EQ(text(in, RACE_TEXT_LAP_VALUE), "1");
    EXPECT_EQ(text(in, RACE_TEXT_LAPS), "/3");
    in.laps = 0;
    EXPECT_EQ(text(in, RACE_TEXT_LAPS), "");
    EXPECT_EQ(text(in, RACE_TEXT_LAP_VALUE), "1");
    in.circuit = 0;
    EXPECT_EQ(text(in, RACE_TEXT_LAP_LABEL), "Complete");
    // Off a circuit the value is a percentage, clamped to 0 to 100 and cut down rather than
    // rounded: 0.999 stays at 99%, so 100% is not shown early. Values that are not finite give no
    // text.
    struct P {
        float progress;
        const char* shown;
    } ps[] = {{0.456f, "45%"}, {-1, "0%"}, {7, "100%"}, {NAN, ""}, {INFINITY, ""}, {0.999f, "99%"}};
    for (const P& p : ps) {
        in.progress = p.progress;
        EXPECT_EQ(text(in, RACE_TEXT_LAP_VALUE), p.shown) << p.progress;
    }
    in.race_mode = 3;  // drag shows no lap texts
    for (int r : {RACE_TEXT_LAP_LABEL, RACE_TEXT_LAP_VALUE, RACE_TEXT_LAPS}) EXPECT_EQ(text(in, r), "");
}

TEST(HudRaceText, TimeLabelAndTime) {
    hud_frame_input in = racing();
    in.race_time = 61.25;
    EXPECT_EQ(text(in, RACE_TEXT_TIME_LABEL), "Time:");
    EXPECT_EQ(text(in, RACE_TEXT_TIME), "01:01.25");
    in.race_mode = 4;
    EXPECT_EQ(text(in, RACE_TEXT_TIME_LABEL), "");
    EXPECT_EQ(text(in, RACE_TEXT_TIME), "");
    // Back to a mode that shows the time, so that the blank text below is due to the validity flag
    // alone.
    in.race_mode = 0;
    in.race_info_valid = 0;
    EXPECT_EQ(text(in, RACE_TEXT_TIME), "");
}

// Phase 1 counts down by rounding up, so 2.1 shows 3 and 0.2 shows 1, and only above 0 and up to 3
// seconds. Phase 2 shows "GO!" from time 0 until just before 0.4, if the race info is valid. Phase
// 3 needs first place and a nonzero racer count for "WINNER". Phase 4 depends on the engine, and
// phases 0 and 5 show nothing.
TEST(HudRaceText, Status) {
    struct Case {
        int phase;
        double countdown, time;
        int valid, position, racers, blown;
        const char* shown;
    } cases[] = {
        {1, 2.1, 0, 1, 1, 4, 0, "3"},      {1, 3.0, 0, 1, 1, 4, 0, "3"},     {1, 0.2, 0, 1, 1, 4, 0, "1"},
        {1, 0, 0, 1, 1, 4, 0, ""},         {1, 3.01, 0, 1, 1, 4, 0, ""},     {1, NAN, 0, 1, 1, 4, 0, ""},
        {2, 0, 0.0, 1, 1, 4, 0, "GO!"},    {2, 0, 0.39, 1, 1, 4, 0, "GO!"},  {2, 0, 0.4, 1, 1, 4, 0, ""},
        {2, 0, 0.1, 0, 1, 4, 0, ""},       {2, 0, -0.1, 1, 1, 4, 0, ""},     {3, 0, 0, 1, 1, 4, 0, "WINNER"},
        {3, 0, 0, 1, 2, 4, 0, "FINISHED"}, {3, 0, 0, 1, 1, 0, 0, "FINISHED"}, {4, 0, 0, 1, 1, 4, 1, "ENGINE BLOWN"},
        {4, 0, 0, 1, 1, 4, 0, "RACE OVER"}, {0, 2, 0, 1, 1, 4, 0, ""},       {5, 2, 0, 1, 1, 4, 0, ""},
    };
    for (const Case& c : cases) {
        hud_frame_input in = racing();
        in.phase = c.phase;
        in.countdown_s = c.countdown;
        in.race_time = c.time;
        in.race_info_valid = (uint8_t)c.valid;
        in.position = c.position;
        in.racers = c.racers;
        in.engine_blown = c.blown;
        EXPECT_EQ(text(in, RACE_TEXT_STATUS), c.shown) << "phase " << c.phase << " countdown " << c.countdown;
    }
}

// The angle loses its sign, is rounded and stops at 180: -12.6 shows 13 and -250 shows 180. The
// score stops at 1000000000. Zero pending points are blank while a zero total shows "0"; negative
// totals and NaN are blank.
TEST(HudRaceText, Drift) {
    hud_frame_input in = racing();
    in.race_mode = 4;
    in.drift_pending = 1234.4f;
    in.drift_total = 2e12f;
    in.slip_deg = -250;
    EXPECT_EQ(text(in, RACE_TEXT_DRIFT_POINTS), "1234");
    EXPECT_EQ(text(in, RACE_TEXT_DRIFT_SCORE), "1000000000");
    EXPECT_EQ(text(in, RACE_TEXT_TOTAL_LABEL), "Total:");
    EXPECT_EQ(text(in, RACE_TEXT_DRIFT_ANGLE), "180");
    in.drift_pending = 0;
    in.drift_total = 0;
    in.slip_deg = -12.6f;
    EXPECT_EQ(text(in, RACE_TEXT_DRIFT_POINTS), "");
    EXPECT_EQ(text(in, RACE_TEXT_DRIFT_SCORE), "0");
    EXPECT_EQ(text(in, RACE_TEXT_DRIFT_ANGLE), "13");
    in.drift_total = -1;
    in.drift_pending = NAN;
    in.slip_deg = NAN;
    for (int r : {RACE_TEXT_DRIFT_POINTS, RACE_TEXT_DRIFT_SCORE, RACE_TEXT_DRIFT_ANGLE}) EXPECT_EQ(text(in, r), "");
    in.race_mode = 1;
    in.drift_total = 5;
    for (int r : {RACE_TEXT_DRIFT_SCORE, RACE_TEXT_TOTAL_LABEL}) EXPECT_EQ(text(in, r), "");
}

TEST(HudRaceText, NothingOutsideARaceOrForUnknownRoles) {
    hud_frame_input in = racing();
    // Phase 4 in drift mode yields a status text while the race is active, so the blanks that
    // follow come from clearing race_active.
    in.phase = 4;
    in.race_mode = 4;
    EXPECT_NE(text(in, RACE_TEXT_STATUS), "");
    in.race_active = 0;
    for (int r = 0; r < RACE_TEXT_ROLES; r++) EXPECT_EQ(text(in, r), "") << r;
    in.race_active = 1;
    EXPECT_EQ(text(in, 13), "");
    EXPECT_EQ(text(in, -1), "");
    // A null input must still empty the caller's buffer, hence the leftover "x".
    char out[HUD_RACE_TEXT] = "x";
    EXPECT_EQ(hud_race_text(nullptr, 0, out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(hud_race_text(&in, 0, nullptr), 0);
}

// Hundredths are cut, not rounded, so 3599.999 stays at 59:59.99. Hours appear from 3600 seconds
// on: 7384.56 is 2 * 3600 + 3 * 60 + 4.56. From 360000 seconds, which is 100 hours, and for
// negative or non-finite times, the call returns 0 and leaves an empty text.
TEST(HudRaceTime, Forms) {
    struct Case {
        double seconds;
        int ok;
        const char* shown;
    } cases[] = {
        {0, 1, "00:00.00"},         {3599.999, 1, "59:59.99"},    {3600, 1, "01:00:00.00"},
        {0.07, 1, "00:00.07"},      {61.5, 1, "01:01.50"},        {359999.99, 1, "99:59:59.99"},
        {360000, 0, ""},            {-0.01, 0, ""},               {NAN, 0, ""},
        {INFINITY, 0, ""},          {7384.56, 1, "02:03:04.56"},
    };
    for (const Case& c : cases) {
        char out[HUD_RACE_TEXT];
        memset(out, 'x', sizeof out);
        EXPECT_EQ(hud_race_time(c.seconds, out), c.ok) << c.seconds;
        EXPECT_STREQ(out, c.shown) << c.seconds;
    }
    EXPECT_EQ(hud_race_time(1, nullptr), 0);
}

// ---------------------------------------------------------------------------
// Clock and needle

TEST(HudRaceClock, RunsHoldsAndRestarts) {
    race_clock c;
    memset(&c, 0, sizeof c);
    // A zeroed clock takes up race 7 on its first step and counts that step too, so 60 steps of
    // 1/60 make one second. Each step returns the clock it was given.
    for (int i = 0; i < 60; i++) EXPECT_EQ(hud_race_clock_step(&c, 7, 1, 1.0 / 60), &c);
    EXPECT_NEAR(c.elapsed, 1.0, 1e-9);
    EXPECT_EQ(c.valid, 1);
    // Phase 2 holds the elapsed time. Going from there back to phase 1 in the same race starts
    // over, so only that one step's time remains.
    for (int i = 0; i < 10; i++) hud_race_clock_step(&c, 7, 2, 1.0 / 60);
    EXPECT_NEAR(c.elapsed, 1.0, 1e-9);
    EXPECT_EQ(c.last_phase, 2);
    hud_race_clock_step(&c, 7, 1, 1.0 / 60);
    EXPECT_NEAR(c.elapsed, 1.0 / 60, 1e-12);
    // Steps of 1.5, zero, negative or NaN seconds add nothing and leave the time as it is; a step
    // of exactly 1.0 still counts.
    hud_race_clock_step(&c, 7, 1, 1.5);
    hud_race_clock_step(&c, 7, 1, 0);
    hud_race_clock_step(&c, 7, 1, -1);
    hud_race_clock_step(&c, 7, 1, NAN);
    EXPECT_NEAR(c.elapsed, 1.0 / 60, 1e-12);
    hud_race_clock_step(&c, 7, 1, 1.0);
    EXPECT_NEAR(c.elapsed, 1.0 + 1.0 / 60, 1e-12);
    // Another race restarts and runs at once.
    hud_race_clock_step(&c, 8, 1, 0.5);
    EXPECT_EQ(c.race_id, 8);
    EXPECT_NEAR(c.elapsed, 0.5, 1e-12);
    // A new race not yet running only takes the id.
    hud_race_clock_step(&c, 9, 2, 0.5);
    EXPECT_EQ(c.race_id, 9);
    EXPECT_EQ(c.elapsed, 0);
    EXPECT_EQ(c.last_phase, 2);
    EXPECT_EQ(c.valid, 1);
    // Back before the start: restarted once, then held at 0.
    hud_race_clock_step(&c, 9, 1, 0.25);
    EXPECT_NEAR(c.elapsed, 0.25, 1e-12);
    hud_race_clock_step(&c, 9, 0, 0.25);
    EXPECT_EQ(c.elapsed, 0);
    EXPECT_EQ(c.last_phase, 0);
    hud_race_clock_step(&c, 9, 1, 0.25);
    EXPECT_NEAR(c.elapsed, 0.25, 1e-12);
}

TEST(HudRaceClock, ClearedByABadIdOrPhase) {
    for (int bad : {0, 1}) {
        race_clock c;
        memset(&c, 0, sizeof c);
        // Gives the clock a race and some time first, so that the clearing can be seen in its
        // fields.
        hud_race_clock_step(&c, 3, 1, 0.5);
        if (bad)
            hud_race_clock_step(&c, 3, 3, 0.5);
        else
            hud_race_clock_step(&c, -1, 1, 0.5);
        EXPECT_EQ(c.valid, 0);
        EXPECT_EQ(c.elapsed, 0);
        EXPECT_EQ(c.race_id, 0);
        EXPECT_EQ(c.last_phase, 0);
    }
    EXPECT_EQ(hud_race_clock_step(nullptr, 1, 1, 0.1), nullptr);
}

TEST(HudRaceDrag, NeedleSweepsAcrossTheAuthoredTurn) {
    hud_package_object needle;
    memset(&needle, 0, sizeof needle);
    // A rotation about z is stored as the sine and cosine of half its angle, so a turn of 60
    // degrees needs 30 here.
    const double half = 30 * PI / 180;  // an authored turn of 60 degrees
    needle.rotation[2] = (float)sin(half);
    needle.rotation[3] = (float)cos(half);
    struct Case {
        float rpm;
        double extra_deg;
    } cases[] = {{0, -120}, {5000, -60}, {10000, 0}, {15000, 0}, {-50, -120}, {NAN, -120}, {2500, -90}};
    // The angle returned is in radians and runs linearly from -120 degrees at 0 rpm to 0 at 10000:
    // 2500 gives -120 * (1 - 0.25) = -90. Added to the authored 60 degrees, that is a sweep from
    // -60 to 60. Speeds outside the range stop at its ends, and NaN counts as 0 rpm.
    for (const Case& c : cases)
        EXPECT_NEAR(hud_race_drag_angle(&needle, c.rpm) * 180 / PI, c.extra_deg, 1e-3) << c.rpm;
    EXPECT_EQ(hud_race_drag_angle(nullptr, 5000), 0.0f);
}

}  // namespace
