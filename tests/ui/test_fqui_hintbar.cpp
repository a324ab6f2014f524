// The hint bar: hint ordering, PC slot assignment, both layouts, the label
// swap, the pointer over the pills, drawing from the skin, and the fixed
// geometry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fqui_test_face.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_hintbar.h"
#include "ui/fqui_kit.h"
#include "ui/fqui_ui.h"

namespace {

// Role i gets the texture word 100 + i, so a vertex's texture tells which role drew it. A word of
// 0 stands for a missing role, which is how the drawing tests below take one out.
fq_skin full_skin() {
    fq_skin s{};
    for (int i = 0; i < FQ_SKIN_ROLES; i++) s.slots[i] = 100 + i;
    return s;
}

// ctx.user holds the address of this object's own cues, and the destructor frees the bar. A copied
// Bar would record its cues in the original's vector and free the same bar twice, so tests build
// one in place and never copy it.
struct Bar {
    fq_hintbar bar;
    fq_ctx ctx;
    std::vector<uint32_t> cues;
    Bar() {
        fq_hintbar_init(&bar);
        fq_ctx_init(&ctx);
        // The lambda captures nothing and reaches the vector through user, so the callback is set
        // up in two halves: this line and the next must agree on the pointer's type.
        ctx.cue_fn = [](void* user, uint32_t cue) { ((std::vector<uint32_t>*)user)->push_back(cue); };
        ctx.user = &cues;
    }
    ~Bar() { fq_hintbar_free(&bar); }
};

// Button 1 is the primary one, the only one that clicks, so a test passes the last argument only
// when it wants a press to be refused.
fq_pointer_event ptr(uint32_t type, float x, float y, uint32_t button = 1) {
    return fq_pointer_event{type, x, y, button, 0};
}

// Frees the canvas in its destructor because a failed ASSERT returns from the test at once and
// would skip a call placed at the end.
struct Canvas {
    fq_canvas cv;
    Canvas() { fq_cv_init(&cv); }
    ~Canvas() { fq_cv_free(&cv); }
};

// A raw list, duplicates allowed, as a screen's sources could leave it.
fq_hints raw(std::vector<std::pair<uint32_t, int>> items) {
    // Zeroed first: count must start at 0 for the indexing below, and pc_hidden and pc_label must
    // be unset unless a test sets them. Nothing here checks the capacity of items, so the caller
    // keeps its list short enough.
    fq_hints h{};
    for (auto& it : items) {
        fq_hint* x = &h.items[h.count++];
        x->action = it.first;
        x->priority = it.second;
        // The text spells out action and priority, so {7, 10} becomes "a7 p10". The slot test
        // relies on this form where a caption falls back to the hint's text.
        snprintf(x->text, sizeof x->text, "a%u p%d", it.first, it.second);
    }
    return h;
}

// Keeps the list's order, so one comparison checks both which hints remain and how they are
// sorted.
std::vector<uint32_t> actions_of(const fq_hints& h) {
    std::vector<uint32_t> out;
    for (int i = 0; i < h.count; i++) out.push_back(h.items[i].action);
    return out;
}

TEST(FquiHintbar, InitialState) {
    Bar b;
    EXPECT_EQ(b.bar.mode, FQ_HINTBAR_MODE_PC);
    EXPECT_EQ(b.bar.hovered, -1);
    EXPECT_EQ(b.bar.opacity, 1.0f);
    EXPECT_EQ(b.bar.showing, 1);
    EXPECT_EQ(b.bar.suppressed, 0);
    EXPECT_STREQ(b.bar.label_a_text, "PLAYER");
    EXPECT_STREQ(b.bar.label_b_text, "$ 0");
    EXPECT_EQ(fq_anim_color(&b.bar.pill), 0x96FFFFFFu);
    EXPECT_EQ(fq_anim_color(&b.bar.glow), 0xFFFFFFFFu);
    EXPECT_EQ(fq_anim_color(&b.bar.label_a), 0xFFE6E6E6u);
    // Label B has the same grey as label A but alpha 0. That matches showing == 1: only label A
    // can be seen until the first swap.
    EXPECT_EQ(fq_anim_color(&b.bar.label_b), 0x00E6E6E6u);
}

// Action 14 goes to the front whatever its priority, and is not reduced to one hint. The others
// follow by falling priority. In the third case {2, 90} is placed first, {2, 80} is then dropped
// as a repeat, and {1, 85} comes last; had the 80 been the one kept, action 1 would lead.
TEST(FquiHintbar, OrdersHelpFirstThenByPriority) {
    const struct {
        const char* name;
        std::vector<std::pair<uint32_t, int>> in;
        std::vector<uint32_t> out;
    } cases[] = {
        {"help first, then highest", {{1, 10}, {14, 50}, {2, 80}, {7, 30}}, {14, 2, 7, 1}},
        {"earliest on equal priority", {{9, 40}, {10, 40}, {8, 40}}, {9, 10, 8}},
        {"later hints of a placed action dropped", {{2, 80}, {2, 90}, {1, 85}}, {2, 1}},
        {"two help hints keep list order", {{14, 1}, {1, 90}, {14, 99}}, {14, 14, 1}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        // A new bar for each case, because setting a list compares it with the one already held.
        Bar b;
        fq_hints in = raw(c.in);
        fq_hintbar_set(&b.bar, &in);
        EXPECT_EQ(actions_of(b.bar.hints), c.out) << c.name;
    }
}

// The hover is written by hand, as no pointer event is sent. Raising a priority from 80 to 81
// changes neither the order nor the texts, yet it makes the list a different one, so the hover
// index is dropped.
TEST(FquiHintbar, SameListKeepsTheHoveredPillAChangedOneClearsIt) {
    Bar b;
    fq_hints in = raw({{1, 90}, {2, 80}});
    fq_hintbar_set(&b.bar, &in);
    b.bar.hovered = 1;
    fq_hintbar_set(&b.bar, &in);
    EXPECT_EQ(b.bar.hovered, 1);
    in.items[1].priority = 81;
    fq_hintbar_set(&b.bar, &in);
    EXPECT_EQ(b.bar.hovered, -1);
}

// One row of the slot table. The entries of hidden and labels are positions in the input list, not
// action numbers, and slots lists the expected result from slot 0 up.
struct SlotCase {
    const char* name;
    std::vector<std::pair<uint32_t, int>> in;
    std::vector<int> hidden;  // indices of in marked pc_hidden
    std::vector<std::pair<int, const char*>> labels;  // index, pc_label
    std::vector<std::pair<uint32_t, std::string>> slots;
};

// Slot 0 is quit in every case, even for an empty choice of hints, and a hint with action 20 adds
// no second one. After it come accept, then back, then the rest in list order: in "eight fill six"
// the priorities rise from 10 to 16, yet 7 to 10 get the pills and the higher ones are left out. A
// pc_label wins over the text; without one, accept reads "Continue" and back reads "Back".
TEST(FquiHintbar, AssignsThePcSlots) {
    const SlotCase cases[] = {
        {"help and back only", {{14, 50}, {2, 80}}, {}, {}, {{20, "Quit Game"}, {2, "Back"}}},
        {"two back hints: the first", {{2, 80}, {2, 70}}, {}, {{1, "Other"}}, {{20, "Quit Game"}, {2, "Back"}}},
        {"hidden never a pill", {{1, 90}, {2, 80}}, {0}, {}, {{20, "Quit Game"}, {2, "Back"}}},
        {"hidden back, visible second", {{2, 80}, {2, 70}}, {0}, {{1, "Leave"}}, {{20, "Quit Game"}, {2, "Leave"}}},
        {"labels and fallbacks",
         {{1, 90}, {7, 10}, {9, 20}},
         {},
         {{0, "Go"}, {2, "Buy"}},
         {{20, "Quit Game"}, {1, "Go"}, {7, "a7 p10"}, {9, "Buy"}}},
        {"accept without label", {{1, 90}}, {}, {}, {{20, "Quit Game"}, {1, "Continue"}}},
        {"eight fill six",
         {{1, 90}, {7, 10}, {8, 11}, {9, 12}, {10, 13}, {11, 14}, {12, 15}, {13, 16}},
         {},
         {},
         {{20, "Quit Game"}, {1, "Continue"}, {7, "a7 p10"}, {8, "a8 p11"}, {9, "a9 p12"}, {10, "a10 p13"}}},
        {"other actions give no pill", {{3, 1}, {13, 1}, {14, 1}, {20, 1}}, {}, {}, {{20, "Quit Game"}}},
    };
    for (const auto& c : cases) {
        fq_hints in = raw(c.in);
        // Applied after raw(), which fills in only action, priority and text.
        for (int i : c.hidden) in.items[i].pc_hidden = 1;
        for (auto& l : c.labels) snprintf(in.items[l.first].pc_label, FQ_HINT_PC_LABEL, "%s", l.second);
        fq_pc_slot slots[FQ_PC_SLOTS];
        int n = fq_pc_assign(&in, slots);
        // Must stop the test on a mismatch: with a larger n the loop below would read past the end
        // of c.slots.
        ASSERT_EQ(n, (int)c.slots.size()) << c.name;
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(slots[i].action, (int32_t)c.slots[i].first) << c.name << " slot " << i;
            EXPECT_EQ(std::string(slots[i].caption), c.slots[i].second) << c.name << " slot " << i;
        }
    }
}

// Five hints and the quit pill fill all six slots. Slot 0 is at the lower right with slot 1 above
// it; slots 2 and 3 run left along the upper row, 4 and 5 along the lower.
TEST(FquiHintbar, PcLayoutPutsPillsOnTheirSlots) {
    Bar b;
    fq_hints in = raw({{1, 90}, {2, 80}, {7, 1}, {8, 1}, {9, 1}});
    fq_hintbar_set(&b.bar, &in);
    fq_hintbar_layout(&b.bar, &b.ctx);
    ASSERT_EQ(b.bar.visible, 6);
    const float centres[6][2] = {{223, 226}, {223, 203}, {76, 203}, {-72, 203}, {76, 226}, {-72, 226}};
    for (int i = 0; i < 6; i++) {
        // In this mode visible_index counts slots, while in the pad layout it points into the
        // ordered hints.
        EXPECT_EQ(b.bar.visible_index[i], i);
        // 72 and 12 are half of the 144 x 24 rect, so slot 0 starts at (151, 214). This is the
        // area the pointer is tested against, slightly larger than the drawn pill in the Geometry
        // test.
        EXPECT_FLOAT_EQ(b.bar.rects[i].x, centres[i][0] - 72);
        EXPECT_FLOAT_EQ(b.bar.rects[i].y, centres[i][1] - 12);
        EXPECT_FLOAT_EQ(b.bar.rects[i].w, 144);
        EXPECT_FLOAT_EQ(b.bar.rects[i].h, 24);
    }
}

// Each hint starts 24 plus its own width left of the one before, and its width is 24 plus its
// text. With texts 0 wide that gives the step of 48.
TEST(FquiHintbar, PadLayoutDropsTheLeastImportantUntilTheRestFit) {
    Bar b;
    b.bar.mode = FQ_HINTBAR_MODE_PAD;
    // Without a face every text measures 0 wide: hints sit 48 apart from 212,
    // so seven fit (the seventh at -76) and an eighth at -124 does not.
    fq_hints in = raw({{1, 70}, {2, 60}, {7, 5}, {8, 50}, {9, 40}, {10, 5}, {11, 30}, {12, 20}});
    fq_hintbar_set(&b.bar, &in);
    fq_hintbar_layout(&b.bar, &b.ctx);
    ASSERT_EQ(b.bar.visible, 7);
    std::vector<uint32_t> shown;
    for (int i = 0; i < b.bar.visible; i++) {
        // The index refers to the bar's sorted copy, not to the list passed in: position 2 is
        // action 8 there but action 7 in the input.
        shown.push_back(b.bar.hints.items[b.bar.visible_index[i]].action);
        EXPECT_FLOAT_EQ(b.bar.rects[i].x, 212.0f - 48.0f * i);
        EXPECT_FLOAT_EQ(b.bar.rects[i].y, 194.0f);
        EXPECT_FLOAT_EQ(b.bar.rects[i].w, 24.0f);
        EXPECT_FLOAT_EQ(b.bar.rects[i].h, 24.0f);
    }
    // Ordered 1, 2, 8, 9, 11, 12, 7, 10; of the two at priority 5 the last listed goes.
    EXPECT_EQ(shown, (std::vector<uint32_t>{1, 2, 8, 9, 11, 12, 7}));
}

// An empty list is valid and shows nothing. The same bar then takes a hint, so the empty state
// must not stick.
TEST(FquiHintbar, PadLayoutKeepsOneHint) {
    Bar b;
    b.bar.mode = FQ_HINTBAR_MODE_PAD;
    fq_hints in = raw({});
    fq_hintbar_set(&b.bar, &in);
    fq_hintbar_layout(&b.bar, &b.ctx);
    EXPECT_EQ(b.bar.visible, 0);
    in = raw({{1, 1}});
    fq_hintbar_set(&b.bar, &in);
    fq_hintbar_layout(&b.bar, &b.ctx);
    EXPECT_EQ(b.bar.visible, 1);
}

TEST(FquiHintbar, PadLayoutMeasuresTheTexts) {
    fqui_test_face f;
    // Declared after the face and so destroyed before it. The scope has to last through every
    // layout call, since without a face the texts would measure 0.
    fqui_face_scope scope(&f.face);
    Bar b;
    b.bar.mode = FQ_HINTBAR_MODE_PAD;
    // "WWWW" is 240 x 0.7 = 168 wide: the second sits at 212 - 24 - 192 = -4,
    // a third would start at -220, so the lowest of three goes.
    fq_hints in{};
    // Sorted by priority these become 1, 7, 2, so action 2 is the one to go and 7 takes the second
    // place.
    fq_hints_add(&in, 1, "WWWW", 30);
    fq_hints_add(&in, 2, "WWWW", 10);
    fq_hints_add(&in, 7, "WWWW", 20);
    fq_hintbar_set(&b.bar, &in);
    fq_hintbar_layout(&b.bar, &b.ctx);
    ASSERT_EQ(b.bar.visible, 2);
    EXPECT_EQ(b.bar.hints.items[b.bar.visible_index[1]].action, 7u);
    EXPECT_FLOAT_EQ(b.bar.rects[0].x, 212.0f);
    EXPECT_NEAR(b.bar.rects[0].w, 192.0f, 1e-3);
    // Here 192 and 24 are taken from 212, so a rounding error of the size usual at 192 is large
    // beside a result of -4. A fixed tolerance allows for that.
    EXPECT_NEAR(b.bar.rects[1].x, -4.0f, 1e-3);
    // However wide, one hint always remains.
    const std::string wide(27, 'W');
    fq_hints_clear(&in);
    // At 42 units a letter each text is 27 x 42 = 1134 wide, and a second hint would start at 212
    // - 24 - 1158 = -970. Action 2 stays because of its priority of 40, although it was added
    // last.
    fq_hints_add(&in, 1, wide.c_str(), 30);
    fq_hints_add(&in, 2, wide.c_str(), 40);
    fq_hintbar_set(&b.bar, &in);
    fq_hintbar_layout(&b.bar, &b.ctx);
    ASSERT_EQ(b.bar.visible, 1);
    EXPECT_EQ(b.bar.hints.items[b.bar.visible_index[0]].action, 2u);
}

// Picks out the text by its texture word, 3, which no role of the test skin can have since those
// start at 100. The pills and backings therefore drop out of the comparison.
TEST(FquiHintbar, TextsInTheirColours) {
    fqui_test_face f;
    fqui_face_scope scope(&f.face);
    fq_skin s = full_skin();
    fq_kit_set_skin(&s);
    Bar b;
    fq_hints in{};
    fq_hints_add(&in, 1, "A", 90);
    fq_hintbar_set(&b.bar, &in);
    fq_hintbar_layout(&b.bar, &b.ctx);
    int taken;
    fq_pointer_event e = ptr(FQ_PTR_MOVE, 223, 203);  // hovers the accept pill
    fq_hintbar_pointer(&b.bar, &b.ctx, &e, &taken);
    Canvas cv;
    auto colours_of_text = [&](const fq_canvas* c) {
        std::vector<uint32_t> out;
        // Steps by six because every quad is six vertices; one colour per quad is enough.
        for (int i = 0; i < c->count; i += 6)
            if (c->vertices[i].texture == 3) out.push_back(c->vertices[i].color);
        return out;
    };
    // The face has A, W and space only: "PLAYER" shows its A; the captions
    // are set to letters it has.
    snprintf(b.bar.slots[0].caption, FQ_PC_CAPTION, "AW");
    snprintf(b.bar.slots[1].caption, FQ_PC_CAPTION, "A");
    fq_cv_clear(&cv.cv);
    fq_hintbar_draw(&b.bar, &b.ctx, &cv.cv);
    // One quad per letter the face has: the A of "PLAYER", then A and W in slot 0, then the single
    // A in slot 1.
    EXPECT_EQ(colours_of_text(&cv.cv), (std::vector<uint32_t>{0xFFE6E6E6, 0xFFFFFFFF, 0xFFFFFFFF, FQ_KIT_HIGHLIGHT}))
        << "the label, the quit caption in white, the hovered one highlighted";

    // Writing the mode does not move anything, so the layout has to run again before drawing;
    // until then the rects are still those of the PC strip.
    b.bar.mode = FQ_HINTBAR_MODE_PAD;
    snprintf(b.bar.label_a_text, FQ_HINTBAR_LABEL, "W");
    snprintf(b.bar.label_b_text, FQ_HINTBAR_LABEL, "A");
    fq_hintbar_layout(&b.bar, &b.ctx);
    fq_cv_clear(&cv.cv);
    fq_hintbar_draw(&b.bar, &b.ctx, &cv.cv);
    // Label B starts transparent and draws nothing; then the hint's text.
    EXPECT_EQ(colours_of_text(&cv.cv), (std::vector<uint32_t>{0xFFE6E6E6, 0xFFC0C0C0}));
    // The skin is installed for the whole program, so it is taken out again before other tests
    // run.
    fq_kit_set_skin(nullptr);
}

// 3999 + 1 reaches the 4000 ms at which the labels swap. The label that leaves gets preset 12 and
// the one that arrives gets 13, and the second swap exchanges the two.
TEST(FquiHintbar, LabelsSwapEveryFourSeconds) {
    Bar b;
    fq_hintbar_update(&b.bar, &b.ctx, 3999);
    EXPECT_EQ(b.bar.showing, 1);
    EXPECT_FALSE(fq_anim_running(&b.bar.label_a));
    fq_hintbar_update(&b.bar, &b.ctx, 1);
    EXPECT_EQ(b.bar.showing, 0);
    EXPECT_EQ(b.bar.swap_timer, 0.0f);
    EXPECT_EQ(b.bar.label_a.preset, 12);
    EXPECT_EQ(b.bar.label_b.preset, 13);
    // The update that triggers the swap only starts the tweens, so both labels still have their
    // old alpha; 320 ms later both fades are complete.
    EXPECT_EQ(fq_anim_color(&b.bar.label_a) >> 24, 255u);
    EXPECT_EQ(fq_anim_color(&b.bar.label_b) >> 24, 0u);
    fq_hintbar_update(&b.bar, &b.ctx, 320);
    EXPECT_EQ(fq_anim_color(&b.bar.label_a) >> 24, 0u);
    EXPECT_EQ(fq_anim_color(&b.bar.label_b) >> 24, 255u);
    // 320 + 3680 makes 4000 ms since the last swap, because the timer went back to 0 there.
    fq_hintbar_update(&b.bar, &b.ctx, 3680);
    EXPECT_EQ(b.bar.showing, 1);
    EXPECT_EQ(b.bar.label_b.preset, 12);
    EXPECT_EQ(b.bar.label_a.preset, 13);
}


// The return value is the action clicked, 0 for none, while taken tells whether the pointer was
// over a pill. A plain hover therefore returns 0 with taken at 1.
TEST(FquiHintbar, PointerHoversAndClicksPills) {
    Bar b;
    fq_hints in = raw({{1, 90}, {2, 80}});
    fq_hintbar_set(&b.bar, &in);
    fq_hintbar_layout(&b.bar, &b.ctx);
    int taken = -1;
    // 223 - 72 = 151 and 203 - 12 = 191: the left and top edges belong to the pill.
    fq_pointer_event e = ptr(FQ_PTR_MOVE, 151, 191);  // slot 1's top-left corner
    EXPECT_EQ(fq_hintbar_pointer(&b.bar, &b.ctx, &e, &taken), 0u);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(b.bar.hovered, 1);
    // Cue 0 sounds on entering a pill and cue 24 on clicking it.
    EXPECT_EQ(b.cues, (std::vector<uint32_t>{0}));
    EXPECT_TRUE(fq_anim_running(&b.bar.pill));
    EXPECT_EQ(b.bar.pill.preset, 9);
    EXPECT_EQ(b.bar.glow.preset, 10);
    e = ptr(FQ_PTR_MOVE, 200, 200);  // the same pill: no new cue
    fq_hintbar_pointer(&b.bar, &b.ctx, &e, &taken);
    EXPECT_EQ(b.cues.size(), 1u);
    e = ptr(FQ_PTR_DOWN, 200, 200, 2);
    EXPECT_EQ(fq_hintbar_pointer(&b.bar, &b.ctx, &e, &taken), 0u) << "only the primary button clicks";
    e = ptr(FQ_PTR_DOWN, 200, 200);
    EXPECT_EQ(fq_hintbar_pointer(&b.bar, &b.ctx, &e, &taken), (uint32_t)FQ_ACTION_ACCEPT);
    EXPECT_EQ(b.cues, (std::vector<uint32_t>{0, 24}));
    e = ptr(FQ_PTR_DOWN, 223, 226);  // slot 0: quit
    EXPECT_EQ(fq_hintbar_pointer(&b.bar, &b.ctx, &e, &taken), (uint32_t)FQ_ACTION_QUIT);
    // The press lands on slot 0 with no move before it, so it first changes the hover, with cue 0,
    // and then clicks, with cue 24.
    EXPECT_EQ(b.cues, (std::vector<uint32_t>{0, 24, 0, 24}));
    // 223 + 72 = 295, the first x beyond slot 0. Leaving the pills also stops both hover tweens.
    e = ptr(FQ_PTR_MOVE, 295, 226);  // right edge is outside
    EXPECT_EQ(fq_hintbar_pointer(&b.bar, &b.ctx, &e, &taken), 0u);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(b.bar.hovered, -1);
    EXPECT_FALSE(fq_anim_running(&b.bar.pill));
    EXPECT_FALSE(fq_anim_running(&b.bar.glow));
}

// The press falls on the centre of the quit pill, so it would return an action if the bar were
// accepting input.
TEST(FquiHintbar, PointerIgnoredWhenHiddenSuppressedOrPad) {
    const struct {
        const char* name;
        int mode, suppressed;
        float opacity;
    } cases[] = {{"faded", FQ_HINTBAR_MODE_PC, 0, 0.01f},
                 {"suppressed", FQ_HINTBAR_MODE_PC, 1, 1.0f},
                 {"pad", FQ_HINTBAR_MODE_PAD, 0, 1.0f}};
    for (const auto& c : cases) {
        Bar b;
        fq_hints in = raw({{1, 90}});
        fq_hintbar_set(&b.bar, &in);
        fq_hintbar_layout(&b.bar, &b.ctx);
        // Set after the layout, so the rects are valid PC rects in all three cases and only the
        // bar's state can turn the press away.
        b.bar.mode = c.mode;
        b.bar.suppressed = c.suppressed;
        b.bar.opacity = c.opacity;
        // Starts at -1 so that the 0 expected below proves the call wrote it.
        int taken = -1;
        fq_pointer_event e = ptr(FQ_PTR_DOWN, 223, 226);
        EXPECT_EQ(fq_hintbar_pointer(&b.bar, &b.ctx, &e, &taken), 0u) << c.name;
        EXPECT_EQ(taken, 0) << c.name;
        EXPECT_TRUE(b.cues.empty()) << c.name;
    }
}


// The vertex order is fixed: backings at 0 to 35, then the pills for quit, accept and back from
// 36. 54 is (6 + 3) x 6.
TEST(FquiHintbar, DrawsThePcStrip) {
    Bar b;
    fq_skin s = full_skin();
    fq_kit_set_skin(&s);
    fq_hints in = raw({{1, 90}, {2, 80}});
    fq_hintbar_set(&b.bar, &in);
    fq_hintbar_layout(&b.bar, &b.ctx);
    Canvas cv;
    fq_hintbar_draw(&b.bar, &b.ctx, &cv.cv);
    // Six backings, three pills; texts need a face.
    ASSERT_EQ(cv.cv.count, 54);
    EXPECT_EQ(cv.cv.vertices[0].texture, 100 + FQ_SKIN_ROUNDED_CORNER);
    EXPECT_EQ(cv.cv.vertices[0].color, 0xD7808080u);
    // Vertex 0 lies to the right of vertex 2, so this 16-wide cap is drawn mirrored, from its
    // inner edge outwards.
    EXPECT_FLOAT_EQ(cv.cv.vertices[0].x, -284.4f);
    EXPECT_FLOAT_EQ(cv.cv.vertices[2].x, -300.4f);
    EXPECT_EQ(cv.cv.vertices[18].color, 0x96FFFFFFu);
    EXPECT_EQ(cv.cv.vertices[36].texture, 100 + FQ_SKIN_BUTTON);
    EXPECT_EQ(cv.cv.vertices[36].color, 0x96FFFFFFu);
    EXPECT_EQ(cv.cv.depth, 0);

    // Hovered: the glow first in the glow tween's colour, then the pill in the pill tween's.
    int taken;
    fq_pointer_event e = ptr(FQ_PTR_MOVE, 223, 203);
    fq_hintbar_pointer(&b.bar, &b.ctx, &e, &taken);
    // Moves the tweens on, which is why the colours below are compared with their current values
    // and not with constants.
    fq_hintbar_update(&b.bar, &b.ctx, 500);
    b.bar.opacity = 0.5f;
    fq_cv_clear(&cv.cv);
    fq_hintbar_draw(&b.bar, &b.ctx, &cv.cv);
    ASSERT_EQ(cv.cv.count, 60);
    // 42 is 36 for the backings plus 6 for the quit pill, which is not hovered. The glow comes
    // next and the accept pill over it at 48.
    const fq_vertex* glow = &cv.cv.vertices[42];
    EXPECT_EQ(glow->texture, 100 + FQ_SKIN_BUTTON_GLOW);
    EXPECT_EQ(glow->color, (fq_anim_color(&b.bar.glow) & 0xFFFFFF) | 128u << 24) << "the glow at full alpha, halved";
    EXPECT_EQ(glow[6].texture, 100 + FQ_SKIN_BUTTON);
    EXPECT_EQ(glow[6].color & 0xFFFFFF, fq_anim_color(&b.bar.pill) & 0xFFFFFF) << "the pill at its highlight";
    EXPECT_EQ(cv.cv.vertices[36].color, 0x4BFFFFFFu) << "the first pill at 150 x 0.5";

    fq_skin no_corner = full_skin();
    // One missing texture removes all six backings, but the glow and three pills still draw: 4 x 6
    // = 24.
    no_corner.slots[FQ_SKIN_ROUNDED_CORNER] = 0;
    fq_kit_set_skin(&no_corner);
    fq_cv_clear(&cv.cv);
    fq_hintbar_draw(&b.bar, &b.ctx, &cv.cv);
    EXPECT_EQ(cv.cv.count, 24) << "no backings";
    EXPECT_EQ(fq_cv_visual_status(&cv.cv), 1);

    // The skin without the corner is still installed, yet the canvas stays unmarked: a faded bar
    // returns before it asks for a texture. It also shows that clearing the canvas removes the
    // earlier mark.
    b.bar.opacity = 0.01f;
    fq_cv_clear(&cv.cv);
    fq_hintbar_draw(&b.bar, &b.ctx, &cv.cv);
    EXPECT_EQ(cv.cv.count, 0);
    EXPECT_EQ(fq_cv_visual_status(&cv.cv), 0);
    fq_kit_set_skin(nullptr);
}

// Four backings of six vertices each make up the strip: the caps at 0 and 18 share the text
// corner, and the first is again mirrored, 32 wide.
TEST(FquiHintbar, DrawsThePadStrip) {
    Bar b;
    fq_skin s = full_skin();
    fq_kit_set_skin(&s);
    b.bar.mode = FQ_HINTBAR_MODE_PAD;
    fq_hints in = raw({{1, 90}, {2, 80}});
    fq_hintbar_set(&b.bar, &in);
    fq_hintbar_layout(&b.bar, &b.ctx);
    Canvas cv;
    fq_hintbar_draw(&b.bar, &b.ctx, &cv.cv);
    // Four backings; without a controller profile the glyphs draw nothing.
    ASSERT_EQ(cv.cv.count, 24);
    EXPECT_EQ(cv.cv.vertices[0].texture, 100 + FQ_SKIN_TEXT_CORNER);
    EXPECT_FLOAT_EQ(cv.cv.vertices[0].x, -277.0f);
    EXPECT_FLOAT_EQ(cv.cv.vertices[2].x, -309.0f);
    EXPECT_EQ(cv.cv.vertices[6].color, 0xD7808080u);
    EXPECT_EQ(cv.cv.vertices[12].color, 0x96000000u);
    EXPECT_EQ(cv.cv.vertices[18].texture, 100 + FQ_SKIN_TEXT_CORNER);
    fq_skin no_box = full_skin();
    // Without the box texture the caps go too, so the whole strip is missing, whereas the PC strip
    // kept its pills when its corner was gone.
    no_box.slots[FQ_SKIN_MENU_BOX] = 0;
    fq_kit_set_skin(&no_box);
    fq_cv_clear(&cv.cv);
    fq_hintbar_draw(&b.bar, &b.ctx, &cv.cv);
    EXPECT_EQ(cv.cv.count, 0);
    EXPECT_EQ(fq_cv_visual_status(&cv.cv), 1);
    fq_kit_set_skin(nullptr);
}

// Valid slots are 0 to 5. Outside them the centre call returns 0, and the pill call, which has no
// return value to check, zeroes its outputs.
TEST(FquiHintbar, Geometry) {
    float x = -1, y = -1;
    EXPECT_EQ(fq_pc_slot_center(3, &x, &y), 1);
    EXPECT_EQ(x, -72.0f);
    EXPECT_EQ(y, 203.0f);
    EXPECT_EQ(fq_pc_slot_center(6, &x, &y), 0);
    EXPECT_EQ(fq_pc_slot_center(-1, &x, &y), 0);
    fq_rect r;
    float cx, ty;
    // The drawn pill is 143.6 x 18.7 and not quite centred on the slot: its top is 9.05 above 226,
    // its bottom 9.65 below. The text sits at 224.
    fq_pc_pill_geom(0, &r, &cx, &ty);
    EXPECT_FLOAT_EQ(r.x, 223 - 71.8f);
    EXPECT_FLOAT_EQ(r.y, 226 - 9.05f);
    EXPECT_FLOAT_EQ(r.w, 143.6f);
    EXPECT_FLOAT_EQ(r.h, 18.7f);
    EXPECT_EQ(cx, 223.0f);
    EXPECT_EQ(ty, 224.0f);
    // The outputs still hold slot 0's numbers from the call above, so the zeros must come from
    // this one.
    fq_pc_pill_geom(9, &r, &cx, &ty);
    EXPECT_EQ(r.w, 0.0f);
    EXPECT_EQ(cx, 0.0f);
    EXPECT_EQ(ty, 0.0f);
    fq_pc_strip s;
    fq_pc_strip_geom(&s);
    EXPECT_FLOAT_EQ(s.top, 189.2f);
    EXPECT_FLOAT_EQ(s.bottom, 240.2f);
    EXPECT_FLOAT_EQ(s.backing[3].x, -148.9f);
    EXPECT_FLOAT_EQ(s.backing[3].w, 430.6f);
    EXPECT_FLOAT_EQ(s.backing[5].y, 205.2f);
    EXPECT_FLOAT_EQ(s.label_x, -225.7f);
    EXPECT_FLOAT_EQ(s.label_y, 212.2f);
    EXPECT_EQ(s.extra[0], 129);
    EXPECT_EQ(s.extra[1], 90);
}

}  // namespace
