// The toolkit context: initial values, cues through the callback, the event
// ring with its one free slot, the action and cue tables, and the hint lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/fqui_font.h"
#include "ui/fqui_ui.h"

namespace {

TEST(FquiCtx, InitialisesTheRecord) {
    fq_ctx ctx;
    // Fills the record with a nonzero pattern first, so a field that fq_ctx_init skipped would
    // keep 0xAB bytes and fail the checks below instead of passing as a lucky zero.
    memset(&ctx, 0xAB, sizeof ctx);
    fq_ctx_init(&ctx);
    EXPECT_EQ(ctx.font, fq_font());
    EXPECT_EQ(ctx.glyph_profile, 0u);
    EXPECT_EQ(ctx.pointer_shown, 1u);
    // The cue table test below names codes 0 to 27, so the initial 28 equals none of them.
    EXPECT_EQ(ctx.last_cue, 28u);
    EXPECT_EQ(ctx.cue_fn, nullptr);
    EXPECT_EQ(ctx.strtab, nullptr);
    EXPECT_EQ(ctx.time, 0.0f);
    // The poll returns 0 only if init also reset the ring indices, which held the fill pattern
    // until then.
    fq_event e;
    EXPECT_EQ(fq_poll(&ctx, &e), 0);
}

TEST(FquiCtx, CuesReachTheCallback) {
    fq_ctx ctx;
    fq_ctx_init(&ctx);
    fq_cue(&ctx, 9);  // without a callback only the last cue changes
    EXPECT_EQ(ctx.last_cue, 9u);
    std::vector<uint32_t> heard;
    // A lambda without captures converts to a plain function pointer, so the vector has to travel
    // through the user pointer and be cast back.
    ctx.cue_fn = [](void* user, uint32_t cue) { ((std::vector<uint32_t>*)user)->push_back(cue); };
    ctx.user = &heard;
    fq_cue(&ctx, 24);
    fq_cue(&ctx, 0);
    // Cue 9 is absent because it was sent while cue_fn was still null. Cue 0 is present, so zero
    // counts as a real cue and not as silence.
    EXPECT_EQ(heard, (std::vector<uint32_t>{24, 0}));
    EXPECT_EQ(ctx.last_cue, 0u);
}

TEST(FquiCtx, RingHoldsSixtyThreeEventsInOrder) {
    fq_ctx ctx;
    fq_ctx_init(&ctx);
    // Each round moves 63 events through 64 slots, so every round starts one slot earlier than the
    // one before, and the later rounds cross the end of the array.
    for (int round = 0; round < 3; round++) {  // wraps the indices
        // Posts one event more than fits. The source field carries the post's number, so the poll
        // loop can tell that the newest event was dropped and not the oldest; -i checks that b
        // keeps its sign.
        for (int i = 0; i < 64; i++) fq_post(&ctx, 1, i, round, -i);
        fq_event e;
        for (int i = 0; i < 63; i++) {
            ASSERT_EQ(fq_poll(&ctx, &e), 1) << i;
            EXPECT_EQ(e.type, 1);
            EXPECT_EQ(e.source, i) << "the 64th post is the one lost";
            EXPECT_EQ(e.a, round);
            EXPECT_EQ(e.b, -i);
        }
        EXPECT_EQ(fq_poll(&ctx, &e), 0);
    }
    // Room again after polling.
    fq_post(&ctx, 3, 0, 0, 0);
    fq_event e;
    ASSERT_EQ(fq_poll(&ctx, &e), 1);
    EXPECT_EQ(e.type, 3);
}

TEST(FquiCtx, HostileRingIndicesStayInTheRing) {
    fq_ctx ctx;
    fq_ctx_init(&ctx);
    // Both indices lie far outside the 64 slots, so post and poll must each bring them into range
    // before using them as subscripts.
    ctx.head = 0xFFFFFFF0u;
    ctx.tail = 1000;
    fq_post(&ctx, 2, 0, 0, 0);
    fq_event e;
    // The limit of 200 ends the loop should polling never report an empty ring. A count below 64
    // means no slot was handed out twice.
    int n = 0;
    while (fq_poll(&ctx, &e) && n < 200) n++;
    EXPECT_LT(n, 64);
}

TEST(FquiTables, ActionsAndCues) {
    // Each row is read through three lookups. The button messages are their code minus 0x3AE6404A
    // in wrapping 32-bit arithmetic, so code 9 gives 0xC519BFBF. Clickable and message are
    // independent: "help" and "quit" are clickable with message 0, while "up" has a message but is
    // not clickable. The last two rows probe the first code past the table and the largest
    // possible one.
    const struct {
        uint32_t code;
        const char* name;
        int clickable;
        uint32_t message;
    } actions[] = {{0, "none", 0, 0},
                   {1, "accept", 1, 0x406415E3},
                   {2, "back", 1, 0x911AB364},
                   {3, "up", 0, 0x72619778},
                   {4, "down", 0, 0x911C0A4B},
                   {5, "left", 0, 0x9120409E},
                   {6, "right", 0, 0xB5971BF1},
                   {7, "ltrig", 1, 0x5073EF13},
                   {8, "rtrig", 1, 0xD9FEEC59},
                   {9, "button0", 1, 9u - 0x3AE6404Au},
                   {10, "button1", 1, 10u - 0x3AE6404Au},
                   {11, "button2", 1, 11u - 0x3AE6404Au},
                   {12, "button3", 1, 12u - 0x3AE6404Au},
                   {13, "start", 1, 0xB5AF2461},
                   {14, "help", 1, 0},
                   {15, "info-wheel", 0, 0},
                   {16, "info-value", 0, 0},
                   {17, "info-tabs", 0, 0},
                   {18, "info-drag", 0, 0},
                   {19, "info-rotate", 0, 0},
                   {20, "quit", 1, 0},
                   {21, "?", 0, 0},
                   {0xFFFFFFFF, "?", 0, 0}};
    for (const auto& a : actions) {
        EXPECT_STREQ(fq_action_name(a.code), a.name) << a.code;
        EXPECT_EQ(fq_action_clickable(a.code), a.clickable) << a.code;
        EXPECT_EQ(fq_action_message(a.code), a.message) << a.code;
    }
    const char* cues[] = {"focus",         "unfocus",        "up",          "down",          "left",
                          "right",         "select",         "back",        "start",         "wrong",
                          "slider",        "toggle",         "scroll bar",  "icon scroller", "browser",
                          "date entry",    "stat change",    "text input",  "keyboard nav",  "keyboard enter",
                          "keyboard delete", "trigger left", "trigger right", "install",     "button",
                          "summon dialog", "summon help",    "summon customize"};
    // The array position is the cue code, so inserting or reordering names here would shift every
    // later code.
    for (uint32_t i = 0; i < 28; i++) EXPECT_STREQ(fq_cue_name(i), cues[i]) << i;
    EXPECT_STREQ(fq_cue_name(28), "?");
}

TEST(FquiTables, HintGlyphsClearBothHalves) {
    // No program sets a controller profile, so every token finds nothing.
    for (uint32_t a = 0; a < 25; a++) {
        // Starts from all ones, so an output that fq_hint_glyphs left untouched would not read as
        // 0.
        uint64_t lo = ~0ull, hi = ~0ull;
        fq_hint_glyphs(a, &lo, &hi);
        EXPECT_EQ(lo, 0u) << a;
        EXPECT_EQ(hi, 0u) << a;
    }
}

TEST(FquiHints, AddReplacesTheSameActionAndDropsTheThirteenth) {
    fq_hints list{};
    fq_hints_add(&list, 1, "Select", 10);
    fq_hints_add(&list, 2, "Back", 80);
    // Action 1 is already in slot 0, so this overwrites text and priority there; the list keeps
    // its order and its count of 2.
    fq_hints_add(&list, 1, "Choose", 90);
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list.items[0].text, "Choose");
    EXPECT_EQ(list.items[0].priority, 90);
    EXPECT_EQ(list.items[0].clickable, 1);
    EXPECT_EQ(list.items[1].action, 2u);
    // Two hints are present, so ten more fit: actions 3 to 12 fill slots 2 to 11, and 13 to 19 are
    // refused. Slot 3 therefore holds action 4.
    for (uint32_t a = 3; a < 20; a++) fq_hints_add(&list, a, "x", 1);
    EXPECT_EQ(list.count, 12);
    EXPECT_EQ(list.items[11].action, 12u) << "actions past the twelfth hint are dropped";
    EXPECT_EQ(list.items[3].clickable, 0) << "down";
    EXPECT_EQ(fq_hints_find(&list, 13), nullptr);
}

