// Script tracks, the script player and the preset tweens of the front-end
// toolkit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ui/fqui_anim.h"

namespace {

// A track over keys held by the test.
struct track_case {
    const char* name;
    int type;
    // Bit 0 is the loop flag; it takes effect only together with a period above zero.
    int flags;
    uint32_t period;
    bool has_base;
    // Components left out stay zero, because the track is cleared before the base is copied in.
    std::vector<float> base;
    std::vector<std::pair<int32_t, std::vector<float>>> keys;
    float t;
    // Its size sets how many components are compared, so a case lists just the ones its type has.
    std::vector<float> want;
};

// Turns a case into a track whose key pointer aims at the vector beside it. The object has to
// outlive each use of the track, and a copy's track would still point at the keys of the source
// until it is set again.
struct built_track {
    fq_track track;
    std::vector<fq_key> keys;
    explicit built_track(const track_case& c) {
        memset(&track, 0, sizeof track);
        track.value_type = (uint8_t)c.type;
        track.value_size = (uint8_t)(4 * fq_type_ncomp(c.type));
        track.interp = 1;
        track.flags = (uint8_t)c.flags;
        track.length = c.period;
        track.has_base = c.has_base;
        track.base.time = -1;
        for (size_t i = 0; i < c.base.size(); i++) track.base.value[i] = c.base[i];
        for (const auto& k : c.keys) {
            // The four values start at zero, so a key that lists fewer gives zero deltas for the
            // rest.
            fq_key key = {k.first, {0, 0, 0, 0}};
            for (size_t i = 0; i < k.second.size(); i++) key.value[i] = k.second[i];
            keys.push_back(key);
        }
        // Taken after the last push_back, as a growing vector moves its keys and would leave an
        // earlier pointer dangling.
        track.keys = keys.empty() ? nullptr : keys.data();
        track.key_count = (int32_t)keys.size();
    }
};

// Half the square root of 2, the sine and cosine of 45 degrees. {H, 0, 0, H} is therefore a
// quarter turn about x, with w stored last.
const float H = 0.70710678f;

// Keys hold offsets that are added to the base, or to zero without one. A looping track also
// blends from its last key to its first across the wrap: with keys 10 at 500 and 20 at 700 and a
// period of 1200, the gap is 1000 long. Time 100 counts as 1300, which is 600 into it, so the
// value is 20 - 0.6 * 10 = 14; time -100 counts as 1100, 0.4 into it, and gives 16.
TEST(FqTrack, EvaluatesDeltasOverTheBase) {
    // Colours are clamped after the sum: 200 + 100 gives 255 and 10 - 15 gives 0. A quaternion
    // delta is normalised first, so {0, 0, 2, 2} becomes {0, 0, H, H}, and is then multiplied on
    // the left of the base. The order shows in y, which would be -0.5 with the delta on the right.
    const track_case cases[] = {
        {"before the first key", 2, 0, 0, true, {10}, {{100, {1}}, {200, {3}}}, 50, {11}},
        {"after the last key", 2, 0, 0, true, {10}, {{100, {1}}, {200, {3}}}, 900, {13}},
        {"between keys", 2, 0, 0, true, {10}, {{100, {1}}, {200, {3}}}, 150, {12}},
        {"single key later on", 3, 0, 0, true, {1, 2}, {{100, {4, 5}}}, 500, {5, 7}},
        {"no keys gives the base", 4, 0, 0, true, {1, 2, 3}, {}, 20, {1, 2, 3}},
        {"no base counts from zero", 4, 0, 0, false, {}, {{0, {1, 2, 3}}}, 0, {1, 2, 3}},
        {"loop wraps the time", 2, 1, 1200, false, {}, {{0, {0}}, {1200, {12}}}, 1300, {1}},
        {"loop before the first key crosses the wrap", 2, 1, 1200, false, {}, {{500, {10}}, {700, {20}}}, 100, {14}},
        {"loop after the last key crosses the wrap", 2, 1, 1200, false, {}, {{500, {10}}, {700, {20}}}, 900, {18}},
        {"loop of a negative time", 2, 1, 1200, false, {}, {{500, {10}}, {700, {20}}}, -100, {16}},
        {"loop flag with no period does not loop", 2, 1, 0, false, {}, {{0, {0}}, {100, {10}}}, 150, {10}},
        {"keys one period apart take the last key", 2, 1, 1200, false, {}, {{100, {5}}, {1300, {9}}}, 50, {9}},
        {"integer halves go up", 1, 0, 0, true, {0}, {{0, {2.5f}}}, 0, {3}},
        {"integer rounds down below a half", 1, 0, 0, true, {0}, {{0, {2.49f}}}, 0, {2}},
        {"boolean below a half", 0, 0, 0, true, {0}, {{0, {0.49f}}}, 0, {0}},
        {"boolean at a half", 0, 0, 0, true, {0}, {{0, {0.5f}}}, 0, {1}},
        {"colour above 255", 6, 0, 0, true, {200, 10, 0, 255}, {{0, {100, -15, 0.4f, 0}}}, 0, {255, 0, 0, 255}},
        {"other types are one float", 9, 0, 0, true, {1.25f}, {{0, {0.5f}}}, 0, {1.75f}},
        {"quaternion zero delta keeps the base", 5, 0, 0, true, {H, 0, 0, H}, {{0, {0, 0, 0, 0}}}, 0, {H, 0, 0, H}},
        {"quaternion delta on the left", 5, 0, 0, true, {H, 0, 0, H}, {{0, {0, 0, 2, 2}}}, 0, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"quaternion without base starts at identity", 5, 0, 0, false, {}, {{0, {0, 3, 0, 0}}}, 0, {0, 1, 0, 0}},
        {"quaternion without keys is the base", 5, 0, 0, false, {}, {}, 0, {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        built_track b(c);
        // Filled with a value no case expects, so a component the evaluation leaves unwritten
        // fails the comparison.
        float out[4] = {-7, -7, -7, -7};
        fq_track_eval(&b.track, c.t, out);
        for (size_t i = 0; i < c.want.size(); i++) EXPECT_NEAR(out[i], c.want[i], 1e-4f) << c.name << " [" << i << "]";
    }
}

TEST(FqTrack, ComponentCounts) {
    // Indexed by value type. Built tracks derive their byte size from this count, at four bytes a
    // component.
    const int want[] = {1, 1, 1, 2, 3, 4, 4, 1, 1};
    for (int t = 0; t < 9; t++) EXPECT_EQ(fq_type_ncomp(t), want[t]) << t;
}

// Two values lie close to the largest float, where adding or scaling a time could overflow. The
// looping track is the harder one, as its time also has to be wrapped into the period.
TEST(FqTrack, HostileTimesStayFinite) {
    built_track loop({"", 6, 1, 100, true, {10, 10, 10, 10}, {{10, {1, 1, 1, 1}}, {60, {5, 5, 5, 5}}}, 0, {}});
    built_track once({"", 2, 0, 0, true, {1}, {{10, {1}}, {60, {5}}}, 0, {}});
    for (float t : {NAN, INFINITY, -INFINITY, 3e38f, -3e38f}) {
        float out[4];
        fq_track_eval(&loop.track, t, out);
        // A comparison with NaN is false, so this range check catches a NaN as well as a value
        // outside the colour range.
        for (float v : out) EXPECT_TRUE(v >= 0 && v <= 255) << t;
        // The result is not looked at here; the call only has to come back for such a time.
        fq_track_eval(&once.track, t, out);
    }
}

// --- scripts ----------------------------------------------------------------------

struct script_holder {
    // Points into raw and events, and only get() sets those pointers. Call get() again after
    // adding a track or an event, and keep the holder alive while a player uses the script.
    fq_script script;
    std::vector<built_track> tracks;
    // The script needs its tracks side by side in one array, so get() copies them here out of the
    // built_track objects.
    std::vector<fq_track> raw;
    std::vector<fq_script_event> events;
    script_holder(uint32_t id, uint32_t length, uint32_t flags) {
        memset(&script, 0, sizeof script);
        script.id = id;
        script.length = length;
        script.flags = flags;
    }
    // Adds a track without a base, so the key values are the absolute results. The period of 0
    // keeps it from looping by itself, even inside a looping script.
    void track(int type, uint32_t prop, std::vector<std::pair<int32_t, std::vector<float>>> keys) {
        tracks.emplace_back(track_case{"", type, 0, 0, false, {}, std::move(keys), 0, {}});
        tracks.back().track.prop = prop;
    }
    void event(uint32_t message, uint32_t time) { events.push_back({message, 0xFFFFFFFFu, time}); }
    fq_script* get() {
        raw.clear();
        for (auto& t : tracks) {
            // Taken anew from the vector that owns the keys, so the pointer holds wherever the
            // built_track has been moved or copied to in the meantime.
            t.track.keys = t.keys.empty() ? nullptr : t.keys.data();
            raw.push_back(t.track);
        }
        script.tracks = raw.empty() ? nullptr : raw.data();
        script.track_count = (int32_t)raw.size();
        script.events = events.empty() ? nullptr : events.data();
        script.event_count = (int32_t)events.size();
        return &script;
    }
};

TEST(FqScript, AppliesTracksThatFitTheBlock) {
    script_holder s(1, 100, 0);
    s.track(4, 37, {{0, {1, 2, 3}}});   // 37..39 fit
    s.track(4, 38, {{0, {9, 9, 9}}});   // one short: skipped
    s.track(2, 40, {{0, {9}}});         // past the block
    s.track(2, 0, {{0, {5}}});
    s.track(3, 0, {{0, {6, 7}}});       // later tracks win on shared indices
    float p[FQ_VRN_PROPS];
    // The -1 marks indices nobody wrote. The track at 38 needs 38 to 40 and the block ends at 39,
    // so it has to be dropped whole: a partly applied one would leave 9 in p[38] and p[39] instead
    // of 2 and 3.
    for (float& v : p) v = -1;
    fq_script_apply(s.get(), 0, p);
    EXPECT_EQ(p[0], 6);
    EXPECT_EQ(p[1], 7);
    EXPECT_EQ(p[2], -1);
    EXPECT_EQ(p[36], -1);
    EXPECT_EQ(p[37], 1);
    EXPECT_EQ(p[38], 2);
    EXPECT_EQ(p[39], 3);
}

TEST(FqScript, FreeClearsAndAcceptsNull) {
    fq_script s;
    float base[FQ_VRN_PROPS];
    fq_props_default(base, 0xFF102030u, 10, 10);
    // A preset that allocates tracks is built first, so that the free has something to release and
    // the cleared pointer and count mean something.
    ASSERT_EQ(fq_anim_build(7, base, 0, &s), 1);
    EXPECT_EQ(s.track_count, 2);
    fq_script_free(&s);
    EXPECT_EQ(s.tracks, nullptr);
    EXPECT_EQ(s.track_count, 0);
    fq_script_free(nullptr);
}

// --- player -----------------------------------------------------------------------

struct recorder {
    std::vector<uint32_t> fired;
    // The player hands back the pointer given at init as user. Only the message is kept, in firing
    // order, which is what the tests compare.
    static void cb(void* user, const fq_script_event* e) { ((recorder*)user)->fired.push_back(e->message); }
};

TEST(FqPlayer, FiresEventsInTheHalfOpenStepSortedStably) {
    script_holder s(5, 1000, 0);
    // Pairs of message and time, listed out of time order. Messages 1 and 3 share time 30, so a
    // sort that did not keep the list order of equal times could swap them.
    for (auto [m, t] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 30}, {2, 10}, {3, 30}, {4, 20}, {5, 0}, {6, 40}})
        s.event(m, t);
    recorder r;
    fq_player p;
    fq_player_init(&p, s.get(), 1, recorder::cb, &r);
    float props[FQ_VRN_PROPS] = {};
    ASSERT_EQ(fq_player_start(&p, 5, props), 1);
    EXPECT_EQ(r.fired, (std::vector<uint32_t>{5}));  // starting fires the events at time 0
    r.fired.clear();
    fq_player_update(&p, 10, props);  // (0, 10]
    EXPECT_EQ(r.fired, (std::vector<uint32_t>{2}));
    r.fired.clear();
    fq_player_update(&p, 20, props);  // (10, 30]: 10 does not fire again, 30 does
    EXPECT_EQ(r.fired, (std::vector<uint32_t>{4, 1, 3}));
    EXPECT_FLOAT_EQ(p.time, 30);
}

TEST(FqPlayer, FiresAtMost64EventsPerStep) {
    script_holder s(1, 1000, 0);
    // Event i lies at time 70 - i, so the first 64 in the list are messages 0 to 63 at times 70
    // down to 7. Sorted by time, 63 comes first and 0 last. Had the limit picked the earliest
    // events instead, message 69 at time 1 would lead.
    for (uint32_t i = 0; i < 70; i++) s.event(i, 70 - i);  // descending times
    recorder r;
    fq_player p;
    fq_player_init(&p, s.get(), 1, recorder::cb, &r);
    float props[FQ_VRN_PROPS] = {};
    fq_player_start(&p, 1, props);
    fq_player_update(&p, 100, props);
    ASSERT_EQ(r.fired.size(), 64u);
    // The first 64 in list order, then sorted by time.
    EXPECT_EQ(r.fired.front(), 63u);
    EXPECT_EQ(r.fired.back(), 0u);
}

TEST(FqPlayer, UnknownIdChangesNothing) {
    script_holder s(1, 100, 0);
    fq_player p;
    fq_player_init(&p, s.get(), 1, nullptr, nullptr);
    float props[FQ_VRN_PROPS] = {};
    EXPECT_EQ(fq_player_start(&p, 2, props), 0);
    EXPECT_EQ(p.current, nullptr);
    EXPECT_EQ(p.playing, 0);
    // The result points into the caller's array rather than at a copy, so that array must stay in
    // place as long as the player is used.
    EXPECT_EQ(fq_player_find(&p, 1), &s.script);
    fq_player_start_script(&p, &s.script, props);
    EXPECT_EQ(p.playing, 1);
    // Starting a null script works as a stop: the current script is cleared as well as the playing
    // flag.
    fq_player_start_script(&p, nullptr, props);
    EXPECT_EQ(p.current, nullptr);
    EXPECT_EQ(p.playing, 0);
    fq_player_update(&p, 10, props);  // idle: nothing happens
}

TEST(FqPlayer, ChainingAppliesTheEndThenFiresTheFollowersTimeZero) {
    std::vector<script_holder> s;
    s.emplace_back(1, 100, 0);
    s.emplace_back(2, 200, 0);
    s[0].script.chained = 1;
    s[0].script.chained_id = 2;
    s[0].track(2, 0, {{0, {0}}, {200, {200}}});  // only the first script writes 0
    s[0].event(10, 100);
    s[1].track(2, 1, {{0, {0}}, {200, {400}}});
    s[1].event(20, 0);
    s[1].event(21, 60);
    // The copied scripts still point into the holders' vectors, so s has to stay alive and
    // unchanged from here on. The player is given arr, which is why the current script is compared
    // with &arr[1] and not with the holder.
    std::vector<fq_script> arr = {*s[0].get(), *s[1].get()};
    recorder r;
    fq_player p;
    fq_player_init(&p, arr.data(), 2, recorder::cb, &r);
    float props[FQ_VRN_PROPS] = {};
    fq_player_start(&p, 1, props);
    // The step of 150 is split at the first script's length: 100 finishes it and fires message 10,
    // and the remaining 50 run in the follower. Message 20 at time 0 fires on entry, while 21 at
    // 60 is not reached.
    fq_player_update(&p, 150, props);
    EXPECT_EQ(r.fired, (std::vector<uint32_t>{10, 20}));
    EXPECT_EQ(p.current, &arr[1]);
    EXPECT_FLOAT_EQ(p.time, 50);
    EXPECT_FLOAT_EQ(props[0], 100);  // the first script at its length
    EXPECT_FLOAT_EQ(props[1], 100);  // the follower at 50
}

TEST(FqPlayer, LoopingDoesNotFireTimeZeroAgain) {
    script_holder s(1, 100, 1);
    s.event(1, 0);
    s.event(2, 50);
    s.event(3, 100);
    recorder r;
    fq_player p;
    fq_player_init(&p, s.get(), 1, recorder::cb, &r);
    float props[FQ_VRN_PROPS] = {};
    fq_player_start(&p, 1, props);
    // The step covers (0, 100] and then (0, 70] of the next round. The event at 0 lies outside
    // both half-open spans, so message 1 fires only at the start, and message 2 fires twice.
    fq_player_update(&p, 170, props);
    EXPECT_EQ(r.fired, (std::vector<uint32_t>{1, 2, 3, 2}));
    EXPECT_FLOAT_EQ(p.time, 70);
    EXPECT_EQ(p.playing, 1);
}

struct end_case {
    const char* name;
    uint32_t length;
    uint32_t flags;
    float dt;
    float want_time;
    int want_playing;
    float want_value;  // of the track 0 -> 1000 over 1000 ms
};

TEST(FqPlayer, EndsLoopsAndRests) {
    // The track rises by 1 per ms, so the expected value equals the expected time. In the last
    // case 1003 is 100 lengths of 10 and a rest of 3, more rounds than the player steps through
    // one by one.
    const end_case cases[] = {
        {"within", 500, 0, 120, 120, 1, 120},
        {"non-looping end", 500, 0, 700, 500, 0, 500},
        {"zero-length stops at once", 0, 0, 16, 0, 0, 0},
        {"zero-length loop rests at 0", 0, 1, 16, 0, 1, 0},
        {"loop wraps", 100, 1, 250, 50, 1, 50},
        {"beyond 16 lengths: the remainder", 10, 1, 1003, 3, 1, 3},
    };
    for (const auto& c : cases) {
        script_holder s(1, c.length, c.flags);
        s.track(2, 0, {{0, {0}}, {1000, {1000}}});
        fq_player p;
        fq_player_init(&p, s.get(), 1, nullptr, nullptr);
        float props[FQ_VRN_PROPS] = {};
        fq_player_start(&p, 1, props);
        fq_player_update(&p, c.dt, props);
        EXPECT_NEAR(p.time, c.want_time, 1e-3f) << c.name;
        EXPECT_EQ(p.playing, c.want_playing) << c.name;
        EXPECT_NEAR(props[0], c.want_value, 1e-3f) << c.name;
        // Reaching the end clears only the playing flag; the script stays current, unlike after
        // starting null.
        EXPECT_EQ(p.current, &s.script) << c.name;
    }
}

TEST(FqPlayer, SelfChainedZeroLengthScriptIsBounded) {
    script_holder s(7, 0, 0);
    s.script.chained = 1;
    s.script.chained_id = 7;
    s.event(1, 0);
    recorder r;
    fq_player p;
    fq_player_init(&p, s.get(), 1, recorder::cb, &r);
    float props[FQ_VRN_PROPS] = {};
    fq_player_start(&p, 7, props);
    fq_player_update(&p, 5, props);
    // One at the start; the update's first pass starts after time 0, the
    // other 15 passes each take the chain again.
    EXPECT_EQ(r.fired.size(), (size_t)FQ_PLAYER_PASSES);
    // No result is expected of these steps; the calls only have to return, which an unbounded loop
    // over an infinite time would not do.
    for (float dt : {NAN, INFINITY, -1e30f}) fq_player_update(&p, dt, props);
}

// --- tweens -----------------------------------------------------------------------

struct preset_case {
    const char* name;
    int preset;
    // Its meaning depends on the preset: preset 2 takes 0 to dim to 60 and 1 to dim to 0, and
    // preset 11 takes the number of the arrow, which shifts its phase.
    int arg;
    uint32_t rgba;  // 0xAABBGGRR
    float t;
    std::vector<float> colour;
    // Whether the preset still counts as running after the step to t.
    int running;
};

const uint32_t K = 0xB4C89664u;  // (100, 150, 200, 180)

TEST(FqAnim, PresetsAsTabled) {
    // Dimming does not raise a colour that is already fainter: alpha 0x28 is 40, below the target
    // of 60, and stays 40. The pulse at 1300 is 100 into its second round of 1200, so alpha is 255
    // * 100 / 440, about 58. Arrow 4 at 1500 is 300 past its phase of 1200 and is lit just as
    // arrow 0 is at 300.
    const preset_case cases[] = {
        {"fade-in starts clear", 0, 0, K, 0, {100, 150, 200, 0}, 1},
        {"fade-in halfway", 0, 0, K, 110, {100, 150, 200, 90}, 1},
        {"fade-in ends opaque", 0, 0, K, 500, {100, 150, 200, 180}, 0},
        {"fade-out at 100", 1, 0, K, 100, {100, 150, 200, 0}, 1},
        {"fade-out ends", 1, 0, K, 140, {100, 150, 200, 0}, 0},
        {"dim to 60", 2, 0, K, 100, {100, 150, 200, 60}, 0},
        {"dim to 0", 2, 1, K, 100, {100, 150, 200, 0}, 0},
        {"dim below the target", 2, 0, 0x28FFFFFFu, 100, {255, 255, 255, 40}, 0},
        {"undim starts dim", 3, 0, K, 0, {100, 150, 200, 60}, 1},
        {"undim ends", 3, 0, K, 100, {100, 150, 200, 180}, 0},
        {"focus pulse at 0", 4, 0, K, 0, {202, 244, 138, 0}, 1},
        {"focus pulse held", 4, 0, K, 600, {202, 244, 138, 255}, 1},
        {"focus pulse wraps", 4, 0, K, 1300, {202, 244, 138, 58}, 1},  // 255 - 255 + 255 * 100 / 440
        {"row focus", 5, 0, K, 0, {100, 150, 200, 200}, 1},
        {"row focus after an update", 5, 0, K, 1, {100, 150, 200, 200}, 0},
        {"row unfocus", 6, 0, K, 1, {100, 150, 200, 80}, 0},
        {"blink at 0", 7, 0, K, 0, {202, 244, 138, 150}, 1},
        {"blink at 200", 7, 0, K, 200, {202, 244, 138, 255}, 1},
        {"blink ends on the base", 7, 0, K, 400, {100, 150, 200, 180}, 0},
        {"icon breathe dark", 8, 0, K, 800, {202, 244, 138, 0}, 1},
        {"icon breathe wraps", 8, 0, K, 1300, {202, 244, 138, 255}, 1},
        {"pill focus rests translucent", 9, 0, K, 0, {255, 255, 255, 150}, 1},
        {"pill focus peaks at G", 9, 0, K, 600, {202, 244, 138, 255}, 1},
        {"pill glow peaks", 10, 0, K, 600, {255, 255, 255, 255}, 1},
        {"pill glow rests clear", 10, 0, K, 0, {255, 255, 255, 0}, 1},
        {"arrow 0 lit at 300", 11, 0, K, 300, {255, 255, 255, 255}, 1},
        {"arrow 1 dark at 300", 11, 1, K, 300, {255, 255, 255, 60}, 1},
        {"arrow arg 4 is phase 1200", 11, 4, K, 1500, {255, 255, 255, 255}, 1},
        {"arrow negative arg keeps a phase of the cycle", 11, -1, K, 2700, {255, 255, 255, 255}, 1},
        {"strip swap out", 12, 0, K, 200, {100, 150, 200, 0}, 1},
        {"strip swap in ends", 13, 0, K, 320, {100, 150, 200, 180}, 0},
        {"strip swap in held", 13, 0, K, 100, {100, 150, 200, 0}, 1},
        {"disabled", 14, 0, K, 0, {100, 150, 200, 120}, 1},
        {"past the table: empty", 15, 0, K, 0, {100, 150, 200, 180}, 1},
        {"past the table stops on update", 15, 0, K, 1, {100, 150, 200, 180}, 0},
    };
    for (const auto& c : cases) {
        fq_anim a;
        fq_anim_init(&a, c.rgba, 40, 20);
        fq_anim_play(&a, c.preset, c.arg);
        // At t 0 the case shows what fq_anim_play leaves by itself. Presets of zero length still
        // count as running there, because they stop in an update.
        if (c.t > 0) fq_anim_update(&a, c.t);
        // The tolerance covers half a colour step, so a table entry may be the rounded form of a
        // fractional value such as 57.95.
        for (int i = 0; i < 4; i++) EXPECT_NEAR(a.cur[i], c.colour[i], 0.51f) << c.name << " [" << i << "]";
        EXPECT_EQ(fq_anim_running(&a), c.running) << c.name;
        EXPECT_EQ(a.preset, c.preset) << c.name;
        fq_anim_free(&a);
    }
}

TEST(FqAnim, PresetsMovePositionAndSize) {
    fq_anim a;
    fq_anim_init(&a, K, 40, 20);
    // The base is changed after init and before the play, since fq_anim_play builds its tracks
    // around the base it finds.
    a.base[FQ_PROP_POSITION] = 5;
    a.base[FQ_PROP_POSITION + 1] = 6;
    a.base[FQ_PROP_POSITION + 2] = 7;
    fq_anim_play(&a, 5, 0);
    fq_anim_update(&a, 16);
    EXPECT_FLOAT_EQ(a.cur[FQ_PROP_POSITION], 5);
    EXPECT_FLOAT_EQ(a.cur[FQ_PROP_POSITION + 1], 6);
    EXPECT_FLOAT_EQ(a.cur[FQ_PROP_POSITION + 2], 89);
    fq_anim_play(&a, 6, 0);
    // No update has run since the play, so the play itself writes the first values. The result is
    // 7 + 93, counted from the base and not from the 89 the row focus had reached.
    EXPECT_FLOAT_EQ(a.cur[FQ_PROP_POSITION + 2], 100);
    fq_anim_play(&a, 7, 0);
    fq_anim_update(&a, 200);
    EXPECT_FLOAT_EQ(a.cur[FQ_PROP_SIZE], 46);
    EXPECT_FLOAT_EQ(a.cur[FQ_PROP_SIZE + 1], 26);
    EXPECT_FLOAT_EQ(a.cur[FQ_PROP_SIZE + 2], 1);
    // 500 in all, past the blink's length of 400, so the size is back at the base.
    fq_anim_update(&a, 300);
    EXPECT_FLOAT_EQ(a.cur[FQ_PROP_SIZE], 40);
    // Puts the base back into cur and lets go of the script, whichever preset ran last.
    fq_anim_stop(&a);
    EXPECT_FLOAT_EQ(a.cur[FQ_PROP_POSITION + 2], 7);
    EXPECT_EQ(fq_anim_running(&a), 0);
    EXPECT_EQ(a.player.current, nullptr);
}

TEST(FqAnim, BuiltScriptsLoopAndCarryTheirPeriod) {
    float base[FQ_VRN_PROPS];
    fq_props_default(base, K, 1, 1);
    for (int p = 0; p < FQ_ANIM_PRESETS; p++) {
        fq_script s;
        ASSERT_EQ(fq_anim_build(p, base, 0, &s), 1);
        EXPECT_EQ(s.id, (uint32_t)p);
        EXPECT_EQ(s.length, (uint32_t)fq_anim_duration(p));
        // The script and each of its tracks have to agree on looping and on length. The player
        // wraps its time by the script's values and a track blends across its wrap by its own, so
        // a mismatch would show as a jump.
        bool loops = p == 4 || (p >= 8 && p <= 11);
        EXPECT_EQ(s.flags & 1, loops ? 1u : 0u) << p;
        for (int32_t i = 0; i < s.track_count; i++) {
            EXPECT_EQ(s.tracks[i].length, s.length) << p;
            EXPECT_EQ(s.tracks[i].interp, 1) << p;
            EXPECT_EQ(s.tracks[i].flags & 1, loops ? 1 : 0) << p;
            EXPECT_EQ(s.tracks[i].value_size, 4 * fq_type_ncomp(s.tracks[i].value_type)) << p;
        }
        fq_script_free(&s);
    }
}

TEST(FqAnim, NamesDurationsAndDefaults) {
    const char* names[] = {"Fade-in", "Fade-out", "Dim", "Undim", "Focus pulse", "Row focus", "Row unfocus", "Blink",
                           "Icon breathe", "Pill focus", "Pill glow", "Activity arrows", "Strip swap out",
                           "Strip swap in", "Disabled"};
    // Presets 5, 6 and 14 really have length 0, the same number a preset outside the table gives,
    // so 0 does not tell an unknown preset apart.
    const int lengths[] = {180, 140, 100, 100, 1200, 0, 0, 400, 1200, 1200, 1200, 3600, 320, 320, 0};
    for (int p = 0; p < 15; p++) {
        EXPECT_STREQ(fq_anim_name(p), names[p]);
        EXPECT_EQ(fq_anim_duration(p), lengths[p]);
    }
    EXPECT_STREQ(fq_anim_name(15), "?");
    EXPECT_STREQ(fq_anim_name(-1), "?");
    EXPECT_EQ(fq_anim_duration(15), 0);

    float p[FQ_VRN_PROPS];
    fq_props_default(p, 0x80402010u, 30, 12);
    // The colour is unpacked from the low byte up, so 0x80402010 gives 16, 32, 64, 128. The list
    // is shorter than the block; C++ sets the remaining entries to zero, and the loop checks those
    // too.
    const float want[FQ_VRN_PROPS] = {16, 32, 64, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 30, 12, 1, 0, 0, 1, 1};
    for (int i = 0; i < FQ_VRN_PROPS; i++) EXPECT_EQ(p[i], want[i]) << i;
}

TEST(FqAnim, StopColourAndAlpha) {
    fq_anim a;
    fq_anim_init(&a, 0x7F0A141Eu, 8, 8);
    fq_anim_stop(&a);  // never played
    EXPECT_EQ(fq_anim_color(&a), 0x7F0A141Eu);
    EXPECT_NEAR(fq_anim_alpha01(&a), 127.0f / 255.0f, 1e-6f);
    // Out-of-range alpha can be left in cur, so it is clamped when it is read: 400 reads as 1.0
    // and as a top byte of 255, and -3 reads as 0.
    a.cur[3] = 400;
    EXPECT_EQ(fq_anim_alpha01(&a), 1.0f);
    EXPECT_EQ(fq_anim_color(&a) >> 24, 255u);
    a.cur[3] = -3;
    EXPECT_EQ(fq_anim_alpha01(&a), 0.0f);
    fq_anim_play(&a, 4, 0);
    fq_anim_play(&a, 9, 0);  // replaces the running preset at once
    EXPECT_EQ(a.preset, 9);
    fq_anim_stop(&a);
    EXPECT_EQ(fq_anim_color(&a), 0x7F0A141Eu);
    fq_anim_free(&a);
}

TEST(FqAnim, CopiedRecordPlaysOnItsOwnScript) {
    fq_anim a;
    fq_anim_init(&a, K, 8, 8);
    fq_anim_play(&a, 0, 0);
    fq_anim b;
    // A plain byte copy duplicates the pointers as well, including any that lead into the old
    // record. Playing on works only if the player is aimed at the script inside b before it is
    // used.
    memcpy(&b, &a, sizeof b);
    // Zeroing a also drops its pointers to the allocated tracks, which leaves b as their one
    // owner; freeing b is then enough, and freeing both without this would release them twice.
    memset(&a, 0, sizeof a);  // the original is gone
    // 180 is the whole length of the fade-in, so the colour has to be back at the base.
    fq_anim_update(&b, 180);
    EXPECT_EQ(fq_anim_color(&b), K);
    fq_anim_free(&b);
}

}  // namespace
