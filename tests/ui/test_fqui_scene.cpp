// Scenes of in-memory packages: instantiation and the hierarchy, layout
// (transforms, colours, visibility, order), message programs with every
// response code, the depth limit and the per-call budget, focus, the
// application queue, application writes over private script copies,
// resource binding, drawing by type, input, pick and the queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fx_fqui.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_ffont.h"
#include "ui/fqui_scene.h"
#include "ui/fqui_strtab.h"
#include "ui/fqui_text.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_util.h"

namespace {

// Owns a package parsed from bytes built in memory. The byte buffer dies with the constructor, so
// the package must hold whatever it needs by itself. A failed parse is reported with the parser's
// own message through a non-fatal check, and the constructor still runs to its end.
struct parsed {
    fq_package p{};
    explicit parsed(const fx_vrn_package& x) {
        fx_bytes b = fx_vrn_root(x);
        char err[160] = "";
        EXPECT_EQ(fq_vrn_parse(b.data(), b.size(), &p, err, sizeof err), 1) << err;
    }
    ~parsed() { fq_vrn_free(&p); }
};

// A scene together with the package it runs on. Member order matters: pk is built before s and
// destroyed after it, because nodes go on sharing data such as track keys with the package until
// fq_scene_free has run.
struct live_scene {
    parsed pk;
    fq_scene s{};
    explicit live_scene(const fx_vrn_package& x, const fq_strtab* t = nullptr) : pk(x) {
        EXPECT_EQ(fq_scene_init(&s, &pk.p, t), 1);
    }
    ~live_scene() { fq_scene_free(&s); }
    fq_node& node(int i) { return s.nodes[i]; }
    // Polls until the queue is empty, oldest message first. Tests call it between steps so that
    // the next comparison sees just what was queued since.
    std::vector<uint32_t> drain() {
        std::vector<uint32_t> out;
        uint32_t m;
        while (fq_scene_poll_app(&s, &m)) out.push_back(m);
        return out;
    }
};

// The parent is given as a guid, not as a position in the object list, and -1 makes a root. The
// name hash is guid * 7, so a lookup by name cannot pass by mistaking one for the other.
fx_vrn_object obj(uint32_t type, uint32_t guid, int64_t parent = -1) {
    fx_vrn_object o;
    o.type = type;
    o.guid = guid;
    o.name_hash = guid * 7;
    o.parent = parent;
    return o;
}

// Objects choose a resource by its position in the list below, counted from 0: 0 is the untextured
// entry, 1 a texture, 2 a font and 3 an entry of type 0. The responses in own belong to the
// package's handler rather than to a node.
fx_vrn_package pkg(const std::vector<fx_vrn_object>& objects, const std::vector<fx_vrn_response>& own = {}) {
    fx_vrn_package p;
    p.name = "T.vrn";
    p.file = "T.fng";
    p.resources = {{1, "(Untextured)", 1}, {2, "tex.tga", 1}, {3, "absent.fnt", 2}, {4, "", 0}};
    p.objects = objects;
    p.responses = own;
    return p;
}

// Takes the value before the target, while fq_scene_post and script events name the target right
// after the message. Script codes read a script id from value and FQ_RESP_FOCUS reads a guid from
// it.
fx_vrn_command cmd(uint32_t code, uint32_t value = 0, uint32_t target = 0) { return {code, value, target, ""}; }

// A colour script of length ms: alpha from a to b.
fx_vrn_script fade(uint32_t id, uint32_t ms, float a, float b, uint32_t flags = 0) {
    fx_vrn_script s;
    s.id = id;
    s.length = ms;
    s.flags = flags;
    fx_vrn_track t;
    t.type = 6;
    // One key at each end, with alpha as the fourth component. A fade from 0 to 255 over 100 ms
    // stands at 127.5 after 50 ms, which the layout shows as 128.
    t.keys = {{0, {255, 255, 255, a}}, {(int32_t)ms, {255, 255, 255, b}}};
    s.tracks.push_back(t);
    return s;
}

const uint32_t M = 0x1234, M2 = 0x5678;

// --- instantiation --------------------------------------------------------------

TEST(Scene, EmptyPackageInstantiatesAndDrawsNothing) {
    live_scene ls(pkg({}));
    EXPECT_EQ(ls.s.count, 0);
    // A count of 0 still comes with an allocated node array, so a null array is no sign of an
    // empty scene.
    EXPECT_NE(ls.s.nodes, nullptr);
    EXPECT_EQ(ls.s.focus, -1);
    EXPECT_EQ(fq_scene_find_name(&ls.s, 0), -1);
    EXPECT_EQ(fq_scene_find_guid(&ls.s, 0), -1);
    fq_canvas cv;
    fq_cv_init(&cv);
    fq_scene_update(&ls.s, 16);
    fq_scene_draw(&ls.s, nullptr, &cv);
    EXPECT_EQ(cv.count, 0);
    fq_cv_free(&cv);
}

TEST(Scene, ParentsAreEarlierGroupsAndNamesFindOne) {
    // Arguments are type, guid and parent guid. child names the group g, of_image names guid 2,
    // which is an image, and early names guid 6, which stands later in the list. Accepting only
    // earlier groups keeps parents ahead of their children in the node array and rules out loops.
    fx_vrn_object g = obj(5, 1), img = obj(1, 2), child = obj(1, 3, 1), of_image = obj(1, 4, 2), early = obj(1, 5, 6),
                  late = obj(5, 6);
    img.name_hash = child.name_hash = 99;
    live_scene ls(pkg({g, img, child, of_image, early, late}));
    EXPECT_EQ(ls.node(2).parent, 0);
    EXPECT_EQ(ls.node(3).parent, -1);  // parent is no group
    EXPECT_EQ(ls.node(4).parent, -1);  // parent comes later
    // Two nodes share the hash 99. An ambiguous name gives -2, which callers can tell from the -1
    // for a name that is not there; both are negative, so neither works as an index.
    EXPECT_EQ(fq_scene_find_name(&ls.s, 99), -2);
    EXPECT_EQ(fq_scene_find_name(&ls.s, 4 * 7), 3);
    EXPECT_EQ(fq_scene_find_guid(&ls.s, 6), 5);
    EXPECT_FLOAT_EQ(ls.node(0).alpha_mul, 1.0f);
}

TEST(Scene, InitStartsTheInitScriptAndFocusesTheFirstFocusable) {
    fx_vrn_object a = obj(1, 1), b = obj(1, 2), c = obj(1, 3);
    a.scripts.push_back(fade(FQ_SCRIPT_INIT, 100, 0, 255));
    a.scripts.back().events.push_back({M, FQ_TARGET_APP, 0});
    b.flags = FQ_OBJF_FOCUSABLE | FQ_OBJF_HIDDEN | FQ_OBJF_NO_NAV;  // visibility does not matter here
    c.flags = FQ_OBJF_FOCUSABLE;
    b.responses.push_back({FQ_MSG_FOCUS_GAINED, {cmd(FQ_RESP_APP, M2)}});
    live_scene ls(pkg({a, b, c}));
    // Node 0 lacks the focusable flag, so node 1 is the first candidate.
    EXPECT_EQ(ls.s.focus, 1);
    EXPECT_EQ(fq_scene_script_id(&ls.s, 0), FQ_SCRIPT_INIT);
    EXPECT_EQ(fq_scene_script_id(&ls.s, 1), 0u);
    // Index 7 does not exist. The query answers 0 for it, just as it does for a node with no
    // script running.
    EXPECT_EQ(fq_scene_script_id(&ls.s, 7), 0u);
    // The order is part of the check: the init script's event at time 0 is queued first, then the
    // response to gaining focus. Initial focus is therefore given after the init scripts have
    // started.
    EXPECT_EQ(ls.drain(), (std::vector<uint32_t>{M, M2}));
    EXPECT_EQ(ls.node(0).world_color[3], 0);  // applied at time 0, laid out again
    fq_scene_update(&ls.s, 50);
    EXPECT_EQ(ls.node(0).world_color[3], 128);
    // An unknown script id and an invalid node index are both refused with 0, and the fade already
    // running stays as it is.
    EXPECT_EQ(fq_scene_start_script(&ls.s, 0, 0xBAD), 0);
    EXPECT_EQ(fq_scene_start_script(&ls.s, -1, FQ_SCRIPT_INIT), 0);
    EXPECT_EQ(fq_scene_start_script(&ls.s, 0, FQ_SCRIPT_INIT), 1);
    EXPECT_EQ(ls.node(0).world_color[3], 128);  // start applies, layout waits for the update
    fq_scene_relayout(&ls.s);
    EXPECT_EQ(ls.node(0).world_color[3], 0);
}

// --- layout ---------------------------------------------------------------------

TEST(SceneLayout, GroupSizeScalesChildrenNotItsPivotAndRotationTurnsAboutThePivot) {
    fx_vrn_object g = obj(5, 1), child = obj(1, 2, 1), rot = obj(1, 3), zero = obj(1, 4);
    g.position[0] = 100, g.position[1] = 50;
    g.size[0] = 2, g.size[1] = 3;
    g.pivot[0] = 10;  // no rotation: the pivot adds nothing, scaled or not
    child.position[0] = 5, child.position[1] = 4;
    child.size[0] = 40;
    const float s = std::sqrt(0.5f);
    rot.rotation[2] = s, rot.rotation[3] = s;  // 90 degrees about z
    // The quarter turn takes the pivot (10, 0) to (0, 10). Adding the pivot and subtracting its
    // turned copy gives tx = 1 + 10 - 0 = 11 and ty = 0 + 0 - 10 = -10.
    rot.pivot[0] = 10;
    rot.position[0] = 1;
    rot.position[2] = 7;
    zero.rotation[3] = 0;
    zero.size[0] = 9;
    live_scene ls(pkg({g, child, rot, zero}));
    const fq_node& c = ls.node(1);
    EXPECT_FLOAT_EQ(c.a, 2);
    EXPECT_FLOAT_EQ(c.d, 3);
    EXPECT_FLOAT_EQ(c.tx, 100 + 2 * 5);
    EXPECT_FLOAT_EQ(c.ty, 50 + 3 * 4);
    const fq_node& g0 = ls.node(0);
    // If the group's scale reached its pivot, this would read 100 + 10 - 2 * 10 = 90.
    EXPECT_FLOAT_EQ(g0.tx, 100);
    const fq_node& r = ls.node(2);
    EXPECT_NEAR(r.a, 0, 1e-6);
    EXPECT_NEAR(r.b, 1, 1e-6);
    EXPECT_NEAR(r.c, -1, 1e-6);
    EXPECT_NEAR(r.tx, 1 + 10, 1e-5);  // position + pivot - R pivot
    EXPECT_NEAR(r.ty, -10, 1e-5);
    EXPECT_FLOAT_EQ(r.depth, 7);
    const fq_node& z = ls.node(3);  // a zero quaternion is no rotation; an image's size is not its scale
    EXPECT_FLOAT_EQ(z.a, 1);
    EXPECT_FLOAT_EQ(z.d, 1);
    EXPECT_FLOAT_EQ(z.c, 0);
}

TEST(SceneLayout, ColoursMultiplyDownTheTreeWithTheAlphaMultiplier) {
    fx_vrn_object g = obj(5, 1), child = obj(1, 2, 1);
    int32_t gb[4] = {255, 128, 255, 255}, cb[4] = {128, 255, 255, 128};  // blue, green, red, alpha
    memcpy(g.bgra, gb, sizeof gb);
    memcpy(child.bgra, cb, sizeof cb);
    live_scene ls(pkg({g, child}));
    const uint8_t* w = ls.node(1).world_color;
    // Packed with red in the low byte and alpha in the high one, so the blue-first arrays above
    // appear reversed: the group is alpha FF, blue FF, green 80, red FF and the child is alpha 80,
    // blue 80, green FF, red FF.
    uint32_t want = fq_color_mul(0xFFFF80FFu, 0x8080FFFFu);
    EXPECT_EQ(w[0] | w[1] << 8 | w[2] << 16 | (uint32_t)w[3] << 24, want);
    // The child's alpha of 128 is halved to 64, the 0x40 expected below, and then multiplied by
    // the group's 255.
    ls.node(1).alpha_mul = 0.5f;
    fq_scene_relayout(&ls.s);
    EXPECT_EQ(ls.node(1).world_color[3], fq_color_mul(0xFF000000u, 0x40000000u) >> 24);
}

TEST(SceneLayout, VisibilityFollowsFlagsLiveOptionalStripHiddenAndParent) {
    // One node under a visible group, with the switches that act on it. As the rows show,
    // FQ_OBJF_LIVE_HIDDEN hides a node when live is 0, not when it is 1. FQ_OBJF_OPTIONAL hides it
    // only while live is 1 and show_optional is 0. The strip flag matters for strings (type 2) and
    // leaves an image alone.
    struct row {
        uint32_t type, flags;
        int live, optional, strip, hidden, parent_hidden;
        int visible;
    } rows[] = {
        {1, 0, 1, 0, 0, 0, 0, 1},
        {1, FQ_OBJF_HIDDEN, 1, 0, 0, 0, 0, 0},
        {1, FQ_OBJF_LIVE_HIDDEN, 1, 0, 0, 0, 0, 1},
        {1, FQ_OBJF_LIVE_HIDDEN, 0, 0, 0, 0, 0, 0},
        {1, FQ_OBJF_OPTIONAL, 1, 0, 0, 0, 0, 0},
        {1, FQ_OBJF_OPTIONAL, 1, 1, 0, 0, 0, 1},
        {1, FQ_OBJF_OPTIONAL, 0, 0, 0, 0, 0, 1},
        {2, FQ_OBJF_BOTTOM_STRIP, 1, 0, 1, 0, 0, 0},
        {1, FQ_OBJF_BOTTOM_STRIP, 1, 0, 1, 0, 0, 1},
        {2, FQ_OBJF_BOTTOM_STRIP, 1, 0, 0, 0, 0, 1},
        {1, 0, 1, 0, 0, 1, 0, 0},
        {1, 0, 1, 0, 0, 0, 1, 0},
    };
    for (const row& r : rows) {
        fx_vrn_object g = obj(5, 1), o = obj(r.type, 2, 1);
        o.flags = r.flags;
        live_scene ls(pkg({g, o}));
        // Init has already laid the scene out with its own settings, so these writes need the
        // relayout below before visible reflects them.
        ls.s.live = r.live;
        ls.s.show_optional = r.optional;
        ls.s.hide_bottom_strip = r.strip;
        // hidden is a run-time switch on the node, separate from the FQ_OBJF_HIDDEN flag in the
        // package. Set on a parent, it takes the child out of view as well.
        ls.node(1).hidden = r.hidden;
        ls.node(0).hidden = r.parent_hidden;
        fq_scene_relayout(&ls.s);
        EXPECT_EQ(ls.node(1).visible, r.visible) << "flags " << r.flags << " live " << r.live << " strip " << r.strip;
    }
}

TEST(SceneLayout, BottomStripHidesStringsInTheStripOnly) {
    // None of these objects carries FQ_OBJF_BOTTOM_STRIP, so type and position alone decide. A
    // string at (0, 200) is in the strip, one at (320, 200) is not, and y 188 lies exactly on the
    // border.
    fx_vrn_object centre = obj(2, 1), side = obj(2, 2), image = obj(1, 3), edge = obj(2, 4);
    centre.position[1] = side.position[1] = image.position[1] = 200;
    side.position[0] = 320;
    edge.position[1] = 188;
    live_scene ls(pkg({centre, side, image, edge}));
    EXPECT_EQ(ls.node(0).visible, 1);
    ls.s.hide_bottom_strip = 1;
    fq_scene_relayout(&ls.s);
    EXPECT_EQ(ls.node(0).visible, 0);
    EXPECT_EQ(ls.node(1).visible, 1);
    EXPECT_EQ(ls.node(2).visible, 1);
    EXPECT_EQ(ls.node(3).visible, 1);  // strictly inside
}

TEST(SceneLayout, DrawOrderIsFarFirstAndStable) {
    fx_vrn_object a = obj(1, 1), b = obj(1, 2), c = obj(1, 3), d = obj(1, 4);
    // A greater z is farther away and is drawn earlier, so the depths 1, 5, 1, -2 give the order
    // 1, 0, 2, 3. Nodes 0 and 2 tie at depth 1 and keep their package order, which decides who
    // covers whom when they overlap.
    a.position[2] = 1, b.position[2] = 5, c.position[2] = 1, d.position[2] = -2;
    live_scene ls(pkg({a, b, c, d}));
    EXPECT_EQ(std::vector<int>(ls.s.draw_order, ls.s.draw_order + 4), (std::vector<int>{1, 0, 2, 3}));
}

// --- messages --------------------------------------------------------------------

TEST(SceneMessages, PostingReachesTheQueueEveryNodeOrOneGuid) {
    fx_vrn_object a = obj(1, 1), b = obj(1, 2), c = obj(1, 2);
    a.responses.push_back({M, {cmd(FQ_RESP_APP, 10)}});
    b.responses.push_back({M, {cmd(FQ_RESP_APP, 20)}});
    c.responses.push_back({M, {cmd(FQ_RESP_APP, 30)}});
    live_scene ls(pkg({a, b, c}));
    // No node has focus here. Target 0 gives the same result as FQ_TARGET_ALL: the nodes answer in
    // package order.
    fq_scene_post(&ls.s, M, 0);
    EXPECT_EQ(ls.drain(), (std::vector<uint32_t>{10, 20, 30}));
    fq_scene_post(&ls.s, M, FQ_TARGET_ALL);
    EXPECT_EQ(ls.drain(), (std::vector<uint32_t>{10, 20, 30}));
    fq_scene_post(&ls.s, M, 2);  // the first node with the guid
    // No node has guid 77, so the message disappears without an error or a queue entry.
    fq_scene_post(&ls.s, M, 77);
    fq_scene_post(&ls.s, M2, FQ_TARGET_APP);
    EXPECT_EQ(ls.drain(), (std::vector<uint32_t>{20, M2}));
    for (uint32_t i = 0; i < 40; i++) fq_scene_post(&ls.s, i, FQ_TARGET_APP);
    // The messages lost are the newest: of the ids 0 to 39, 0 to 30 are kept and 31 to 39 never
    // enter.
    std::vector<uint32_t> q = ls.drain();
    ASSERT_EQ(q.size(), 31u);  // full: the rest is dropped
    EXPECT_EQ(q.back(), 30u);
    uint32_t m = 5;
    EXPECT_EQ(fq_scene_poll_app(&ls.s, &m), 0);
}

TEST(SceneMessages, ResponseCodesStartSendQueueAndFocus) {
    fx_vrn_object a = obj(1, 1), b = obj(1, 2), c = obj(1, 3);
    a.flags = b.flags = c.flags = FQ_OBJF_FOCUSABLE;
    a.scripts.push_back(fade(0x51, 100, 10, 20));
    // The last command has a code that none of the responses use. It must pass without effect and
    // without stopping the program.
    a.responses.push_back({M, {cmd(FQ_RESP_START, 0x51), cmd(FQ_RESP_SEND, M2, 2), cmd(FQ_RESP_SEND, 0x99, 0),
                               cmd(FQ_RESP_SAVE_FOCUS), cmd(FQ_RESP_FOCUS, 3), cmd(0x777, 1, 1)}});
    b.responses.push_back({M2, {cmd(FQ_RESP_APP, 2)}});
    c.responses.push_back({0x99, {cmd(FQ_RESP_APP, 3)}});  // the focused node gets input messages
    c.responses.push_back({0x98, {cmd(FQ_RESP_RESTORE_FOCUS, 2)}});
    live_scene ls(pkg({a, b, c}));
    // fq_scene_set_focus and saved_focus work with node indices, while the focus commands name
    // guids. Index 2 is guid 3, so the program saves 2, and its focus command for guid 3 lands on
    // the node that already has the focus.
    fq_scene_set_focus(&ls.s, 2);
    fq_scene_post(&ls.s, M, 1);
    EXPECT_EQ(fq_scene_script_id(&ls.s, 0), 0x51u);
    EXPECT_EQ(ls.drain(), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(ls.s.saved_focus, 2);
    EXPECT_EQ(ls.s.focus, 2);
    fq_scene_set_focus(&ls.s, 0);
    fq_scene_post(&ls.s, 0x98, 3);  // saved focus set: back to it
    EXPECT_EQ(ls.s.focus, 2);
    // -1 means nothing is saved. The restore command then falls back to its own value, guid 2,
    // which is index 1.
    ls.s.saved_focus = -1;
    fq_scene_post(&ls.s, 0x98, 3);  // none saved: by guid
    EXPECT_EQ(ls.s.focus, 1);
}

// Nested ifs as a plain stack of saved flags would run them.
struct if_model {
    // Holds, for each open if, whether execution was on outside it. A vector puts no limit on the
    // depth, so the model can judge programs nested deeper than a fixed array would allow.
    std::vector<bool> stack;
    bool exec = true;
    void step(uint32_t code, bool cond) {
        if (code == FQ_RESP_IF || code == FQ_RESP_IF_NOT) {
            stack.push_back(exec);
            // Inside a branch that is off, the condition cannot turn execution on again. The off
            // state is still pushed, so that the matching end has its own entry to pop.
            exec = exec && (code == FQ_RESP_IF ? cond : !cond);
        } else if (code == FQ_RESP_ELSE) {
            // An else runs only if the level around it runs. Within a false outer if, back() is
            // false and both branches stay off. With no if open, the else is ignored.
            if (!stack.empty()) exec = !exec && stack.back();
        } else if (code == FQ_RESP_END) {
            if (!stack.empty()) exec = stack.back(), stack.pop_back();
        }
    }
};

TEST(SceneMessages, IfElseEndRunAsAStackAtAnyDepth) {
    // An if asks whether the named script is the one playing on the node. Each handler below
    // starts this script first, so the argument 0x51 makes a condition true and 1 makes it false.
    const uint32_t PLAYING = 0x51;
    struct prog {
        const char* name;
        // In the programs 0x300 is if, 0x301 is if not, 0x500 is else and 0x501 is end.
        std::vector<std::pair<uint32_t, uint32_t>> ops;  // code, argument (0x51 true)
    };
    std::vector<prog> progs = {
        {"if true", {{0x300, PLAYING}}},
        {"if false else", {{0x300, 1}, {0x500, 0}}},
        {"if not", {{0x301, PLAYING}, {0x500, 0}, {0x501, 0}}},
        {"nested false inside true", {{0x300, PLAYING}, {0x300, 1}, {0x500, 0}, {0x501, 0}, {0x500, 0}}},
        {"nested inside false", {{0x300, 1}, {0x300, PLAYING}, {0x500, 0}, {0x501, 0}, {0x500, 0}, {0x501, 0}}},
        {"end without if", {{0x501, 0}, {0x500, 0}}},
    };
    // 20 levels: the first false at level 3, then ends back out one by one.
    prog deep{"deep", {}};
    for (int i = 0; i < 20; i++) deep.ops.push_back({0x300, i == 3 ? 1u : PLAYING});
    for (int i = 0; i < 20; i++) deep.ops.push_back({i % 2 ? 0x501u : 0x500u, 0});
    // The loop above alternates ten elses with ten ends and so closes ten of the twenty levels. Of
    // these twenty ends, ten close the rest and the last ten find no open if, which must do
    // nothing.
    for (int i = 0; i < 20; i++) deep.ops.push_back({0x501, 0});
    progs.push_back(deep);
    // False from the outermost level: with only 16 saved flags the 16th end
    // would already turn execution back on.
    prog outer{"deep, outer false", {}};
    for (int i = 0; i < 18; i++) outer.ops.push_back({0x300, i == 0 ? 1u : PLAYING});
    // Execution returns only with the 18th end, which is op 35, so 1035 is the single message
    // expected.
    for (int i = 0; i < 18; i++) outer.ops.push_back({0x501, 0});
    progs.push_back(outer);

    for (const prog& p : progs) {
        // After every op, an app response tagged with its position shows
        // whether execution was on.
        fx_vrn_object a = obj(1, 1);
        a.scripts.push_back(fade(PLAYING, 1000, 0, 255));
        fx_vrn_response r{M, {cmd(FQ_RESP_START, PLAYING)}};
        if_model model;
        std::vector<uint32_t> want;
        for (size_t k = 0; k < p.ops.size(); k++) {
            r.commands.push_back(cmd(p.ops[k].first, p.ops[k].second));
            // The send is an ordinary command, so it is skipped whenever execution is off. The
            // number 1000 + k tells which op it followed.
            r.commands.push_back(cmd(FQ_RESP_SEND, 1000 + (uint32_t)k, FQ_TARGET_APP));
            model.step(p.ops[k].first, p.ops[k].second == PLAYING);
            if (model.exec) want.push_back(1000 + (uint32_t)k);
        }
        a.responses.push_back(r);
        live_scene ls(pkg({a}));
        fq_scene_post(&ls.s, M, 1);
        std::vector<uint32_t> got;
        uint32_t m;
        while (fq_scene_poll_app(&ls.s, &m)) got.push_back(m);
        // The queue keeps 31: compare what fits.
        if (want.size() > 31) want.resize(31);
        EXPECT_EQ(got, want) << p.name;
    }
}

TEST(SceneMessages, IfOnThePackageHandlerSeesNoScript) {
    // The package handler belongs to no node and has no script to compare. An if is false even for
    // id 0, so the else branch sends 2. The if not is true and sends 3, its missing end does no
    // harm, and the start command has no node to act on.
    fx_vrn_object a = obj(1, 1);
    live_scene ls(pkg({a}, {{M, {cmd(FQ_RESP_IF, 0), cmd(FQ_RESP_APP, 1), cmd(FQ_RESP_ELSE), cmd(FQ_RESP_APP, 2),
                                 cmd(FQ_RESP_END), cmd(FQ_RESP_IF_NOT, 5), cmd(FQ_RESP_APP, 3), cmd(FQ_RESP_START, 9)}}}));
    EXPECT_EQ(fq_scene_input_msg(&ls.s, M), 1);
    EXPECT_EQ(ls.drain(), (std::vector<uint32_t>{2, 3}));
}

TEST(SceneMessages, SelfSendingHandlerStopsAfterNineNestedDeliveries) {
    fx_vrn_object a = obj(1, 1);
    // The app response comes before the send, so each delivery that runs leaves one message behind
    // and the queue length counts the deliveries.
    a.responses.push_back({M, {cmd(FQ_RESP_APP, 1), cmd(FQ_RESP_SEND, M, 1)}});
    live_scene ls(pkg({a}));
    fq_scene_post(&ls.s, M, 1);
    EXPECT_EQ(ls.drain().size(), 9u);
    EXPECT_EQ(ls.s.dispatch_depth, 0);
}

TEST(SceneMessages, BroadcastFanOutEndsAtTheCallsBudget) {
    // Each delivery triggers three more broadcasts to all 24 nodes. The depth limit alone would
    // still allow an enormous number of deliveries, so a second limit has to count them across all
    // nested levels of one call.
    std::vector<fx_vrn_object> objs;
    for (uint32_t i = 1; i <= 24; i++) {
        fx_vrn_object o = obj(1, i);
        o.responses.push_back({M, {cmd(FQ_RESP_SEND, M, FQ_TARGET_ALL), cmd(FQ_RESP_SEND, M, FQ_TARGET_ALL),
                                   cmd(FQ_RESP_SEND, M, FQ_TARGET_ALL)}});
        o.responses.push_back({M2, {cmd(FQ_RESP_APP, i)}});
        objs.push_back(o);
    }
    live_scene ls(pkg(objs));
    fq_scene_post(&ls.s, M, FQ_TARGET_ALL);  // (24 x 3)^9 deliveries asked
    EXPECT_EQ(ls.s.deliveries, (uint32_t)FQ_SCENE_DELIVERY_BUDGET);
    EXPECT_EQ(ls.s.dispatch_depth, 0);
    EXPECT_EQ(ls.s.calls, 0);
    fq_scene_post(&ls.s, M2, 5);  // the next call has its own budget
    EXPECT_EQ(ls.drain(), (std::vector<uint32_t>{5}));
    // The counter restarts when a new outermost call begins. One message to one guid therefore
    // reads 1, even though the call before it used up its whole budget.
    EXPECT_EQ(ls.s.deliveries, 1u);
}

TEST(SceneMessages, InputMessagesGoToTheFocusThePackageAndAccept) {
    fx_vrn_object a = obj(1, 1), b = obj(1, 2);
    a.flags = FQ_OBJF_FOCUSABLE;
    a.responses.push_back({M, {cmd(FQ_RESP_APP, 1)}});
    a.responses.push_back({FQ_MSG_ACCEPTED, {cmd(FQ_RESP_APP, 9)}});
    b.responses.push_back({M2, {cmd(FQ_RESP_APP, 2)}});
    live_scene ls(pkg({a, b}, {{M, {cmd(FQ_RESP_APP, 3)}}}));
    // The focused node answers first and the package's handler second, hence 1 before 3. Both get
    // the message; the node's answer does not stop it.
    EXPECT_EQ(fq_scene_input_msg(&ls.s, M), 1);
    EXPECT_EQ(ls.drain(), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(fq_scene_input_msg(&ls.s, M2), 0);  // not the focused node's
    // Node 0 has no response to FQ_MSG_ACCEPT itself. The scene turns it into FQ_MSG_ACCEPTED for
    // the focused node, which sends 9. With no focus there is nobody to accept, and the call
    // returns 0.
    EXPECT_EQ(fq_scene_input_msg(&ls.s, FQ_MSG_ACCEPT), 1);
    EXPECT_EQ(ls.drain(), (std::vector<uint32_t>{9}));
    fq_scene_set_focus(&ls.s, -1);
    EXPECT_EQ(fq_scene_input_msg(&ls.s, FQ_MSG_ACCEPT), 0);
}

TEST(SceneMessages, FocusChangesSendLostThenGained) {
    fx_vrn_object a = obj(1, 1), b = obj(1, 2);
    a.flags = FQ_OBJF_FOCUSABLE;
    for (fx_vrn_object* o : {&a, &b}) {
        // Each node reports losing focus as guid * 10 and gaining it as guid * 10 + 1, so the
        // queue shows who was told what, and in which order.
        o->responses.push_back({FQ_MSG_FOCUS_LOST, {cmd(FQ_RESP_APP, o->guid * 10)}});
        o->responses.push_back({FQ_MSG_FOCUS_GAINED, {cmd(FQ_RESP_APP, o->guid * 10 + 1)}});
    }
    live_scene ls(pkg({a, b}));
    EXPECT_EQ(ls.drain(), (std::vector<uint32_t>{11}));
    fq_scene_set_focus(&ls.s, 0);  // already there: nothing
    fq_scene_set_focus(&ls.s, 2);  // out of range: nothing
    EXPECT_TRUE(ls.drain().empty());
    // Node 1 is not flagged focusable, yet a direct call may focus it; the flag matters when the
    // scene chooses by itself.
    fq_scene_set_focus(&ls.s, 1);
    fq_scene_refocus(&ls.s);
    fq_scene_set_focus(&ls.s, -1);
    fq_scene_refocus(&ls.s);
    // Node 0 loses focus (10) and node 1 gains it (21). The refocus repeats the gained message
    // (21), clearing the focus sends lost (20), and the last refocus has no node to tell.
    EXPECT_EQ(ls.drain(), (std::vector<uint32_t>{10, 21, 21, 20}));
}

TEST(SceneMessages, ScriptEventsPostDuringUpdates) {
    fx_vrn_object a = obj(1, 1), b = obj(1, 2);
    fx_vrn_script s = fade(FQ_SCRIPT_INIT, 100, 0, 255, 1);
    s.events = {{M, 2, 50}, {M2, FQ_TARGET_APP, 100}};
    a.scripts.push_back(s);
    b.responses.push_back({M, {cmd(FQ_RESP_APP, 7)}});
    live_scene ls(pkg({a, b}));
    // This step passes 50 and sends M to guid 2, which answers 7. The next one runs from 60
    // through the end at 100, where M2 goes out, and on to 60 in the second round, passing 50
    // again.
    fq_scene_update(&ls.s, 60);
    fq_scene_update(&ls.s, 100);  // loops: the events fire again
    EXPECT_EQ(ls.drain(), (std::vector<uint32_t>{7, M2, 7}));
}

// --- application writes ---------------------------------------------------------

TEST(SceneWrites, AlphaWriteKeepsTheFadeRelativeAndLeavesThePackageAlone) {
    fx_vrn_object a = obj(1, 1);
    fx_vrn_script s;
    s.id = FQ_SCRIPT_INIT;
    s.length = 100;
    fx_vrn_track t;
    t.type = 6;
    t.keys = {{0, {255, 255, 255, 0}}, {100, {255, 255, 255, -100}}};  // fades by 100
    s.tracks.push_back(t);
    a.scripts.push_back(s);
    live_scene ls(pkg({a}));
    // Points into the package itself, to show later that the write changed only the node's own
    // copy.
    const fq_track* shared = &ls.pk.p.objects[0].scripts[0].tracks[0];
    fq_scene_update(&ls.s, 50);
    // The written value becomes a base to which the keys are added. At 50 ms the track stands at
    // -50, so alpha is 200 - 50 = 150 at once, and 200 - 100 = 100 at the end.
    fq_scene_app_set_alpha(&ls.s, 0, 200);
    EXPECT_FLOAT_EQ(ls.node(0).props[3], 150);  // 200 - 50, re-applied at the player's time
    ASSERT_EQ(ls.node(0).private_count, 1);
    EXPECT_EQ(ls.node(0).private_scripts[0].tracks[0].keys, shared->keys);  // keys stay shared
    EXPECT_EQ(ls.node(0).private_scripts[0].tracks[0].has_base, 1);
    EXPECT_EQ(shared->has_base, 0);
    // The player must move over to the private copy. If it stayed on the package's script, the
    // next update would apply the keys without the base and undo the write.
    EXPECT_EQ(ls.node(0).player.current, &ls.node(0).private_scripts[0]);
    fq_scene_update(&ls.s, 50);
    EXPECT_FLOAT_EQ(ls.node(0).props[3], 100);
    EXPECT_EQ(ls.node(0).world_color[0], 255);  // untouched components keep the key's value

    float v[2] = {1, 2};
    fq_scene_app_write(&ls.s, 0, 39, 2, v);  // runs past the block
    // A negative offset, a node that does not exist and a count of 0 are ignored as well.
    fq_scene_app_write(&ls.s, 0, -1, 1, v);
    fq_scene_app_write(&ls.s, 1, 0, 1, v);
    fq_scene_app_write(&ls.s, 0, 5, 0, v);
    // A write that does not fit is dropped whole. Element 39 lies inside the block, yet it stays 0
    // instead of taking the first of the two values.
    EXPECT_FLOAT_EQ(ls.node(0).props[39], 0);
    fq_scene_app_set_size(&ls.s, 0, 30, 40);  // no track there: no further copy, just the write
    EXPECT_FLOAT_EQ(ls.node(0).props[14], 30);
    EXPECT_FLOAT_EQ(ls.node(0).props[15], 40);
}

TEST(SceneWrites, WorldPositionsAreTakenIntoTheParentsFrame) {
    fx_vrn_object g = obj(5, 1), c = obj(1, 2, 1), flat = obj(5, 3), under = obj(1, 4, 3);
    g.position[0] = 100, g.position[1] = 10;
    g.size[0] = 2, g.size[1] = 4;
    flat.size[0] = 0;  // no inverse: the point stays
    live_scene ls(pkg({g, c, flat, under}));
    // The group's offset is removed first and its scale divided out after: (120 - 100) / 2 = 10
    // and (30 - 10) / 4 = 5.
    fq_scene_app_set_world_pos(&ls.s, 1, 120, 30);
    EXPECT_FLOAT_EQ(ls.node(1).props[7], 10);
    EXPECT_FLOAT_EQ(ls.node(1).props[8], 5);
    fq_scene_set_world_pos(&ls.s, 3, 7, 8);
    EXPECT_FLOAT_EQ(ls.node(3).props[7], 7);
    // A root has no parent frame, so world and local position are the same. The child's local x of
    // 10 is not touched by the move, which is why it follows the group to 3 + 2 * 10 = 23.
    fq_scene_set_world_pos(&ls.s, 0, 3, 4);
    EXPECT_FLOAT_EQ(ls.node(0).props[7], 3);
    fq_scene_relayout(&ls.s);
    EXPECT_FLOAT_EQ(ls.node(1).tx, 3 + 2 * 10);
}

// --- resources and drawing -------------------------------------------------------

struct canvas {
    fq_canvas cv;
    canvas() { fq_cv_init(&cv); }
    // A failed ASSERT leaves the test function at once, and the destructor still frees the canvas
    // then.
    ~canvas() { fq_cv_free(&cv); }
};

TEST(SceneDraw, ImagesByBindingFlatTexturedOrMissing) {
    fx_vrn_object flat = obj(1, 1), none = obj(11, 2), tex = obj(1, 3), typeless = obj(1, 4);
    flat.resource = 0;
    none.resource = 1;
    tex.resource = 1;
    typeless.resource = 3;
    for (fx_vrn_object* o : {&flat, &none, &tex, &typeless}) o->size[0] = 20, o->size[1] = 10;
    int32_t red[4] = {0, 0, 255, 255};
    memcpy(flat.bgra, red, sizeof red);
    tex.position[0] = 100;
    tex.texrect[0] = 0.25f;
    live_scene ls(pkg({flat, none, tex, typeless}));
    fq_scene_set_assets(&ls.s, nullptr);
    EXPECT_EQ(ls.node(0).untextured, 1);
    EXPECT_EQ(ls.node(1).untextured, 0);
    EXPECT_EQ(ls.node(1).texture, 0);
    EXPECT_EQ(ls.node(3).untextured, 1);
    // Counts nodes, not resources: nodes 1 and 2 both name the same texture entry.
    EXPECT_EQ(fq_scene_missing_textures(&ls.s), 2);
    ls.node(2).texture_override = 5;
    canvas c;
    fq_scene_draw(&ls.s, nullptr, &c.cv);
    EXPECT_EQ(c.cv.visual_status, 1);  // node 1 has no art
    // Three quads of six vertices. Node 1 wants a texture it does not have, so it adds no vertices
    // and only raises visual_status.
    ASSERT_EQ(c.cv.count, 18);
    EXPECT_EQ(c.cv.vertices[0].mode, (float)FQ_MODE_FLAT);
    EXPECT_EQ(c.cv.vertices[0].color, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(c.cv.vertices[0].x, -10);
    EXPECT_FLOAT_EQ(c.cv.vertices[0].y, -5);
    // With node 1 adding nothing, the second quad belongs to node 2. Quads are centred on the
    // node, so a width of 20 at x = 100 starts at 90.
    const fq_vertex& t = c.cv.vertices[6];
    EXPECT_EQ(t.texture, 5);
    EXPECT_FLOAT_EQ(t.x, 90);
    EXPECT_FLOAT_EQ(t.u, 0.25f);
    EXPECT_EQ(c.cv.depth, 0);
}

TEST(SceneDraw, GradientsMovieAndMirroredImages) {
    fx_vrn_object grad = obj(9, 1), movie = obj(7, 2), mirror = obj(1, 3);
    grad.size[0] = 40, grad.size[1] = 20;
    int32_t half[4] = {255, 255, 255, 128};
    memcpy(grad.bgra, half, sizeof half);
    // The attribute block again with the corner colours (blue, green, red,
    // alpha): red, green, blue, black.
    fx_bytes sa;
    for (int32_t w : {255, 255, 255, 128}) fx_put_i32(&sa, w);
    // The values follow the order of a node's props: the colour first, then the position from 7
    // and the size from 14. The size 40 x 20 repeats what was set on grad above.
    for (float f : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 40.f, 20.f, 1.f, 0.f, 0.f, 1.f, 1.f}) fx_put_f32(&sa, f);
    for (int32_t w : {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 0, 0, 255}) fx_put_i32(&sa, w);
    fx_vrn_tag(&grad.extra_tags, "SA", sa);
    movie.size[0] = 0.5f;
    mirror.resource = 1;
    mirror.size[0] = -20, mirror.size[1] = 10;
    live_scene ls(pkg({grad, movie, mirror}));
    // No assets are bound in this test, so a texture number is set by hand to let the image draw.
    ls.node(2).texture = 3;
    canvas c;
    fq_scene_draw(&ls.s, nullptr, &c.cv);
    ASSERT_EQ(c.cv.count, 12);  // the movie draws nothing
    // The corner colours are multiplied by the node's colour, white at alpha 128, so each keeps
    // its hue and gets the alpha 0x80. The fourth corner is found at vertex 5, since the quad is
    // two triangles that share two corners.
    uint32_t want[4] = {0x800000FFu, 0x8000FF00u, 0x80FF0000u, 0x80000000u};
    EXPECT_EQ(c.cv.vertices[0].color, want[0]);
    EXPECT_EQ(c.cv.vertices[1].color, want[1]);
    EXPECT_EQ(c.cv.vertices[2].color, want[2]);
    EXPECT_EQ(c.cv.vertices[5].color, want[3]);
    const fq_vertex* m = &c.cv.vertices[6];
    EXPECT_FLOAT_EQ(m[0].x, 10);  // x0 = -w/2 with w < 0: the picture is mirrored
    EXPECT_FLOAT_EQ(m[1].x, -10);
    EXPECT_FLOAT_EQ(m[0].u, 0);
}

TEST(SceneDraw, StringsTakeOverrideKeyOrTextAndTheirFace) {
    static const fq_glyph glyphs[] = {{'A', 4, 6, 0, 0, 0, 0, 0, 0, 5}, {'B', 4, 6, 4, 0, 0, 0, 0, 0, 5}};
    fq_face face{};
    strcpy(face.name, "f");
    face.line_height = 10;
    face.tex_width = face.tex_height = 16;
    face.glyphs = (fq_glyph*)glyphs;
    face.glyph_count = 2;
    face.texture = 4;
    fq_strtab tab;
    fq_strtab_init(&tab);
    fq_strtab_add(&tab, "KEY", "BB");
    fx_vrn_object keyed = obj(2, 1), plain = obj(2, 2), absent = obj(2, 3);
    keyed.text = "A";
    keyed.string_key = fq_hash_upper("KEY");
    plain.text = "A";
    // This key is not in the table, so the node falls back to its own text.
    plain.string_key = fq_hash_upper("NOPE");
    absent.resource = 2;  // a font request naming no face
    absent.text = "A";
    live_scene ls(pkg({keyed, plain, absent}), &tab);
    const fq_face* before = fq_text_face();
    ls.node(0).face = ls.node(1).face = &face;
    canvas c;
    fq_scene_draw(&ls.s, nullptr, &c.cv);
    EXPECT_EQ(c.cv.count, 18);  // BB and A
    EXPECT_EQ(c.cv.visual_status, 1);  // the third has no face
    // The current text face is state outside the scene. Drawing strings switches it and has to put
    // it back for whoever draws next.
    EXPECT_EQ(fq_text_face(), before);
    // The override wins over the key: three glyphs here and one in the plain node make 4 * 6 = 24
    // vertices.
    ls.node(0).text_override = "AAA";
    ls.node(2).hidden = 1;
    fq_scene_relayout(&ls.s);
    // Clearing drops both the vertices and the status of the first draw. With the faceless node
    // hidden, nothing raises the status again.
    fq_cv_clear(&c.cv);
    fq_scene_draw(&ls.s, nullptr, &c.cv);
    EXPECT_EQ(c.cv.count, 24);
    EXPECT_EQ(c.cv.visual_status, 0);
    EXPECT_EQ(c.cv.vertices[0].texture, 4);
    fq_strtab_free(&tab);
}

TEST(SceneDraw, NodesDrawUnderTheirTransformAndLeaveTheStackAsFound) {
    fx_vrn_object a = obj(1, 1), clear = obj(1, 2);
    a.resource = clear.resource = 0;
    a.position[0] = 50;
    a.size[0] = 10, a.size[1] = 10;
    int32_t transparent[4] = {255, 255, 255, 0};
    memcpy(clear.bgra, transparent, sizeof transparent);
    live_scene ls(pkg({a, clear}));
    fq_scene_set_assets(&ls.s, nullptr);
    canvas c;
    // Takes the canvas to its last stack level, so the draw cannot count on room for another push
    // and must still restore what it found.
    for (int i = 0; i < FQ_CV_LEVELS - 1; i++) fq_cv_push(&c.cv);
    fq_cv_translate(&c.cv, 1000, 0);
    fq_cv_mul_alpha(&c.cv, 0.5f);
    fq_xform top = c.cv.stack[c.cv.depth];
    fq_scene_draw(&ls.s, nullptr, &c.cv);
    ASSERT_EQ(c.cv.count, 6);  // the transparent node draws nothing
    EXPECT_FLOAT_EQ(c.cv.vertices[0].x, 45);  // the node's transform replaces the caller's
    EXPECT_EQ(c.cv.vertices[0].color >> 24, 128u);  // the alpha stays
    EXPECT_EQ(c.cv.depth, FQ_CV_LEVELS - 1);
    EXPECT_EQ(memcmp(&c.cv.stack[c.cv.depth], &top, sizeof top), 0);
}

// --- input ------------------------------------------------------------------------

TEST(SceneInput, PickDirectionsAndPointer) {
    // Three buttons in a row and one below the middle; the last is not
    // reachable by directions.
    fx_vrn_object l = obj(1, 1), m = obj(1, 2), r = obj(1, 3), below = obj(1, 4), text = obj(2, 5);
    l.position[0] = -100, r.position[0] = 100, below.position[1] = 100;
    for (fx_vrn_object* o : {&l, &m, &r, &below}) {
        o->flags = FQ_OBJF_FOCUSABLE;
        o->size[0] = 40, o->size[1] = 20;
    }
    below.flags |= FQ_OBJF_NO_NAV;
    text.flags = FQ_OBJF_FOCUSABLE;
    text.position[1] = -100;
    text.size[0] = 0.5f;  // picked as 20 x 26
    m.responses.push_back({FQ_MSG_ACCEPTED, {cmd(FQ_RESP_APP, 1)}});
    m.responses.push_back({FQ_MSG_ALT_CLICK, {cmd(FQ_RESP_APP, 2)}});
    live_scene ls(pkg({l, m, r, below, text}));
    // m covers x from -20 to 20 and y from -10 to 10.
    EXPECT_EQ(fq_scene_pick(&ls.s, -20, -10), 1);  // left and top edges count
    EXPECT_EQ(fq_scene_pick(&ls.s, 20, 0), -1);    // the right edge does not
    // The string's box is centred on (0, -100), so it runs from -10 to 10 across and from -113 to
    // -87 down, and the point is just inside.
    EXPECT_EQ(fq_scene_pick(&ls.s, 9, -112), 4);
    EXPECT_EQ(fq_scene_pick(&ls.s, 0, 50), -1);

    EXPECT_EQ(ls.s.focus, 0);
    EXPECT_EQ(fq_scene_input(&ls.s, FQ_ACTION_RIGHT), 1);
    EXPECT_EQ(ls.s.focus, 1);
    EXPECT_EQ(fq_scene_input(&ls.s, FQ_ACTION_DOWN), 0);  // only the unreachable one below
    EXPECT_EQ(fq_scene_input(&ls.s, FQ_ACTION_UP), 1);
    EXPECT_EQ(ls.s.focus, 4);
    EXPECT_EQ(fq_scene_input(&ls.s, FQ_ACTION_BACK), 0);

    fq_pointer_event e{FQ_PTR_MOVE, 100, 0, 0, 0};
    EXPECT_EQ(fq_scene_pointer(&ls.s, &e), 1);
    EXPECT_EQ(ls.s.focus, 2);
    // Button 1 moves the focus to the node under the pointer and accepts it in one step, which
    // sends 1. Button 2 below sends the alternative click, answered with 2.
    e = {FQ_PTR_DOWN, 0, 0, 1, 0};
    EXPECT_EQ(fq_scene_pointer(&ls.s, &e), 1);
    EXPECT_EQ(ls.s.focus, 1);
    e = {FQ_PTR_DOWN, 0, 0, 2, 0};
    fq_scene_pointer(&ls.s, &e);
    EXPECT_EQ(ls.drain(), (std::vector<uint32_t>{1, 2}));
    e = {FQ_PTR_WHEEL, 0, 0, 0, 3};
    EXPECT_EQ(fq_scene_pointer(&ls.s, &e), 1);
    EXPECT_EQ(ls.s.focus, 4);  // up
    // The node below starts at y = 90, so this point hits nothing and the event is not taken.
    e = {FQ_PTR_MOVE, 0, 60, 0, 0};
    EXPECT_EQ(fq_scene_pointer(&ls.s, &e), 0);
}

TEST(SceneInput, BottomStripQuery) {
    // At y 200 an image of width 100 counts as a bottom strip and one of width 99 does not. A
    // single object that qualifies is enough, whatever else is in the scene.
    fx_vrn_object bar = obj(1, 1), small = obj(1, 2);
    bar.position[1] = 200;
    bar.size[0] = 100;
    small.position[1] = 200;
    small.size[0] = 99;
    live_scene ls(pkg({small}));
    EXPECT_EQ(fq_scene_has_bottom_strip(&ls.s), 0);
    live_scene with(pkg({small, bar}));
    EXPECT_EQ(fq_scene_has_bottom_strip(&with.s), 1);
}

}  // namespace