TEST(FquiHints, TextIsTruncatedAndTheRecordCleared) {
    fq_hints list{};
    fq_hints_add(&list, 7, "x", 1);
    // Sets both PC fields so that the next add has something to clear.
    fq_hints_pc(&list, 7, "label", 1);
    const std::string long_text(40, 'a');
    fq_hints_add(&list, 7, long_text.c_str(), 5);
    ASSERT_EQ(list.count, 1);
    // 27 characters remain of 40, with the terminator after them. A null text further down is
    // stored as an empty string.
    EXPECT_EQ(strlen(list.items[0].text), 27u);
    EXPECT_EQ(list.items[0].pc_hidden, 0) << "re-adding clears the PC fields";
    EXPECT_STREQ(list.items[0].pc_label, "");
    fq_hints_add(&list, 8, nullptr, 5);
    EXPECT_STREQ(list.items[1].text, "");
}

TEST(FquiHints, RemoveFindAndPcLabels) {
    fq_hints list{};
    fq_hints_add(&list, 1, "A", 1);
    fq_hints_add(&list, 2, "B", 1);
    fq_hints_add(&list, 3, "C", 1);
    // Removing the middle hint moves the later one down, so action 3 goes from slot 2 to slot 1
    // and no gap is left.
    fq_hints_remove(&list, 2);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.items[1].action, 3u);
    fq_hints_remove(&list, 9);
    EXPECT_EQ(list.count, 2);
    ASSERT_NE(fq_hints_find(&list, 3), nullptr);
    EXPECT_STREQ(fq_hints_find(&list, 3)->text, "C");
    const std::string long_label(30, 'L');
    fq_hints_pc(&list, 3, long_label.c_str(), 0);
    EXPECT_EQ(strlen(fq_hints_find(&list, 3)->pc_label), 23u);
    // The label and the hidden flag are handled separately: null leaves the label alone while the
    // flag still changes from 0 to 1.
    fq_hints_pc(&list, 3, nullptr, 1);
    EXPECT_EQ(strlen(fq_hints_find(&list, 3)->pc_label), 23u) << "a null label keeps the old one";
    EXPECT_EQ(fq_hints_find(&list, 3)->pc_hidden, 1);
    fq_hints_clear(&list);
    EXPECT_EQ(list.count, 0);
}

TEST(FquiHints, AnUnclearedCountStaysInTheList) {
    // One negative count, one just past the twelve slots and one far past them.
    for (int32_t bad : {-5, 13, 1000000}) {
        fq_hints list{};
        list.count = bad;
        fq_hints_add(&list, 1, "A", 1);
        EXPECT_GE(list.count, 1) << bad;
        EXPECT_LE(list.count, 12) << bad;
        // The bad count is put back before each call, since the call before may have repaired it
        // and every function has to cope on its own.
        list.count = bad;
        fq_hints_remove(&list, 1);
        EXPECT_LE(list.count, 12) << bad;
        list.count = bad;
        fq_hints_pc(&list, 1, "x", 1);
        EXPECT_EQ(fq_hints_find(&list, 99), nullptr);
    }
}

}  // namespace
