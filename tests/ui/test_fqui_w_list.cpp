// List widgets: the icon strip's placement, glide, stepping with and
// without wrap, activation and pointer; the car selector's filtering,
// stepping, customize and pointer regions; the options list's row kinds,
// disabled rows, slider snapping and dragging, styles and pointer; the
// table's rows, columns, scrolling and choosing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/fqui_assets.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_kit.h"
#include "ui/fqui_text.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_w_list.h"
#include "ui/fqui_widget.h"

namespace {

// Test harness around one fq_ctx. Cues arrive at once through the callback, while events wait in
// the context until polled, so the two are checked separately. ctx.user points into this very
// object, so a copied or moved Ctx would still write its cues to the old one.
struct Ctx {
    fq_ctx ctx;
    std::vector<uint32_t> cues;
    Ctx() {
        fq_ctx_init(&ctx);
        // The lambda captures nothing, which is what lets it convert to a plain function pointer;
        // the vector reaches it through the user pointer set on the next line.
        ctx.cue_fn = [](void* user, uint32_t cue) { ((std::vector<uint32_t>*)user)->push_back(cue); };
        ctx.user = &cues;
    }
    // Polls until the queue is empty, so a call returns just what was posted since the previous
    // one. Some tests call it only to throw away events from their setup.
    std::vector<fq_event> events() {
        std::vector<fq_event> out;
        fq_event e;
        while (fq_poll(&ctx, &e)) out.push_back(e);
        return out;
    }
    // Copies before clearing, so the next check starts from an empty log. Tests that read cues
    // directly instead see them pile up.
    std::vector<uint32_t> take_cues() {
        std::vector<uint32_t> c = cues;
        cues.clear();
        return c;
    }
};

bool same(const fq_event& e, int type, int source, int a, int b) {
    return e.type == type && e.source == source && e.a == a && e.b == b;
}

// Writes events as {type,source,a,b}, so a whole sequence, including its order and length,
// compares as one string. In the expected strings below type 1 is FQ_EV_ACTIVATE and type 2 is
// FQ_EV_CHANGE, as in {2,9,101,1}.
std::string str(const std::vector<fq_event>& ev) {
    std::string s;
    for (const fq_event& e : ev)
        s += "{" + std::to_string(e.type) + "," + std::to_string(e.source) + "," + std::to_string(e.a) + "," +
             std::to_string(e.b) + "}";
    return s;
}

// The defaults describe the primary button with no wheel movement. A positive wheel value steps
// back or up; zero and negative values step forward or down, which the wheel cases below rely on.
fq_pointer_event ptr(uint32_t type, float x, float y, uint32_t button = 1, int32_t wheel = 0) {
    return fq_pointer_event{type, x, y, button, wheel};
}

// Goes through the widget's ops table, with no focus handling or hit testing in front of it. The
// result is the widget's handled flag: 1 for consumed, 0 for not used.
int act(fq_widget* w, fq_ctx* ctx, uint32_t action) { return w->ops->action(w, ctx, action); }
int point(fq_widget* w, fq_ctx* ctx, fq_pointer_event ev) { return w->ops->pointer(w, ctx, &ev); }

// The struct is zeroed first, so the count starts at 0 before the widget adds its hints.
fq_hints hints_of(fq_widget* w) {
    fq_hints h{};
    w->ops->hints(w, &h);
    return h;
}

// Gives text(action,priority) for the hints in the order the widget added them, so the comparisons
// depend on that order too.
std::string hint_str(const fq_hints& h) {
    std::string s;
    for (int i = 0; i < h.count; i++)
        s += std::string(h.items[i].text) + "(" + std::to_string(h.items[i].action) + "," +
             std::to_string(h.items[i].priority) + ")";
    return s;
}

// --- icon strip -----------------------------------------------------------------

struct Strip {
    Ctx c;
    fq_icons s;
    explicit Strip(int n, int locked_mask = 0) {
        fq_icons_init(&s, 9, "Garage");
        // In the call below the shift binds tighter than the &, so the locked argument is bit i of
        // the mask, 0 or 1.
        for (int i = 0; i < n; i++)
            fq_icons_add(&s, ("Icon" + std::to_string(i)).c_str(), i, locked_mask >> i & 1, 100 + i);
    }
    ~Strip() { s.base.ops->destroy(&s.base); }
    // Runs 200 updates of 16, or 3200 in all. The glide has a time constant of 70, so that is over
    // 45 constants and the scroll has come to rest.
    void settle() {
        for (int i = 0; i < 200; i++) s.base.ops->update(&s.base, &c.ctx, 16);
    }
};

// Follows the scroll arrows through the sizes that matter: with no entry or one both are hidden,
// with two the forward one appears, and at the last entry only the back one is left.
TEST(IconStrip, RecordAndAdding) {
    Strip st(0);
    fq_icons& s = st.s;
    EXPECT_STREQ(s.base.kind, "icons");
    EXPECT_EQ(s.base.flags, (uint32_t)(W_CAPTURE | W_NO_HOVER_FOCUS));
    EXPECT_FLOAT_EQ(s.base.rect.x, -297);
    EXPECT_FLOAT_EQ(s.base.rect.y, -222);
    EXPECT_FLOAT_EQ(s.base.rect.w, 594);
    EXPECT_FLOAT_EQ(s.base.rect.h, 152);
    EXPECT_TRUE(s.bar.back_hidden && s.bar.forward_hidden);
    EXPECT_FLOAT_EQ(fq_scroller_thumb_pos(&s.bar), -273.7f);
    EXPECT_TRUE(fq_anim_running(&s.highlight_tween));
    EXPECT_EQ(fq_icons_add(&s, "A", 0, 0, 1), 0);
    EXPECT_TRUE(s.bar.back_hidden);
    EXPECT_TRUE(s.bar.forward_hidden) << "one entry";
    // Set by hand so that the next add can be seen to clear it. Callers that want wrapping have to
    // set it after their last add.
    s.wrap = 1;
    EXPECT_EQ(fq_icons_add(&s, std::string(40, 'n').c_str(), 0, 0, 2), 1);
    EXPECT_EQ(s.wrap, 0u) << "adding clears wrap";
    // A name keeps 31 characters; the other nine of the 40 are cut without the add failing.
    EXPECT_EQ(std::string(s.entries[1].name), std::string(31, 'n'));
    EXPECT_FALSE(s.bar.forward_hidden);
    // The strip holds 24 entries, indices 0 to 23. One more add returns -1 and leaves the count
    // alone.
    for (int i = 2; i < 24; i++) EXPECT_EQ(fq_icons_add(&s, "x", 0, 0, i), i);
    EXPECT_EQ(fq_icons_add(&s, "25th", 0, 0, 25), -1);
    EXPECT_EQ(s.count, 24);
    fq_icons_select(&s, 23);
    EXPECT_EQ(s.selected, 23);
    EXPECT_FALSE(s.bar.back_hidden);
    EXPECT_TRUE(s.bar.forward_hidden);
    EXPECT_FLOAT_EQ(fq_scroller_thumb_pos(&s.bar), 273.7f);
    fq_icons_select(&s, 24);
    EXPECT_EQ(s.selected, 23) << "out of range is ignored";
    // Selecting from code is silent: neither the accepted nor the ignored select above made a cue
    // or an event. Later tests use this to set up a position without draining anything.
    EXPECT_TRUE(st.c.cues.empty());
    EXPECT_TRUE(st.c.events().empty());
}

TEST(IconStrip, PlacementAndLayout) {
    // With d = index - scroll, the centre is at 158 * d. The size shrinks from 118 x 59 at d = 0
    // to 96 x 48 at distance 1 and stays there, so d = 0.5 gives 107 x 53.5. Alpha is 1 up to
    // distance 1, then falls by 1.25 per place: distance 1.4 gives 0.5, 1.5 gives 0.375, and from
    // 1.8 on it is 0.
    struct Case {
        float scroll;
        int index;
        float x, w, h, alpha;
    } cases[] = {
        {0, 0, 0, 118, 59, 1},         {0, 1, 158, 96, 48, 1},       {1, 0, -158, 96, 48, 1},
        {0.5f, 1, 79, 107, 53.5f, 1},  {0.6f, 2, 221.2f, 96, 48, 0.5f}, {0.2f, 2, 284.4f, 96, 48, 0},
        {0, 3, 474, 96, 48, 0},        {1.5f, 0, -237, 96, 48, 0.375f},
    };
    for (const Case& c : cases) {
        fq_icon_pos p;
        fq_icon_place(c.scroll, c.index, 0, -133.5f, &p);
        EXPECT_EQ(p.index, c.index);
        EXPECT_NEAR(p.x, c.x, 1e-3) << c.scroll << " " << c.index;
        EXPECT_NEAR(p.y, -133.5f, 1e-4);
        EXPECT_NEAR(p.w, c.w, 1e-3) << c.scroll << " " << c.index;
        EXPECT_NEAR(p.h, c.h, 1e-3) << c.scroll << " " << c.index;
        EXPECT_NEAR(p.alpha, c.alpha, 1e-4) << c.scroll << " " << c.index;
    }
    fq_icons_geom g;
    fq_icons_layout(5, 0, &g);
    EXPECT_FALSE(g.left_shown);
    EXPECT_TRUE(g.right_shown);
    EXPECT_FALSE(g.has_neighbour[0]);
    ASSERT_TRUE(g.has_neighbour[1]);
    // Layout rectangles use the top left corner while placement uses the centre: 158 - 96 / 2 =
    // 110, and below it -133.5 - 48 / 2 = -157.5.
    EXPECT_FLOAT_EQ(g.neighbour[1].x, 110);
    EXPECT_FLOAT_EQ(g.neighbour[1].y, -157.5f);
    EXPECT_FLOAT_EQ(g.neighbour[1].w, 96);
    EXPECT_FLOAT_EQ(g.neighbour[1].h, 48);
    // The highlight lies over the 118 x 59 centre icon, so its corner is -118 / 2 = -59 and -133.5
    // - 59 / 2 = -163.
    EXPECT_FLOAT_EQ(g.highlight.x, -59);
    EXPECT_FLOAT_EQ(g.highlight.y, -163);
    EXPECT_FLOAT_EQ(g.ring.w, 120);
    EXPECT_FLOAT_EQ(g.arrow_y, -132.5f);
    EXPECT_FLOAT_EQ(g.left_x, -270);
    EXPECT_FLOAT_EQ(g.strip.h, 62.2f);
    EXPECT_FLOAT_EQ(g.track.h, 7.5f);
    EXPECT_FLOAT_EQ(g.name_y, -88);
    EXPECT_FLOAT_EQ(g.thumb_x, -273.7f);
    fq_icons_layout(5, 4, &g);
    EXPECT_TRUE(g.left_shown);
    EXPECT_FALSE(g.right_shown);
    EXPECT_FLOAT_EQ(g.thumb_x, 273.7f);
    // The thumb runs from -273.7 to 273.7, a travel of 547.4, in proportion to selected / (count -
    // 1). Index 2 of 5 is halfway and lands on 0.
    EXPECT_NEAR(fq_icons_thumb_x(5, 2), 0, 1e-4);
    // With one entry count - 1 is 0, so the proportion has no value; the thumb stays at the left
    // end.
    EXPECT_FLOAT_EQ(fq_icons_thumb_x(1, 0), -273.7f);
    // The f variant takes a fractional position, as during a glide: 1.5 / 4 * 547.4 - 273.7 =
    // -68.425.
    EXPECT_NEAR(fq_icons_thumb_xf(5, 1.5f), 1.5f / 4 * 547.4f - 273.7f, 1e-3);
}

TEST(IconStrip, SteppingWithAndWithoutWrap) {
    // Two kinds of refusal are kept apart. At an end without wrap the key is consumed (1) but
    // nothing moves, sounds or posts; with fewer than two entries, or for an up or down key, the
    // strip returns 0.
    struct Case {
        int count, wrap, from;
        uint32_t action;
        int handled, to;
        bool posts;
    } cases[] = {
        {5, 1, 4, FQ_ACTION_RIGHT, 1, 0, true},  {5, 0, 4, FQ_ACTION_RIGHT, 1, 4, false},
        {5, 1, 0, FQ_ACTION_LEFT, 1, 4, true},   {5, 0, 0, FQ_ACTION_LEFT, 1, 0, false},
        {5, 0, 2, FQ_ACTION_LEFT, 1, 1, true},   {1, 1, 0, FQ_ACTION_RIGHT, 0, 0, false},
        {0, 0, 0, FQ_ACTION_RIGHT, 0, 0, false}, {5, 0, 2, FQ_ACTION_UP, 0, 2, false},
    };
    for (const Case& c : cases) {
        Strip st(c.count);
        // Must come after the strip is filled, since adding an entry resets wrap to 0.
        st.s.wrap = c.wrap;
        fq_icons_select(&st.s, c.from);
        EXPECT_EQ(act(&st.s.base, &st.c.ctx, c.action), c.handled) << c.count << " " << c.wrap << " " << c.from;
        EXPECT_EQ(st.s.selected, c.to);
        auto ev = st.c.events();
        if (c.posts) {
            ASSERT_EQ(ev.size(), 1u);
            // A change event carries the entry's id in a and its index in b.
            EXPECT_TRUE(same(ev[0], FQ_EV_CHANGE, 9, 100 + c.to, c.to)) << str(ev);
            EXPECT_EQ(st.c.cues, std::vector<uint32_t>{FQ_CUE_ICON_SCROLLER});
            // Only the arrow on the side of the step is animated, also when the step wraps to the
            // other end.
            EXPECT_TRUE(fq_anim_running(c.action == FQ_ACTION_LEFT ? &st.s.left_tween : &st.s.right_tween));
        } else {
            EXPECT_TRUE(ev.empty());
            EXPECT_TRUE(st.c.cues.empty());
        }
    }
}

TEST(IconStrip, ActivationOfUnlockedAndLockedEntries) {
    // Mask 0x2 locks entry 1 and leaves 0 and 2 open.
    Strip st(3, 0x2);
    EXPECT_EQ(act(&st.s.base, &st.c.ctx, FQ_ACTION_ACCEPT), 1);
    auto ev = st.c.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_TRUE(same(ev[0], FQ_EV_ACTIVATE, 9, 100, 0));
    EXPECT_EQ(st.c.take_cues(), std::vector<uint32_t>{FQ_CUE_SELECT});
    fq_icons_select(&st.s, 1);
    // A locked entry still consumes accept, but answers with the wrong cue and the lock animation
    // instead of an activate event.
    EXPECT_EQ(act(&st.s.base, &st.c.ctx, FQ_ACTION_ACCEPT), 1);
    EXPECT_TRUE(st.c.events().empty());
    EXPECT_EQ(st.c.take_cues(), std::vector<uint32_t>{FQ_CUE_WRONG});
    EXPECT_TRUE(fq_anim_running(&st.s.locked_tween));
    EXPECT_EQ(hint_str(hints_of(&st.s.base)), "Browse(15,75)") << "no Select on a locked entry";
    fq_icons_select(&st.s, 2);
    EXPECT_EQ(hint_str(hints_of(&st.s.base)), "Browse(15,75)Select(1,90)");
    Strip empty(0);
    // An empty strip consumes accept as well, without any cue.
    EXPECT_EQ(act(&empty.s.base, &empty.c.ctx, FQ_ACTION_ACCEPT), 1);
    EXPECT_TRUE(empty.c.cues.empty());
    EXPECT_EQ(hint_str(hints_of(&empty.s.base)), "Browse(15,75)");
}

TEST(IconStrip, ScrollGlidesAndSnapsAlsoAroundTheWrap) {
    Strip st(5);
    fq_icons_select(&st.s, 3);
    st.s.base.ops->update(&st.s.base, &st.c.ctx, 70);
    // One update of 70 is exactly one time constant, so the scroll covers 1 - 1/e of the way:
    // about 1.896 of 3.
    EXPECT_NEAR(st.s.scroll, 3 * (1 - std::exp(-1.0f)), 1e-4);
    st.settle();
    // Exact equality is intended: a plain exponential approach would stop short of 3 or creep
    // towards it, so the strip has to assign the target once it is near.
    EXPECT_EQ(st.s.scroll, 3.0f) << "snaps once close";
    Strip w(5);
    w.s.wrap = 1;
    fq_icons_select(&w.s, 4);
    w.settle();
    EXPECT_NEAR(w.s.scroll, 4, 1e-3);
    fq_icons_select(&w.s, 0);
    w.s.base.ops->update(&w.s.base, &w.c.ctx, 70);
    // From 4 to 0 in a ring of five is one step forwards, not four back. The scroll heads for 5
    // and is at 4 + 0.632 = 4.632 after one time constant.
    EXPECT_GT(w.s.scroll, 4.5f) << "goes the short way, past the end";
    EXPECT_LT(w.s.scroll, 5.0f);
    w.settle();
    // Positions 0 and 5 are the same place on the ring, so resting at either end is accepted.
    EXPECT_TRUE(w.s.scroll < 1e-3f || w.s.scroll > 5 - 1e-3f) << w.s.scroll;
    // A hostile dt leaves the scroll finite.
    w.s.base.ops->update(&w.s.base, &w.c.ctx, -1e30f);
    w.s.base.ops->update(&w.s.base, &w.c.ctx, NAN);
    // Each glide step starts from the previous scroll, so a NaN or infinity that once got in would
    // stay there.
    EXPECT_TRUE(std::isfinite(w.s.scroll));
}

TEST(IconStrip, PointerClicksWheelArrowsAndBar) {
    // Mask 0x4 locks entry 2, which the arrow step below selects just before the locked press.
    Strip st(5, 0x4);
    st.settle();
    // The steps run in order on one strip, so each starts from the selection the previous one
    // left. A press on a neighbour selects and activates in one go, with the change event first. A
    // wheel value of 2 moves one entry only, and the wheel works at (0, 0) although that lies
    // outside the strip's rect, whereas a press outside the parts is not handled.
    struct Step {
        const char* what;
        fq_pointer_event ev;
        int handled, selected;
        std::string events;
        std::vector<uint32_t> cues;
    } steps[] = {
        {"selected icon activates", ptr(FQ_PTR_DOWN, 0, -133.5f), 1, 0, "{1,9,100,0}", {FQ_CUE_SELECT}},
        {"neighbour selects and activates", ptr(FQ_PTR_DOWN, 158, -133.5f), 1, 1, "{2,9,101,1}{1,9,101,1}",
         {FQ_CUE_ICON_SCROLLER, FQ_CUE_SELECT}},
        {"right arrow steps", ptr(FQ_PTR_DOWN, 270, -132.5f), 1, 2, "{2,9,102,2}", {FQ_CUE_ICON_SCROLLER}},
        {"locked selected icon", ptr(FQ_PTR_DOWN, 0, -133.5f), 1, 2, "", {FQ_CUE_WRONG}},
        {"wheel down steps forward", ptr(FQ_PTR_WHEEL, 0, 0, 1, -1), 1, 3, "{2,9,103,3}", {FQ_CUE_ICON_SCROLLER}},
        {"wheel up steps back", ptr(FQ_PTR_WHEEL, 0, 0, 1, 2), 1, 2, "{2,9,102,2}", {FQ_CUE_ICON_SCROLLER}},
        {"trough pages back", ptr(FQ_PTR_DOWN, -200, -172), 1, 0, "{2,9,100,0}", {FQ_CUE_ICON_SCROLLER}},
        {"nothing hit", ptr(FQ_PTR_DOWN, 0, 40), 0, 0, "", {}},
        {"secondary button", ptr(FQ_PTR_DOWN, 0, -133.5f, 2), 0, 0, "", {}},
        {"moves are not used", ptr(FQ_PTR_MOVE, 158, -133.5f), 0, 0, "", {}},
        {"left arrow hidden at 0", ptr(FQ_PTR_DOWN, -270, -132.5f), 0, 0, "", {}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(point(&st.s.base, &st.c.ctx, s.ev), s.handled) << s.what;
        EXPECT_EQ(st.s.selected, s.selected) << s.what;
        EXPECT_EQ(str(st.c.events()), s.events) << s.what;
        EXPECT_EQ(st.c.take_cues(), s.cues) << s.what;
        // Lets the glide finish, so the next step's coordinates meet icons at rest.
        st.settle();
    }
    // The thumb drags along the custom travel.
    fq_icons_select(&st.s, 0);
    // Presses the centre of the thumb where it stands for entry 0, which starts a drag rather than
    // paging.
    EXPECT_EQ(point(&st.s.base, &st.c.ctx, ptr(FQ_PTR_DOWN, -273.7f, -171)), 1);
    // The far end of the travel is proportion 1, so a single move takes the selection from 0
    // straight to 4.
    EXPECT_EQ(point(&st.s.base, &st.c.ctx, ptr(FQ_PTR_MOVE, 273.7f, -171)), 1);
    EXPECT_EQ(st.s.selected, 4);
    EXPECT_EQ(point(&st.s.base, &st.c.ctx, ptr(FQ_PTR_UP, 273.7f, -171)), 1);
    // The whole press, move and release yields one change event: entries 1 to 3 are passed over,
    // and neither press nor release posts anything.
    EXPECT_EQ(str(st.c.events()), "{2,9,104,4}");
}

// Far icons first, the centre one last; locked ones tinted grey; faded-out
// ones not at all.
TEST(IconStrip, DrawsTheCentreIconLastAndSkipsFadedOnes) {
    Strip st(5, 0x1);
    // Gives the icons textures 500 to 504, so their vertices can be picked out of the canvas by
    // number.
    for (int i = 0; i < 5; i++) st.s.entries[i].texture = 500 + i;
    fq_icons_select(&st.s, 1);
    st.settle();
    fq_skin skin{};
    for (int i = 0; i < FQ_SKIN_ROLES; i++) skin.slots[i] = 100 + i;
    // The skin is shared by the whole kit and set here by pointer to a local. It is put back to
    // null right after drawing, so later tests do not see it.
    fq_kit_set_skin(&skin);
    fq_canvas cv;
    fq_cv_init(&cv);
    st.s.base.ops->draw(&st.s.base, &st.c.ctx, &cv);
    fq_kit_set_skin(nullptr);
    int first[5] = {-1, -1, -1, -1, -1};
    uint32_t tint[5] = {0, 0, 0, 0, 0};
    // Vertices are stored in drawing order, so the first vertex with an icon's texture shows when
    // that icon was drawn, and its colour shows the tint. Vertices with other textures are
    // skipped.
    for (int i = 0; i < cv.count; i++) {
        int t = cv.vertices[i].texture - 500;
        if (t < 0 || t >= 5 || first[t] >= 0) continue;
        first[t] = i;
        tint[t] = cv.vertices[i].color;
    }
    ASSERT_GE(first[0], 0);
    ASSERT_GE(first[2], 0);
    // The selected icon comes after both neighbours in the vertex list and so covers them where
    // they overlap.
    EXPECT_GT(first[1], first[0]);
    EXPECT_GT(first[1], first[2]);
    EXPECT_EQ(first[3], -1) << "two places away: faded out";
    EXPECT_EQ(first[4], -1);
    EXPECT_EQ(tint[0], 0xFF969696u) << "locked";
    EXPECT_EQ(tint[1], 0xFFFFFFFFu);
    EXPECT_EQ(cv.visual_status, 1) << "the lock mark is missing art";
    // A depth of 0 means that the drawing undid all the canvas levels it pushed.
    EXPECT_EQ(cv.depth, 0);
    fq_cv_free(&cv);
}

// --- car selector -----------------------------------------------------------------

std::vector<fq_car_entry> twenty_cars(std::vector<std::string>* names) {
    names->clear();
    for (int i = 0; i < 20; i++) names->push_back("CAR" + std::to_string(i));
    std::vector<fq_car_entry> cars;
    for (int i = 0; i < 20; i++)
        cars.push_back(fq_car_entry{(*names)[i].c_str(), {i / 20.0f, 1 - i / 20.0f, 0.5f}, i % 3 == 0 ? 0 : 1});
    return cars;
}

// Entry 0 lets all cars through; entry k shows category k - 1. "Exotic" at index 3 thus asks for
// category 2, which twenty_cars leaves empty.
const char* const FILTERS[] = {"All", "Tuners", "Muscle", "Exotic"};

// A car selector with id 20. The member order matters: members are built in the order they are
// declared, and the initializer of cars fills names, so names has to exist before it.
struct Selector {
    Ctx c;
    std::vector<std::string> names;
    std::vector<fq_car_entry> cars = twenty_cars(&names);
    fq_carselect cs;
    Selector() { fq_carselect_init(&cs, 20, cars.data(), (int)cars.size(), FILTERS, 4); }
    ~Selector() { cs.base.ops->destroy(&cs.base); }
    // The leading :: is needed because the member named act hides the free function inside this
    // struct.
    int act(uint32_t a) { return ::act(&cs.base, &c.ctx, a); }
    int point(fq_pointer_event ev) { return ::point(&cs.base, &c.ctx, ev); }
};

TEST(CarSelector, FiltersTheFirstSixteenAndByCategory) {
    Selector s;
    EXPECT_STREQ(s.cs.base.kind, "carselect");
    EXPECT_EQ(s.cs.base.flags, (uint32_t)W_NO_HOVER_FOCUS);
    // The filtered list holds at most 16 cars, so cars 16 to 19 cannot be reached through "All".
    // Filtering by category can still show one of them, as car 18 below.
    EXPECT_EQ(s.cs.filtered_count, 16) << "20 cars, all: the first 16";
    for (int i = 0; i < 16; i++) EXPECT_EQ(s.cs.filtered[i], i);
    // The selector numbers its two child widgets itself, as its own id plus 1 and plus 2. Ids
    // given to other widgets should leave these free.
    EXPECT_EQ(s.cs.filter.base.id, 21);
    EXPECT_EQ(s.cs.stats.base.id, 22);
    EXPECT_EQ(s.cs.stats.measured, 1u);
    // The second stat is 1 - i / 20, which is 1 for car 0.
    EXPECT_FLOAT_EQ(s.cs.stats.target[1], 1.0f) << "car 0's stats";
    EXPECT_FLOAT_EQ(s.cs.filter.text_x, 3.5f);
    EXPECT_TRUE(s.cs.bar.back_hidden);
    EXPECT_FALSE(s.cs.bar.forward_hidden);
    // Rtrig steps the filter: category 0 holds cars 0, 3, 6 ... 18.
    EXPECT_EQ(s.act(FQ_ACTION_RTRIG), 1);
    EXPECT_EQ(s.cs.filter.index, 1);
    ASSERT_EQ(s.cs.filtered_count, 7);
    for (int i = 0; i < 7; i++) EXPECT_EQ(s.cs.filtered[i], 3 * i);
    EXPECT_EQ(s.c.take_cues(), std::vector<uint32_t>{FQ_CUE_TRIGGER_RIGHT});
    // The event comes from the child switcher with id 21 and carries its new index. The selector
    // adds no event of its own for the new list.
    EXPECT_EQ(str(s.c.events()), "{2,21,21,1}") << "the switcher's own change";
    EXPECT_EQ(s.act(FQ_ACTION_RTRIG), 1);
    // Category 1 holds the 13 cars left over from 20 after the 7 of category 0.
    EXPECT_EQ(s.cs.filtered_count, 13);
    EXPECT_EQ(s.act(FQ_ACTION_RTRIG), 1);
    EXPECT_EQ(s.cs.filtered_count, 0) << "no car in category 2";
    // With an empty filtered list there is no current car, and -1 says so.
    EXPECT_EQ(fq_carselect_car(&s.cs), -1);
    s.c.events();
    s.c.take_cues();
    EXPECT_EQ(s.act(FQ_ACTION_ACCEPT), 1);
    EXPECT_TRUE(s.c.events().empty()) << "nothing to choose";
    EXPECT_EQ(s.act(FQ_ACTION_BUTTON1), 1);
    // Customize is posted even with no car, so a receiver must expect -1 in place of a car index.
    EXPECT_EQ(str(s.c.events()), "{8,20,-1,0}");
    EXPECT_EQ(s.c.take_cues(), std::vector<uint32_t>{FQ_CUE_SUMMON_CUSTOMIZE});
    EXPECT_EQ(s.act(FQ_ACTION_RIGHT), 1);
    EXPECT_TRUE(s.c.events().empty());
    fq_carselect_geom g;
    fq_carselect_layout(&s.cs, &g);
    EXPECT_FALSE(g.left_shown);
    EXPECT_FALSE(g.right_shown);
    EXPECT_FLOAT_EQ(g.thumb_x, -273.7f);
    // Stepping back with the left trigger moves the filter from 3 to 2, so the empty list does not
    // block the switcher.
    EXPECT_EQ(s.act(FQ_ACTION_LTRIG), 1);
    EXPECT_EQ(s.cs.filter.index, 2);
}

TEST(CarSelector, SteppingChoosingAndCustomizing) {
    Selector s;
    EXPECT_EQ(s.act(FQ_ACTION_LEFT), 1);
    EXPECT_TRUE(s.c.events().empty()) << "already at the first car";
    EXPECT_EQ(s.act(FQ_ACTION_RIGHT), 1);
    // In the selector's change event a is the car's index in the full list and b its position in
    // the filtered one. Under "All" the two are equal.
    EXPECT_EQ(str(s.c.events()), "{2,20,1,1}");
    EXPECT_EQ(s.c.take_cues(), std::vector<uint32_t>{FQ_CUE_BROWSER});
    EXPECT_TRUE(fq_anim_running(&s.cs.right_tween));
    EXPECT_FLOAT_EQ(s.cs.stats.target[0], 1 / 20.0f);
    // Changing the car sets new targets and puts the glide clock back to 0, so the bars move to
    // the new values from here.
    EXPECT_FLOAT_EQ(s.cs.stats.time[0], 0) << "the bars start gliding";
    // Twenty more steps from position 1 run into the end at 15, because the selector does not
    // wrap.
    for (int i = 0; i < 20; i++) s.act(FQ_ACTION_RIGHT);
    EXPECT_EQ(s.cs.position, 15);
    EXPECT_TRUE(s.cs.bar.forward_hidden);
    s.c.events();
    s.c.take_cues();
    EXPECT_EQ(s.act(FQ_ACTION_ACCEPT), 1);
    EXPECT_EQ(str(s.c.events()), "{1,20,15,15}");
    EXPECT_EQ(s.act(FQ_ACTION_BUTTON1), 1);
    EXPECT_EQ(str(s.c.events()), "{8,20,15,0}");
    // Both cues are there because neither action was followed by a check: accept made the first,
    // customize the second.
    EXPECT_EQ(s.c.take_cues(), (std::vector<uint32_t>{FQ_CUE_SELECT, FQ_CUE_SUMMON_CUSTOMIZE}));
    EXPECT_EQ(s.act(FQ_ACTION_UP), 0);
    // Unlike the icon strip's, these hints begin with the choosing action; the string compares
    // order as well as content.
    EXPECT_EQ(hint_str(hints_of(&s.cs.base)),
              "Select Car(1,90)Customize(10,85)Change Car(15,75)Change Filter(17,72)");
}

TEST(CarSelector, PointerRegions) {
    Selector s;
    // Steps share one selector and build on each other. A filter change puts position back to 0,
    // and only the switcher's event tells of it. The point between the switcher's arrows is
    // handled without effect, a wheel value of 0 there steps forward, and x = 150 already lies
    // outside the choose area.
    struct Step {
        const char* what;
        fq_pointer_event ev;
        int handled, position, filter;
        std::string events;
    } steps[] = {
        {"left arrow hidden", ptr(FQ_PTR_DOWN, -269.6f, -143.6f), 0, 0, 0, ""},
        {"right arrow", ptr(FQ_PTR_DOWN, 269.6f, -143.6f), 1, 1, 0, "{2,20,1,1}"},
        {"wheel over the car", ptr(FQ_PTR_WHEEL, 0, 0, 1, -1), 1, 2, 0, "{2,20,2,2}"},
        {"wheel up over the car", ptr(FQ_PTR_WHEEL, 0, 0, 1, 1), 1, 1, 0, "{2,20,1,1}"},
        {"choose area", ptr(FQ_PTR_DOWN, 0, 0), 1, 1, 0, "{1,20,1,1}"},
        {"choose area edge", ptr(FQ_PTR_DOWN, 150, 0), 0, 1, 0, ""},
        {"switcher right arrow", ptr(FQ_PTR_DOWN, 268, -208), 1, 0, 1, "{2,21,21,1}"},
        {"switcher between arrows", ptr(FQ_PTR_DOWN, 181.5f, -208), 1, 0, 1, ""},
        {"wheel over the switcher", ptr(FQ_PTR_WHEEL, 181.5f, -208, 1, 0), 1, 0, 2, "{2,21,21,2}"},
        {"secondary button", ptr(FQ_PTR_DOWN, 0, 0, 2), 0, 0, 2, ""},
        {"move", ptr(FQ_PTR_MOVE, 0, 0), 0, 0, 2, ""},
    };
    for (const Step& st : steps) {
        EXPECT_EQ(s.point(st.ev), st.handled) << st.what;
        EXPECT_EQ(s.cs.position, st.position) << st.what;
        EXPECT_EQ(s.cs.filter.index, st.filter) << st.what;
        EXPECT_EQ(str(s.c.events()), st.events) << st.what;
    }
}

TEST(CarSelector, NoCarsAtAll) {
    Ctx c;
    fq_carselect cs;
    // Claims five cars but passes a null array. The widget has to store a count of 0, or later
    // loops would read through the null pointer.
    fq_carselect_init(&cs, 3, nullptr, 5, nullptr, 0);
    EXPECT_EQ(cs.filtered_count, 0);
    EXPECT_EQ(cs.car_count, 0);
    EXPECT_EQ(act(&cs.base, &c.ctx, FQ_ACTION_RTRIG), 1);
    EXPECT_EQ(act(&cs.base, &c.ctx, FQ_ACTION_BUTTON1), 1);
    // Only customize shows up here, so the trigger before it posted nothing although it was
    // handled: there is no filter to step to.
    EXPECT_EQ(str(c.events()), "{8,3,-1,0}");
    fq_canvas cv;
    fq_cv_init(&cv);
    cs.base.ops->update(&cs.base, &c.ctx, 16);
    // Updating and drawing must also cope with having no current car, and leave the canvas level
    // balanced.
    cs.base.ops->draw(&cs.base, &c.ctx, &cv);
    EXPECT_EQ(cv.depth, 0);
    fq_cv_free(&cv);
    cs.base.ops->destroy(&cs.base);
}

// --- options list -----------------------------------------------------------------

const char* const ONOFF[] = {"Off", "On", "Auto"};

// An options list with id 50. Rows are added by the tests, which pass a row id that differs from
// the row's index where the two need telling apart.
struct Options {
    Ctx c;
    fq_options l;
    Options() { fq_options_init(&l, 50); }
    ~Options() { l.base.ops->destroy(&l.base); }
    int act(uint32_t a) { return ::act(&l.base, &c.ctx, a); }
    int point(fq_pointer_event ev) { return ::point(&l.base, &c.ctx, ev); }
    // Row centre y of a visible row.
    float cy(int visible_row) {
        fq_option_geom g;
        fq_options_row_geom(&l, visible_row, &g);
        return g.centre_y;
    }
};

TEST(OptionsList, RecordRowsAndLimits) {
    Options o;
    EXPECT_STREQ(o.l.base.kind, "options");
    EXPECT_EQ(o.l.base.flags, (uint32_t)W_CAPTURE);
    EXPECT_EQ(o.l.visible, 8);
    EXPECT_EQ(o.l.dragging, -1);
    EXPECT_STREQ(o.l.left_caption, "Action");
    EXPECT_STREQ(o.l.right_caption, "Setting");
    EXPECT_STREQ(o.l.title, "Controls");
    const char* nine[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
    EXPECT_EQ(fq_options_add(&o.l, std::string(50, 'L').c_str(), FQ_ROW_CHOICE, 7, nine, 9), 0);
    // A label keeps 39 characters.
    EXPECT_EQ(std::string(o.l.rows[0].label), std::string(39, 'L'));
    // Nine choices are offered and eight kept; the row itself is still added.
    EXPECT_EQ(o.l.rows[0].choice_count, 8);
    EXPECT_EQ(fq_options_add(&o.l, "Slider", FQ_ROW_SLIDER, 8, nullptr, 0), 1);
    EXPECT_FLOAT_EQ(o.l.rows[1].slider, 0.5f);
    // 80 is the resting highlight of an unlit row. The highlight test below starts from the same
    // value.
    EXPECT_FLOAT_EQ(o.l.rows[1].highlight, 80);
    // The list holds 40 rows, indices 0 to 39, and the next add returns -1.
    for (int i = 2; i < 40; i++) EXPECT_EQ(fq_options_add(&o.l, "r", FQ_ROW_ACTION, i, nullptr, 0), i);
    EXPECT_EQ(fq_options_add(&o.l, "41st", FQ_ROW_ACTION, 41, nullptr, 0), -1);
    EXPECT_EQ(o.l.count, 40);
    EXPECT_FLOAT_EQ(fq_options_thumb_y(&o.l), -130);
}

TEST(OptionsList, ValueStepsSnapWrapAndReport) {
    // Slider steps are a tenth and end on the grid: 0.34 up gives 0.4, not 0.44, and 0.95 up stops
    // at 1. The event carries thousandths, so 0.4 is posted as 400. A slider already at 0 still
    // posts and sounds, while a choice row without choices is handled in silence, as there is
    // nothing to wrap around.
    struct Case {
        const char* what;
        int type;
        int choices;
        float slider;
        int choice;
        uint32_t action;
        int handled;
        std::string events;
        float slider_after;
        int choice_after;
    } cases[] = {
        {"slider 0.95 up", FQ_ROW_SLIDER, 0, 0.95f, 0, FQ_ACTION_RIGHT, 1, "{2,50,5,1000}", 1.0f, 0},
        {"slider 0.34 up snaps", FQ_ROW_SLIDER, 0, 0.34f, 0, FQ_ACTION_RIGHT, 1, "{2,50,5,400}", 0.4f, 0},
        {"slider at 0 down still posts", FQ_ROW_SLIDER, 0, 0, 0, FQ_ACTION_LEFT, 1, "{2,50,5,0}", 0, 0},
        {"slider accept does nothing", FQ_ROW_SLIDER, 0, 0.5f, 0, FQ_ACTION_ACCEPT, 1, "", 0.5f, 0},
        {"choice wraps right", FQ_ROW_CHOICE, 3, 0.5f, 2, FQ_ACTION_RIGHT, 1, "{2,50,5,0}", 0.5f, 0},
        {"choice wraps left", FQ_ROW_CHOICE_ALT, 3, 0.5f, 0, FQ_ACTION_LEFT, 1, "{2,50,5,2}", 0.5f, 2},
        {"choice accept steps", FQ_ROW_CHOICE, 3, 0.5f, 0, FQ_ACTION_ACCEPT, 1, "{2,50,5,1}", 0.5f, 1},
        {"choice without choices", FQ_ROW_CHOICE, 0, 0.5f, 0, FQ_ACTION_RIGHT, 1, "", 0.5f, 0},
        {"action accept", FQ_ROW_ACTION, 0, 0.5f, 0, FQ_ACTION_ACCEPT, 1, "{1,50,5,0}", 0.5f, 0},
        {"action ignores right", FQ_ROW_ACTION, 0, 0.5f, 0, FQ_ACTION_RIGHT, 0, "", 0.5f, 0},
    };
    for (const Case& k : cases) {
        Options o;
        fq_options_add(&o.l, "Row", k.type, 5, ONOFF, k.choices);
        // Written straight into the row, because a new slider starts at 0.5 and the cases need
        // other starting values.
        o.l.rows[0].slider = k.slider;
        o.l.rows[0].choice = k.choice;
        EXPECT_EQ(o.act(k.action), k.handled) << k.what;
        EXPECT_EQ(str(o.c.events()), k.events) << k.what;
        EXPECT_NEAR(o.l.rows[0].slider, k.slider_after, 1e-6) << k.what;
        EXPECT_EQ(o.l.rows[0].choice, k.choice_after) << k.what;
        // A cue goes with an event: where none is expected the cue is not looked at. Both kinds of
        // choice row share the toggle cue.
        if (!k.events.empty()) {
            uint32_t cue = k.type == FQ_ROW_SLIDER ? FQ_CUE_SLIDER : k.type == FQ_ROW_ACTION ? FQ_CUE_SELECT : FQ_CUE_TOGGLE;
            EXPECT_EQ(o.c.cues, std::vector<uint32_t>{cue}) << k.what;
        }
    }
}

TEST(OptionsList, NavigationSkipsDisabledRows) {
    Options o;
    for (int i = 0; i < 6; i++) fq_options_add(&o.l, "r", FQ_ROW_ACTION, i, nullptr, 0);
    // Rows 1, 4 and 5 are disabled, which gives one gap to jump over and a run of disabled rows at
    // the end. The later call for row 9 must change nothing.
    fq_options_set_disabled(&o.l, 1, 1);
    fq_options_set_disabled(&o.l, 4, 1);
    fq_options_set_disabled(&o.l, 5, 1);
    fq_options_set_disabled(&o.l, 9, 1);  // no such row
    EXPECT_EQ(o.act(FQ_ACTION_DOWN), 1);
    EXPECT_EQ(o.l.selected, 2);
    EXPECT_EQ(o.act(FQ_ACTION_DOWN), 1);
    EXPECT_EQ(o.l.selected, 3);
    EXPECT_EQ(o.c.take_cues(), (std::vector<uint32_t>{FQ_CUE_DOWN, FQ_CUE_DOWN}));
    EXPECT_TRUE(fq_anim_running(&o.l.bar.forward_tween));
    // When no enabled row is left in that direction the key is not consumed and the selection
    // stays, unlike in the icon strip, which consumes a step at its end.
    EXPECT_EQ(o.act(FQ_ACTION_DOWN), 0) << "only disabled rows below";
    EXPECT_EQ(o.l.selected, 3);
    EXPECT_TRUE(o.c.cues.empty());
    EXPECT_EQ(o.act(FQ_ACTION_UP), 1);
    EXPECT_EQ(o.act(FQ_ACTION_UP), 1);
    EXPECT_EQ(o.l.selected, 0);
    EXPECT_TRUE(fq_anim_running(&o.l.bar.back_tween));
    EXPECT_EQ(o.act(FQ_ACTION_UP), 0);
    EXPECT_EQ(o.act(FQ_ACTION_BACK), 0);
    Options empty;
    EXPECT_EQ(empty.act(FQ_ACTION_ACCEPT), 0) << "nothing without rows";
    EXPECT_EQ(empty.act(FQ_ACTION_DOWN), 0);
}

TEST(OptionsList, ScrollingAndTheRemappingStyle) {
    Options o;
    for (int i = 0; i < 12; i++) fq_options_add(&o.l, "r", FQ_ROW_ACTION, i, nullptr, 0);
    // Seven steps select row 7, the last of the eight visible rows, so the list has not scrolled
    // yet.
    for (int i = 0; i < 7; i++) o.act(FQ_ACTION_DOWN);
    EXPECT_EQ(o.l.selected, 7);
    EXPECT_EQ(o.l.first, 0);
    fq_options_set_style(&o.l, 1);
    EXPECT_EQ(o.l.visible, 7);
    // The style shows seven rows, so the window moves at once to keep row 7 in it: 7 - 7 + 1 = 1.
    EXPECT_EQ(o.l.first, 1);
    EXPECT_FLOAT_EQ(o.l.bar.rect.y, -100);
    EXPECT_FLOAT_EQ(o.l.bar.rect.h, 224);
    // The thumb travels 192, which is the track's 224 less 16 at either end, and starts at -100 +
    // 16 = -84. Row 7 of 12 is 7 / 11 of the way, about 38.18.
    EXPECT_NEAR(fq_options_thumb_y(&o.l), -84 + 7 / 11.0f * 192, 1e-3);
    o.act(FQ_ACTION_DOWN);
    EXPECT_EQ(o.l.first, 2);
    for (int i = 0; i < 8; i++) o.act(FQ_ACTION_UP);
    EXPECT_EQ(o.l.first, 0);
    fq_options_set_style(&o.l, 0);
    EXPECT_EQ(o.l.visible, 8);
    EXPECT_FLOAT_EQ(o.l.bar.rect.y, -100) << "the plain style keeps the track";
    // Rows are 36 apart in both styles; only their height, label position and text scale differ.
    // The centre is top + height / 2, as in -144.4 + 17.4 = -127, and the text sits 1 further on.
    // The rest of the geometry, checked with constants in the loop, is common to both.
    struct Geom {
        int style, row;
        float top, h, centre, text, label_x, scale;
    } geoms[] = {
        {0, 0, -144.4f, 34.8f, -127, -126, -269, 0.7f},
        {0, 3, -36.4f, 34.8f, -19, -18, -269, 0.7f},
        {1, 0, -110.2f, 24.9f, -97.75f, -96.75f, -275, 0.5f},
        {1, 2, -38.2f, 24.9f, -25.75f, -24.75f, -275, 0.5f},
    };
    for (const Geom& g : geoms) {
        fq_options_set_style(&o.l, g.style);
        fq_option_geom r;
        fq_options_row_geom(&o.l, g.row, &r);
        EXPECT_NEAR(r.highlight.y, g.top, 1e-3);
        EXPECT_NEAR(r.highlight.h, g.h, 1e-3);
        EXPECT_FLOAT_EQ(r.highlight.x, -286);
        EXPECT_FLOAT_EQ(r.highlight.w, 548);
        EXPECT_NEAR(r.centre_y, g.centre, 1e-3);
        EXPECT_NEAR(r.text_y, g.text, 1e-3);
        EXPECT_FLOAT_EQ(r.label_x, g.label_x);
        EXPECT_FLOAT_EQ(r.label_scale, g.scale);
        EXPECT_FLOAT_EQ(r.value_scale, g.scale);
        EXPECT_FLOAT_EQ(r.value_x, 127);
        EXPECT_FLOAT_EQ(r.left_x, 6);
        EXPECT_FLOAT_EQ(r.right_x, 246);
        EXPECT_NEAR(r.slider.y, r.arrow_y - 16, 1e-4);
        EXPECT_FLOAT_EQ(r.slider.x, 42.6f);
        EXPECT_FLOAT_EQ(r.slider.w, 166);
        // The knob's range is 12 in from either side of the 166 wide slider: 42.6 + 12 = 54.6 and
        // 208.6 - 12 = 196.6, a travel of 142.
        EXPECT_FLOAT_EQ(r.slider_x0, 54.6f);
        EXPECT_FLOAT_EQ(r.slider_x1, 196.6f);
    }
}

TEST(OptionsList, PointerSelectsDragsStepsAndWheels) {
    Options o;
    fq_options_add(&o.l, "Volume", FQ_ROW_SLIDER, 10, nullptr, 0);
    fq_options_add(&o.l, "Mode", FQ_ROW_CHOICE, 11, ONOFF, 3);
    fq_options_add(&o.l, "Locked", FQ_ROW_ACTION, 12, nullptr, 0);
    fq_options_add(&o.l, "Reset", FQ_ROW_ACTION, 13, nullptr, 0);
    fq_options_set_disabled(&o.l, 2, 1);
    // One list runs through all steps in order. Pressing at 111.4 gives (111.4 - 54.6) / 142 =
    // 0.4, posted as 400. The drag then holds on even at y = 300, far off the row, and stops at 1
    // beyond 196.6, so the further move posts nothing. The wheel changes a slider over its value
    // but moves the selection over the labels. A move over a disabled row is handled without
    // selecting it; a press there is not handled.
    struct Step {
        const char* what;
        fq_pointer_event ev;
        int handled, selected;
        std::string events;
        std::vector<uint32_t> cues;
    } steps[] = {
        {"move over the choice row", ptr(FQ_PTR_MOVE, -100, o.cy(1)), 1, 1, "", {FQ_CUE_FOCUS}},
        {"move over the selected row", ptr(FQ_PTR_MOVE, -100, o.cy(1)), 1, 1, "", {}},
        {"move over a disabled row", ptr(FQ_PTR_MOVE, -100, o.cy(2)), 1, 1, "", {}},
        {"move over nothing", ptr(FQ_PTR_MOVE, -100, o.cy(6)), 0, 1, "", {}},
        {"press on the left arrow", ptr(FQ_PTR_DOWN, 6, o.cy(1)), 1, 1, "{2,50,11,2}", {FQ_CUE_TOGGLE}},
        {"press right of the arrow", ptr(FQ_PTR_DOWN, 100, o.cy(1)), 1, 1, "{2,50,11,0}", {FQ_CUE_TOGGLE}},
        {"press on the label", ptr(FQ_PTR_DOWN, -200, o.cy(1)), 1, 1, "", {}},
        {"press on a disabled row", ptr(FQ_PTR_DOWN, -200, o.cy(2)), 0, 1, "", {}},
        {"press on an action row", ptr(FQ_PTR_DOWN, -200, o.cy(3)), 1, 3, "{1,50,13,3}", {FQ_CUE_SELECT}},
        {"press on the slider", ptr(FQ_PTR_DOWN, 111.4f, o.cy(0)), 1, 0, "{2,50,10,400}", {FQ_CUE_SLIDER}},
        {"drag to 200", ptr(FQ_PTR_MOVE, 200, 300), 1, 0, "{2,50,10,1000}", {FQ_CUE_SLIDER}},
        {"drag further changes nothing", ptr(FQ_PTR_MOVE, 260, 300), 1, 0, "", {}},
        {"release", ptr(FQ_PTR_UP, 260, 300), 1, 0, "", {}},
        {"wheel on the slider value", ptr(FQ_PTR_WHEEL, 100, o.cy(0), 1, -1), 1, 0, "{2,50,10,900}",
         {FQ_CUE_SLIDER}},
        {"wheel on the labels moves down", ptr(FQ_PTR_WHEEL, -100, o.cy(0), 1, -1), 1, 1, "", {FQ_CUE_DOWN}},
        {"wheel down skips the disabled row", ptr(FQ_PTR_WHEEL, -100, 200, 1, 0), 1, 3, "", {FQ_CUE_DOWN}},
        {"wheel up", ptr(FQ_PTR_WHEEL, -100, 200, 1, 1), 1, 1, "", {FQ_CUE_UP}},
        {"wheel over an action row right of 18", ptr(FQ_PTR_WHEEL, 100, o.cy(3), 1, 1), 1, 3, "", {}},
        {"secondary press", ptr(FQ_PTR_DOWN, -200, o.cy(1), 2), 0, 3, "", {}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(o.point(s.ev), s.handled) << s.what;
        EXPECT_EQ(o.l.selected, s.selected) << s.what;
        EXPECT_EQ(str(o.c.events()), s.events) << s.what;
        EXPECT_EQ(o.c.take_cues(), s.cues) << s.what;
    }
    // The release ended the drag; -1 is the idle value also set by init. Left at a row index,
    // later moves would keep changing that slider.
    EXPECT_EQ(o.l.dragging, -1);
}

TEST(OptionsList, ScrollBarRequestsLandOnEnabledRows) {
    Options o;
    for (int i = 0; i < 5; i++) fq_options_add(&o.l, "r", FQ_ROW_ACTION, i, nullptr, 0);
    fq_options_set_disabled(&o.l, 1, 1);
    float bx, by, fx, fy;
    // Asks the bar for its arrow centres, so the presses below hit them wherever the bar is laid
    // out.
    fq_scroller_arrows(&o.l.bar, &bx, &by, &fx, &fy);
    EXPECT_NEAR(fy, 151 + 16.25f, 1e-4);
    EXPECT_EQ(o.point(ptr(FQ_PTR_DOWN, fx, fy)), 1);
    // The bar asks for the next row without knowing which are disabled; the list carries on in the
    // same direction until it finds an enabled one.
    EXPECT_EQ(o.l.selected, 2) << "row 1 is disabled: on to row 2";
    // Moves made through the bar are silent, while the same step by key plays the down cue.
    EXPECT_TRUE(o.c.cues.empty());
    EXPECT_EQ(o.point(ptr(FQ_PTR_DOWN, bx, by)), 1);
    EXPECT_EQ(o.l.selected, 0) << "back from 2 asks for 1, moved on up to 0";
    EXPECT_TRUE(o.c.events().empty());
}

TEST(OptionsList, HintsFollowTheSelectedRow) {
    Options o;
    // Without rows only the general hint remains, since the second one depends on the type of the
    // selected row.
    EXPECT_EQ(hint_str(hints_of(&o.l.base)), "Change Selection(15,75)");
    fq_options_add(&o.l, "s", FQ_ROW_SLIDER, 0, nullptr, 0);
    fq_options_add(&o.l, "c", FQ_ROW_CHOICE, 0, ONOFF, 2);
    fq_options_add(&o.l, "a", FQ_ROW_ACTION, 0, nullptr, 0);
    EXPECT_EQ(hint_str(hints_of(&o.l.base)), "Change Selection(15,75)Adjust(18,74)");
    o.act(FQ_ACTION_DOWN);
    EXPECT_EQ(hint_str(hints_of(&o.l.base)), "Change Selection(15,75)Change Value(16,74)");
    o.act(FQ_ACTION_DOWN);
    EXPECT_EQ(hint_str(hints_of(&o.l.base)), "Change Selection(15,75)Select(1,90)");
}

TEST(OptionsList, HighlightRisesOnTheFocusedSelectedRow) {
    Options o;
    fq_options_add(&o.l, "a", FQ_ROW_ACTION, 0, nullptr, 0);
    fq_options_add(&o.l, "b", FQ_ROW_ACTION, 0, nullptr, 0);
    // Set by hand, as no screen is here to give the widget focus. Only the selected row of a
    // focused list lights up.
    o.l.base.focused = 1;
    o.l.base.ops->update(&o.l.base, &o.c.ctx, 50);
    // The highlight goes from 80 to 200 with a time constant of 50. One update of 50 covers 1 -
    // 1/e of it, to about 155.85.
    EXPECT_NEAR(o.l.rows[0].highlight, 80 + 120 * (1 - std::exp(-1.0f)), 1e-3);
    EXPECT_FLOAT_EQ(o.l.rows[1].highlight, 80);
    fq_skin skin{};
    for (int i = 0; i < FQ_SKIN_ROLES; i++) skin.slots[i] = 100 + i;
    fq_kit_set_skin(&skin);
    fq_canvas cv;
    fq_cv_init(&cv);
    o.l.base.ops->draw(&o.l.base, &o.c.ctx, &cv);
    fq_kit_set_skin(nullptr);
    // Maps the highlight range 80 to 200 onto an alpha of 0 to 172 and rounds: 75.85 / 120 * 172
    // is about 108.7, so 109.
    uint32_t a = (uint32_t)std::floor((o.l.rows[0].highlight - 80) / 120 * 172 + 0.5f);
    int dark = 0;
    // The shift binds tighter than the comparison, so this counts vertices that are black with
    // exactly that alpha.
    for (int i = 0; i < cv.count; i++) dark += cv.vertices[i].color == a << 24;
    EXPECT_GT(dark, 0) << "the lit row's black fill";
    EXPECT_EQ(cv.depth, 0);
    fq_cv_free(&cv);
}

// At the canvas's deepest level a save cannot nest: the lists leave the
// caller's level as it was all the same.
TEST(OptionsList, DrawingAtTheDeepestCanvasLevelKeepsTheCallersLevel) {
    Options o;
    // A slider and a disabled row, so that drawing goes through more than the plain row.
    fq_options_add(&o.l, "a", FQ_ROW_SLIDER, 0, nullptr, 0);
    fq_options_add(&o.l, "b", FQ_ROW_ACTION, 0, nullptr, 0);
    fq_options_set_disabled(&o.l, 1, 1);
    Strip st(3);
    fq_canvas cv;
    fq_cv_init(&cv);
    // Pushes two more times than there are levels, so the canvas is at its limit whatever the
    // starting depth.
    for (int i = 0; i < FQ_CV_LEVELS + 2; i++) fq_cv_push(&cv);
    // Marks the caller's level with an alpha of its own. If a widget popped after a push that did
    // not nest, or left its own alpha behind, the checks at the end would see it.
    fq_cv_mul_alpha(&cv, 0.5f);
    int depth = cv.depth;
    float alpha = fq_cv_alpha(&cv);
    o.l.base.ops->draw(&o.l.base, &o.c.ctx, &cv);
    st.s.base.ops->draw(&st.s.base, &st.c.ctx, &cv);
    EXPECT_EQ(cv.depth, depth);
    EXPECT_FLOAT_EQ(fq_cv_alpha(&cv), alpha);
    fq_cv_free(&cv);
}

// --- table ------------------------------------------------------------------------

struct Table {
    Ctx c;
    fq_table t;
    explicit Table(int rows) {
        fq_table_init(&t, 60);
        fq_table_column(&t, "Name", -260, 0);
        fq_table_column(&t, "Time", 200, FQ_TEXT_RIGHT);
        for (int i = 0; i < rows; i++) fq_table_add_row(&t, ("row" + std::to_string(i)).c_str(), "1:00", nullptr, nullptr);
    }
    ~Table() { t.base.ops->destroy(&t.base); }
    int act(uint32_t a) { return ::act(&t.base, &c.ctx, a); }
    int point(fq_pointer_event ev) { return ::point(&t.base, &c.ctx, ev); }
};

TEST(TableWidget, RowsColumnsAndLimits) {
    Table tb(0);
    EXPECT_STREQ(tb.t.base.kind, "table");
    EXPECT_EQ(tb.t.base.flags, (uint32_t)W_CAPTURE);
    EXPECT_EQ(tb.t.visible, 10);
    fq_table_column(&tb.t, "C", 0, 0);
    fq_table_column(&tb.t, "D", 0, 0);
    fq_table_column(&tb.t, "fifth", 0, 0);
    // The table has room for four columns; a fifth call is ignored, and the heading of the last
    // one stays "D".
    EXPECT_EQ(tb.t.column_count, 4);
    EXPECT_STREQ(tb.t.headings[3], "D");
    EXPECT_EQ(fq_table_add_row(&tb.t, std::string(30, 'c').c_str(), nullptr, "x", nullptr), 0);
    // A cell keeps 23 characters, and a null cell, as the next line shows, becomes an empty
    // string.
    EXPECT_EQ(std::string(tb.t.cells[0][0]), std::string(23, 'c'));
    EXPECT_STREQ(tb.t.cells[0][1], "");
    // Rows stop at 32, indices 0 to 31; adding another returns -1.
    for (int i = 1; i < 32; i++) EXPECT_EQ(fq_table_add_row(&tb.t, "r", "r", "r", "r"), i);
    EXPECT_EQ(fq_table_add_row(&tb.t, "33rd", "", "", ""), -1);
    EXPECT_EQ(tb.t.count, 32);
    EXPECT_EQ(tb.act(FQ_ACTION_ACCEPT), 1);
    EXPECT_EQ(hint_str(hints_of(&tb.t.base)), "Change Selection(15,75)View Details(1,90)");
    Table none(0);
    EXPECT_EQ(none.act(FQ_ACTION_ACCEPT), 0);
    EXPECT_EQ(none.act(FQ_ACTION_DOWN), 0);
}

TEST(TableWidget, MovingScrollsTenRowsAndChooses) {
    Table tb(14);
    EXPECT_EQ(tb.act(FQ_ACTION_UP), 0) << "at the top";
    for (int i = 0; i < 10; i++) EXPECT_EQ(tb.act(FQ_ACTION_DOWN), 1);
    EXPECT_EQ(tb.t.selected, 10);
    // Ten rows fit, so selecting row 10 scrolls by one and the window shows rows 1 to 10.
    EXPECT_EQ(tb.t.first, 1);
    EXPECT_EQ(tb.c.take_cues(), std::vector<uint32_t>(10, FQ_CUE_BROWSER));
    EXPECT_TRUE(fq_anim_running(&tb.t.bar.forward_tween));
    EXPECT_EQ(tb.act(FQ_ACTION_ACCEPT), 1);
    EXPECT_EQ(str(tb.c.events()), "{1,60,10,10}");
    EXPECT_EQ(tb.c.take_cues(), std::vector<uint32_t>{FQ_CUE_SELECT});
    for (int i = 0; i < 3; i++) tb.act(FQ_ACTION_DOWN);
    EXPECT_EQ(tb.act(FQ_ACTION_DOWN), 0) << "at the bottom";
    // Row 13 is the last of 14, so the window ends there: 13 - 10 + 1 = 4. The refused step does
    // not scroll any further.
    EXPECT_EQ(tb.t.first, 4);
    EXPECT_EQ(tb.act(FQ_ACTION_LEFT), 0);
}

TEST(TableWidget, PointerRowsWheelAndBar) {
    Table tb(14);
    // Row i is centred at 26 * i - 92 and reaches 13 to either side. The edge at -79 touches rows
    // 0 and 1 and counts as row 0. Across, the band includes -285 but not 256. A press both
    // selects and chooses, a wheel value of -3 moves one row, and y = 160 lies past the tenth row,
    // which ends at 155, though the table has more rows.
    struct Step {
        const char* what;
        fq_pointer_event ev;
        int handled, selected;
        std::string events;
    } steps[] = {
        {"move over row 2", ptr(FQ_PTR_MOVE, 0, 26 * 2 - 92 + 12), 1, 2, ""},
        {"move past the row band", ptr(FQ_PTR_MOVE, 256, -92), 0, 2, ""},
        {"move at the band's edge", ptr(FQ_PTR_MOVE, -285, -92 + 13), 1, 0, ""},
        {"press on row 4", ptr(FQ_PTR_DOWN, 0, 26 * 4 - 92), 1, 4, "{1,60,4,4}"},
        {"wheel down", ptr(FQ_PTR_WHEEL, 0, 0, 1, -3), 1, 5, ""},
        {"wheel up", ptr(FQ_PTR_WHEEL, 0, 0, 1, 1), 1, 4, ""},
        {"press below the rows", ptr(FQ_PTR_DOWN, 0, 160), 0, 4, ""},
        {"bar forward arrow", ptr(FQ_PTR_DOWN, 273, 142 + 18), 1, 5, ""},
        {"secondary press", ptr(FQ_PTR_DOWN, 0, -92, 2), 0, 5, ""},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(tb.point(s.ev), s.handled) << s.what;
        EXPECT_EQ(tb.t.selected, s.selected) << s.what;
        EXPECT_EQ(str(tb.c.events()), s.events) << s.what;
    }
}

TEST(TableWidget, StripesAndTheLitRow) {
    Table tb(6);
    fq_skin skin{};
    for (int i = 0; i < FQ_SKIN_ROLES; i++) skin.slots[i] = 100 + i;
    fq_kit_set_skin(&skin);
    tb.t.base.focused = 1;
    // Moves the selection to row 1, an unstriped row, so the stripe count and the lit count do not
    // affect each other.
    tb.act(FQ_ACTION_DOWN);
    fq_canvas cv;
    fq_cv_init(&cv);
    tb.t.base.ops->draw(&tb.t.base, &tb.c.ctx, &cv);
    fq_kit_set_skin(nullptr);
    int stripes = 0, lit = 0, tri = 0;
    for (int i = 0; i < cv.count; i++) {
        // The comparisons add 0 or 1 per vertex. A stripe is white at alpha 0x0E, and the lit row
        // is black at alpha 0xE6.
        stripes += cv.vertices[i].color == 0x0EFFFFFFu;
        lit += cv.vertices[i].color == 0xE6000000u;
        // Checking the mode as well leaves out white vertices that are not flat fills, such as
        // textured ones.
        tri += cv.vertices[i].color == 0xFFFFFFFFu && cv.vertices[i].mode == (float)FQ_MODE_FLAT;
    }
    // Rows 0, 2 and 4 striped, row 1 lit: a rounded fill is seven quads.
    EXPECT_EQ(stripes, 3 * 7 * 6);
    EXPECT_EQ(lit, 7 * 6);
    // Three vertices make a single triangle, so exactly one plain white one is drawn in the whole
    // table.
    EXPECT_EQ(tri, 3);
    fq_cv_free(&cv);
}

}  // namespace
