// The package HUD's frames on the recording backend: which objects a frame
// draws and in what order, their vertices, tints and dial clips, the feature
// sets, the texts glyph by glyph, and the minimap's route, markers and
// picking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fx_registry.h"
#include "hud_draw_scene.h"
#include "rhi/rhi_record.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

using namespace hud_scene;

// Owns one hud_state made from a folder of generated files. hud_init runs in the constructor body
// with its stderr captured in err, and hud_free runs in the destructor, so a scene is to be used
// in place and not copied: two copies would hold the same h. object() and keyed() return an index
// into the package loaded at that moment, so look indices up again after a layout change.
struct scene {
    std::string root;
    hud_state* h = nullptr;
    std::string err;
    explicit scene(const options& o = options(), const char* tag = "hud_draw") : root(folder(o, tag)) {
        err = rhi_capture_stderr([&] { h = hud_init(root.c_str()); });
    }
    ~scene() { hud_free(&h); }
    int object(const char* name) const { return hud_first_with_hash(&h->package, ha_hash(name)); }
    int keyed(uint32_t key) const { return hud_first_with_hash(&h->package, key); }
};

// One recorded draw, copied out of the recorder. frame() clears the log each time it runs, so
// holding copies lets a test keep one frame's draws while it draws another.
struct drawn {
    int object;  // -1 for a draw of no object's texture
    rhi_handle texture;
    HudParams params;
    std::vector<hud_vertex> vertices;
    uint32_t count, topology;
    rhi_handle silhouette;
};

// One frame; the draws with the object each one's art belongs to.
std::vector<drawn> frame(hud_state* h, const hud_frame_input& in, int w = 640, int hgt = 480) {
    // Vertex keeping has to be on before the frame begins, as the vertices are read back from the
    // record below, and it goes back to 0 only once they are copied. Clearing the log makes draw 0
    // the first draw of this frame.
    rhi_record_keep_vertices(HUD_STREAM_BYTES);
    rhi_record_clear_log();
    EXPECT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    rhi_cmd_set_viewport(0, 0, w, hgt);
    rhi_capture_stderr([&] { hud_draw(h, nullptr, nullptr, &in, w, hgt); });
    EXPECT_EQ(rhi_frame_end(), RHI_OK);
    std::vector<drawn> out;
    for (uint32_t i = 0; i < rhi_record_draw_count(); i++) {
        const rhi_record_draw* d = rhi_record_draw_at(i);
        drawn r;
        r.texture = d->textures[HUD_UNIT_ART];
        r.silhouette = d->textures[HUD_UNIT_SILHOUETTE];
        r.object = -1;
        // Finds the first image object whose resource has the draw's texture. Objects that share a
        // resource therefore all report the lowest index among them. The search runs after
        // hud_draw, which may have changed the layout, so the indices refer to the package the
        // frame used.
        for (uint64_t k = 0; k < h->package.object_count && h->resource_textures; k++) {
            // The resource index is checked against resource_count before it is used on
            // resource_textures; an object that names no resource in the table is passed over.
            uint16_t res = h->package.objects[k].resource_index;
            if (h->package.objects[k].type == HA_TYPE_IMAGE && res < h->package.resource_count &&
                h->resource_textures[res].texture == r.texture) {
                r.object = (int)k;
                break;
            }
        }
        memcpy(&r.params, rhi_record_draw_params(i, 0), sizeof r.params);
        uint32_t n = 0;
        const uint8_t* v = rhi_record_draw_vertices(i, &n);
        // n is a size in bytes, so it is divided down to whole vertices. A draw with no recorded
        // vertices leaves the vector empty and skips the copy.
        r.vertices.resize(n / sizeof(hud_vertex));
        if (n) memcpy(r.vertices.data(), v, r.vertices.size() * sizeof(hud_vertex));
        r.count = d->count;
        r.topology = d->topology;
        out.push_back(r);
    }
    rhi_record_keep_vertices(0);
    return out;
}

// The test for object >= 0 matters because -1 also marks draws that belong to no object. Without
// it, a name lookup that gave -1 would match such a draw and the check would pass for a missing
// object.
bool has_draw(const std::vector<drawn>& d, int object) {
    return std::any_of(d.begin(), d.end(), [&](const drawn& x) { return x.object == object && object >= 0; });
}

// Returns the first match as a pointer into d, so d must outlive it; a negative index or an object
// that was not drawn gives nullptr.
const drawn* draw_of(const std::vector<drawn>& d, int object) {
    for (const drawn& x : d)
        if (x.object == object && object >= 0) return &x;
    return nullptr;
}

bool said(const hud_state* h, const char* m) { return std::string(hud_missing(h)).find(m) != std::string::npos; }

// --- order -------------------------------------------------------------------

TEST(HudDraw, ObjectsDrawBackToFrontWithEqualDepthsInPackageOrder) {
    options o;
    scene s(o, "hud_order");
    ASSERT_EQ(load_layout(s.h, HUD_LAYOUT_SINGLE), 1) << hud_missing(s.h);
    // Depths of four race images and the map parts: corner 5, box time 0,
    // loose 0 (not drawn), ring part -3; the map, north and player stay 0.
    int corner = s.object("Corner"), box = s.object("BoxTime"), ring = s.object("RingPart");
    int map = s.object("Map"), north = s.object("North"), player = s.object("PLAYERCARINDICATOR_1");
    s.h->package.objects[corner].position[2] = 5;
    s.h->package.objects[ring].position[2] = -3;
    std::vector<drawn> d = frame(s.h, race_input());
    std::vector<int> order;
    // Keeps just the six objects under test, so other draws of the race frame, such as glyphs and
    // gauges, do not affect the comparison.
    for (const drawn& x : d)
        if (x.object == corner || x.object == box || x.object == ring || x.object == map || x.object == north ||
            x.object == player)
            order.push_back(x.object);
    // The larger depth draws first: corner at 5, then the four at 0, then the ring part at -3.
    // Sorting the four indices in ascending order is what states package order, whatever order the
    // scene's builder placed them in.
    std::vector<int> want = {corner};
    std::vector<int> zero = {map, north, player, box};
    std::sort(zero.begin(), zero.end());
    want.insert(want.end(), zero.begin(), zero.end());
    want.push_back(ring);
    EXPECT_EQ(order, want);
}

// --- which objects a frame draws --------------------------------------------------

TEST(HudDraw, FeatureSetsOfFramesFollowTheirInputs) {
    // must lists bits that have to be in features_drawn and must_not bits that may not be there.
    // Bits in neither mask are left unchecked, so a must_not of 0 makes no claim about the rest of
    // the frame.
    struct row {
        const char* what;
        hud_frame_input in;
        uint32_t must, must_not;
    };
    hud_frame_input gauges_off = free_roam_input();
    gauges_off.gauges_off = 1;
    hud_frame_input map_off = free_roam_input();
    map_off.map_off = 1;
    hud_frame_input phone = free_roam_input();
    phone.preview_widgets = 1;
    hud_frame_input shift = free_roam_input();
    shift.shift_light_on = 1;
    shift.shift_rpm = 3000;
    shift.shift_mode = 1;
    hud_frame_input nos = free_roam_input();
    nos.nos_fitted = 1;
    nos.nos_level_set = 1;
    nos.nos_level = 0.5f;
    // The dial covers 8500 rpm over 235 degrees (see the angle in the tint test), so a redline at
    // 9000 lies past its end. The needle is still expected while the redline part is not.
    hud_frame_input redline_off = free_roam_input();
    redline_off.redline_rpm = 9000;
    const uint32_t map_parts = HUD_FEATURE_MAP | HUD_FEATURE_MAP_MASK | HUD_FEATURE_NORTH | HUD_FEATURE_PLAYER |
                               HUD_FEATURE_TARGET_RING;
    // Text counts as a gauge part here, yet the gauges-off row requires it: that input removes the
    // needle, redline and lines, while other texts such as the bank remain.
    const uint32_t gauge_parts = HUD_FEATURE_NEEDLE | HUD_FEATURE_REDLINE | HUD_FEATURE_LINES | HUD_FEATURE_TEXT;
    const uint32_t widget = HUD_FEATURE_WIDGET_BACKING | HUD_FEATURE_CENTRE_FIGURE;
    const row rows[] = {
        {"free roam", free_roam_input(), map_parts | gauge_parts | HUD_FEATURE_SHOW_CASE | widget,
         HUD_FEATURE_MAIL | HUD_FEATURE_PAD_HIGHLIGHT | HUD_FEATURE_NOS_BACKING | HUD_FEATURE_SHIFT},
        {"gauges off", gauges_off, map_parts | HUD_FEATURE_SHOW_CASE | widget | HUD_FEATURE_TEXT,
         HUD_FEATURE_NEEDLE | HUD_FEATURE_REDLINE | HUD_FEATURE_LINES},
        {"map off", map_off, gauge_parts, map_parts},
        {"phone", phone, widget | HUD_FEATURE_MAIL | HUD_FEATURE_PAD_HIGHLIGHT, 0},
        {"shift lit", shift, HUD_FEATURE_SHIFT, 0},
        {"NOS level", nos, HUD_FEATURE_NOS_BACKING | HUD_FEATURE_NOS_ALPHA, 0},
        {"redline above the dial", redline_off, HUD_FEATURE_NEEDLE, HUD_FEATURE_REDLINE},
        {"race", race_input(), map_parts | gauge_parts, HUD_FEATURE_SHOW_CASE | widget},
    };
    scene s;
    ASSERT_EQ(s.h->layout_loaded, 1) << hud_missing(s.h);
    // Both settings are on for all rows, so that differences between rows come from the frame
    // inputs alone.
    s.h->settings.show_inferred_redline = 1;
    s.h->settings.show_nos_level = 1;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        frame(s.h, r.in);
        // The first check needs all the required bits at once, the second fails on a single
        // forbidden one. The third says that drawn is a subset of attempted: a feature may be
        // attempted and not drawn, but not the other way round.
        EXPECT_EQ(s.h->features_drawn & r.must, r.must) << std::hex << s.h->features_drawn;
        EXPECT_EQ(s.h->features_drawn & r.must_not, 0u) << std::hex << s.h->features_drawn;
        EXPECT_EQ(s.h->features_attempted & s.h->features_drawn, s.h->features_drawn);
    }
}

// The widget plan's parts and the objects they drive, and when the baseline
// keeps the phone.
TEST(HudDraw, WidgetPlanPartsDriveTheirObjects) {
    scene s;
    ASSERT_EQ(s.h->layout_loaded, 1);
    struct row {
        int part;
        int object;
    };
    const row rows[] = {
        {HUD_WIDGET_PART_BACKING, s.h->widget_backing},
        {HUD_WIDGET_PART_PAD_BACKING, s.h->widget_pad_backing},
        {HUD_WIDGET_PART_CENTRE_FIGURE, s.h->widget_centre_figure},
        {HUD_WIDGET_PART_PAD_HIGHLIGHT, s.h->widget_pad_highlight},
        {HUD_WIDGET_PART_MAIL, s.h->widget_mail_icon},
    };
    // Each index the state found for a widget part has to map back to the same part. The indices
    // are asserted non-negative first, because a part that was not found would make the reverse
    // lookup meaningless.
    for (const row& r : rows) {
        ASSERT_GE(r.object, 0) << r.part;
        EXPECT_EQ(hud_widget_part_of(s.h, r.object), r.part);
    }
    EXPECT_EQ(hud_widget_part_of(s.h, s.object("Loose")), -1);
    // One plan is refilled for each case, so each hud_widget_plan_shown has to come straight after
    // its own ha_widget call.
    hud_widget_plan plan;
    ha_widget(1, 0, 1, 1, &plan);
    EXPECT_TRUE(hud_widget_plan_shown(&plan));
    ha_widget(1, 1, 0, 1, &plan);
    EXPECT_FALSE(hud_widget_plan_shown(&plan)) << "unresolved: not shown";
    ha_widget(0, 1, 1, 1, &plan);
    EXPECT_FALSE(hud_widget_plan_shown(&plan));

    // Phone off: backing, pad backing and the figure; on: highlight and mail too.
    for (int phone : {0, 1}) {
        hud_frame_input in = free_roam_input();
        in.preview_widgets = phone;
        std::vector<drawn> d = frame(s.h, in);
        EXPECT_TRUE(has_draw(d, s.h->widget_backing));
        EXPECT_TRUE(has_draw(d, s.h->widget_pad_backing));
        EXPECT_EQ(has_draw(d, s.h->widget_pad_highlight), phone == 1);
        EXPECT_EQ(has_draw(d, s.h->widget_mail_icon), phone == 1);
        EXPECT_EQ(s.h->features_drawn & HUD_FEATURE_CENTRE_FIGURE, (uint32_t)HUD_FEATURE_CENTRE_FIGURE);
    }
}

// --- vertices ------------------------------------------------------------------

TEST(HudDraw, QuadVerticesPlaceTheObjectOnTheFittedCanvas) {
    options o;
    // Leaves the gauges, map, bank, widget and glow out of the generated files, since this test
    // needs nothing but the corner image.
    o.gauges = o.map = o.bank = o.widget = o.glow = false;
    scene s(o, "hud_vertices");
    ASSERT_EQ(s.h->layout_loaded, 1);
    int corner = s.object("Corner");  // at (200, -180), 100 x 40
    struct row {
        const char* what;
        int w, h, policy;
        // Canvas units added to x by the fit. At 1920 x 960 the scale is 2, so 960 units are
        // visible instead of 640; the wide fit moves this object by half of the extra 320, which
        // is 160, and the 4:3 fit leaves it in place.
        double shift;
    };
    const row rows[] = {
        {"4:3 screen", 1280, 960, HA_FIT_WIDE, 0.0},
        {"wide screen, wide fit", 1920, 960, HA_FIT_WIDE, 160.0},
        {"wide screen, 4:3 fit", 1920, 960, HA_FIT_4X3, 0.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        s.h->settings.fit_policy = r.policy;
        std::vector<drawn> d = frame(s.h, race_input(), r.w, r.h);
        const drawn* c = draw_of(d, corner);
        ASSERT_NE(c, nullptr);
        ASSERT_GE(c->vertices.size(), 4u);
        // Height sets the scale in all three rows: 960 / 480 is 2, while the widths give 2 or 3. A
        // 1920 wide screen therefore does not enlarge the art.
        double sc = 2.0;  // min(960 / 480, width / 640)
        // The corners run top left, top right, bottom right, bottom left, with canvas y growing
        // downwards. A centre of (200, -180) and a size of 100 x 40 give x from 150 to 250 and y
        // from -200 to -160.
        const double xs[4] = {150, 250, 250, 150}, ys[4] = {-200, -200, -160, -160};
        const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; i++) {
            // Canvas units times the scale are pixels from the screen centre, and dividing by half
            // the screen gives device coordinates. The left edge is 150 * 2 * 2 / 1280 = 0.46875
            // on the 4:3 screen and 310 * 2 * 2 / 1920 = 0.6458 with the wide fit.
            EXPECT_NEAR(c->vertices[i].x, (xs[i] + r.shift) * sc * 2 / r.w, 1e-5) << i;
            // The sign flips because device y grows upwards: the top edge at -200 becomes 200 * 2
            // * 2 / 960 = 0.8333.
            EXPECT_NEAR(c->vertices[i].y, -ys[i] * sc * 2 / r.h, 1e-5) << i;
            EXPECT_FLOAT_EQ(c->vertices[i].u, us[i]);
            EXPECT_FLOAT_EQ(c->vertices[i].v, vs[i]);
            EXPECT_FLOAT_EQ(c->vertices[i].cu, us[i]);
            EXPECT_FLOAT_EQ(c->vertices[i].cv, vs[i]);
        }
        EXPECT_EQ(c->count, (uint32_t)HUD_QUAD_INDICES);
        EXPECT_FLOAT_EQ(c->params.halfSize[0], r.w / 2.0f);
        EXPECT_FLOAT_EQ(c->params.halfSize[1], r.h / 2.0f);
        // roads selects how a draw is treated: 0 for ordinary art as here, 1 for the city map and
        // 2 for the route and the markers, as the minimap tests check.
        EXPECT_EQ(c->params.roads, 0.0f);
    }
    s.h->settings.fit_policy = HA_FIT_WIDE;
}

// --- tints and dial clips -----------------------------------------------------------

TEST(HudDraw, TintsAndDialClipsOfTheParts) {
    scene s;
    ASSERT_EQ(load_layout(s.h, HUD_LAYOUT_SINGLE), 1);
    s.h->settings.pad_rgba[0] = 10;
    s.h->settings.pad_rgba[1] = 20;
    s.h->settings.pad_rgba[2] = 30;
    s.h->settings.pad_rgba[3] = 40;
    s.h->settings.shift_rgb[0] = 202;
    s.h->settings.shift_rgb[1] = 244;
    s.h->settings.shift_rgb[2] = 138;
    s.h->settings.show_nos_level = 1;
    s.h->settings.show_inferred_redline = 1;
    s.h->settings.show_shift_indicator = 1;
    s.h->settings.shift_flash = 0;
    int corner = s.object("Corner");
    // Colour bytes reach the tint divided by 255, so 51, 102, 153 and 204 become 0.2, 0.4, 0.6 and
    // 0.8.
    s.h->package.objects[corner].red = 51;
    s.h->package.objects[corner].green = 102;
    s.h->package.objects[corner].blue = 153;
    s.h->package.objects[corner].alpha = 204;
    int shift = s.keyed(SHIFT);
    // The shift icon mixes two sources: its colour comes from settings.shift_rgb and its alpha
    // from the object. An alpha of 128 here, unlike full opacity, shows that the object's value is
    // kept.
    s.h->package.objects[shift].alpha = 128;
    hud_frame_input in = race_input();
    in.show_bank = 1;  // the widget in a race frame is only a test's doing
    in.preview_widgets = 1;
    in.nos_fitted = 1;
    in.nos_level_set = 1;
    in.nos_level = 0.5f;
    in.shift_light_on = 1;
    in.shift_rpm = 3000;
    in.shift_mode = 1;
    std::vector<drawn> d = frame(s.h, in);
    struct row {
        const char* what;
        int object;
        float tint[4];
        // mode is the expected dialClip[3]: 0 for no clip, 1 for the NOS sweep and 2 for the
        // redline. The angle is compared only when the mode is above 0.
        float mode, angle_deg;
    };
    // The NOS sweep runs from 91 to 239 degrees, so a level of 0.5 stops at 91 + 74 = 165. The
    // redline at 7000 rpm on a dial of 8500 rpm over 235 degrees stands at about 193.5.
    const double nos_deg = 91 + (239 - 91) * 0.5, red_deg = 7000.0 * 235 / 8500;
    const row rows[] = {
        {"object colour", corner, {0.2f, 0.4f, 0.6f, 0.8f}, 0, 0},
        {"pad highlight", s.h->widget_pad_highlight, {10 / 255.f, 20 / 255.f, 30 / 255.f, 40 / 255.f}, 0, 0},
        {"shift icon", shift, {202 / 255.f, 244 / 255.f, 138 / 255.f, 128 / 255.f}, 0, 0},
        {"NOS alpha", s.keyed(NOS_ALPHA), {1, 1, 1, 1}, 1, (float)nos_deg},
        {"redline", s.object("Redline"), {1, 1, 1, 1}, 2, (float)red_deg},
        {"lines", s.object("Lines"), {1, 1, 1, 1}, 0, 0},
    };
    // The needle's pivot (0, 0) in the tach group at (200, 150).
    const float cx = 200.0f * 2 / 640, cy = -150.0f * 2 / 480;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const drawn* x = draw_of(d, r.object);
        ASSERT_NE(x, nullptr);
        for (int k = 0; k < 4; k++) EXPECT_NEAR(x->params.tint[k], r.tint[k], 1e-6) << k;
        EXPECT_EQ(x->params.dialClip[3], r.mode);
        if (r.mode > 0) {
            // dialClip holds the pivot in device coordinates, then the angle in radians, then the
            // mode. Here the pivot is (0.625, -0.625), and 165 degrees is about 2.88. Both clipped
            // parts share the needle's pivot, though each is an object of its own.
            EXPECT_NEAR(x->params.dialClip[2], r.angle_deg * M_PI / 180, 1e-5);
            EXPECT_NEAR(x->params.dialClip[0], cx, 1e-6);
            EXPECT_NEAR(x->params.dialClip[1], cy, 1e-6);
        }
    }
}

// --- gauges off, drag ----------------------------------------------------------------

TEST(HudDraw, GaugesOffLeavesMapBankWidgetAndRacePartsOnly) {
    scene s;
    ASSERT_EQ(s.h->layout_loaded, 1);
    hud_frame_input in = race_input();
    in.gauges_off = 1;
    // The shift light gets all it needs to show, in the inputs and in the setting below, so its
    // absence further down is due to gauges_off alone.
    in.shift_light_on = 1;
    in.shift_rpm = 3000;
    in.shift_mode = 2;
    s.h->settings.show_shift_indicator = 1;
    std::vector<drawn> d = frame(s.h, in);
    for (const char* gauge : {"3rdPersonNeedle", "Dial", "Lines", "Redline"})
        EXPECT_FALSE(has_draw(d, s.object(gauge))) << gauge;
    EXPECT_FALSE(has_draw(d, s.keyed(SHIFT)));
    EXPECT_TRUE(has_draw(d, s.object("Map")));
    EXPECT_TRUE(has_draw(d, s.object("Corner")));
    EXPECT_TRUE(s.h->features_drawn & HUD_FEATURE_TEXT) << "the race texts still are drawn";
    // Turning the gauges off also leaves the light's state machine stopped, not just its icon
    // undrawn.
    EXPECT_EQ(s.h->shift_light.running, 0);
}

TEST(HudDraw, DragLayoutFillsItsBarsAndShowsTheNosBacking) {
    scene s;
    ASSERT_EQ(s.h->layout_loaded, 1);
    struct row {
        const char* what;
        uint8_t known;
        float level;
        bool alpha;
    };
    // The NOS fill needs both a known level and one above zero. The first row carries 0.5 but
    // marks it unknown, so that number must not be used. The backing is expected in all three
    // rows.
    const row rows[] = {{"level unknown", 0, 0.5f, false}, {"level known", 1, 0.25f, true}, {"empty", 1, 0, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        hud_frame_input in = race_input(3);
        in.nos_fitted = 1;
        in.nos_level_set = r.known;
        in.nos_level = r.level;
        in.heat = 0.75f;
        s.h->settings.show_nos_level = 0;  // whatever the setting
        std::vector<drawn> d = frame(s.h, in);
        // The scene starts in another layout and the frame itself switches to the drag one, so the
        // object lookups below have to come after frame().
        ASSERT_EQ(s.h->layout, HUD_LAYOUT_DRAG);
        EXPECT_TRUE(has_draw(d, s.keyed(NOS_BACKING)));
        const drawn* a = draw_of(d, s.keyed(NOS_ALPHA));
        EXPECT_EQ(a != nullptr, r.alpha);
        if (a) {
            // 16 units high at y 40 under the group at 150: the bar keeps its lower quarter.
            EXPECT_EQ(a->params.dialClip[3], 0.0f) << "no dial clip in the drag layout";
            // The bar is centred at 150 + 40 = 190 and 16 high, so it spans 182 to 198. A level of
            // 0.25 keeps 4 units, which moves the top edge to 194, or -0.8083 in device
            // coordinates, while the bottom edge stays at 198.
            EXPECT_NEAR(a->vertices[0].y, -(198 - 16 * 0.25) * 2 / 480, 1e-5);
            EXPECT_NEAR(a->vertices[3].y, -198.0 * 2 / 480, 1e-5);
            // The top texture coordinate moves with the top edge, to 1 - 0.25 = 0.75. The art is
            // thereby cut off and not squeezed into the shorter bar.
            EXPECT_NEAR(a->vertices[0].v, 1 - 0.25, 1e-6);
        }
        const drawn* heat = draw_of(d, s.object("Heat"));
        ASSERT_NE(heat, nullptr);
        // Heat fills in the same way: 64 units ending at 182, of which 0.75 keeps 48, so the top
        // is at 134 and the texture starts at 0.25.
        EXPECT_NEAR(heat->vertices[0].y, -(182 - 64 * 0.75) * 2 / 480, 1e-5);
        EXPECT_NEAR(heat->vertices[0].v, 0.25, 1e-6);
        EXPECT_TRUE(has_draw(d, s.object("DragRpm")));
    }
}

// --- texts -----------------------------------------------------------------------------

// The characters an object's glyph quads show, read back from their atlas
// coordinates.
std::string glyphs_drawn(const hud_state* h, const std::vector<drawn>& d, size_t from, size_t to) {
    // Reads the first font slot, so a test that uses this needs its texts in that font. The
    // characters of all texts run together without separators, in draw order.
    const hud_font_slot* f = &h->fonts[0];
    std::string s;
    for (size_t i = from; i < to; i++) {
        if (d[i].texture != f->texture || d[i].vertices.empty()) continue;
        // The first vertex is the glyph's top left corner; scaled by the atlas size it gives a
        // position in texels that can be compared with the glyph table. Where the slot has its own
        // places, those replace the positions stored in the font.
        double u = d[i].vertices[0].u * f->atlas_width, v = d[i].vertices[0].v * f->atlas_height;
        for (uint64_t g = 0; g < f->font.glyph_count; g++) {
            double gx = f->places ? f->places[g].x : f->font.glyphs[g].atlas_x;
            double gy = f->places ? f->places[g].y : f->font.glyphs[g].atlas_y;
            // The tolerance of 0.75 texels absorbs rounding and small insets of the coordinates. A
            // quad that matches no glyph adds nothing to the string, so it shows up as a missing
            // character in the comparison.
            if (std::fabs(u - gx) < 0.75 && std::fabs(v - gy) < 0.75) {
                s += (char)f->font.glyphs[g].code;
                break;
            }
        }
    }
    return s;
}

// The text draws of a frame in order, as one string per run of the same tint.
std::string frame_text(const hud_state* h, const std::vector<drawn>& d) { return glyphs_drawn(h, d, 0, d.size()); }

TEST(HudDraw, GaugeAndRaceTexts) {
    scene s;
    ASSERT_EQ(s.h->layout_loaded, 1);
    // The texts are recognised by the texture of slot 0. A zero handle there could match draws
    // that are not text, so the slot is checked before any frame is read.
    ASSERT_EQ(s.h->font_count, 1u);
    ASSERT_NE(s.h->fonts[0].texture, 0u);
    struct row {
        const char* what;
        hud_frame_input in;
        const char* text;
        const char* message;
    };
    hud_frame_input neutral = free_roam_input();
    // Gear 0 shows as N, and clearing cash_set removes the bank text, which leaves just the speed,
    // the gear and the unit to compare.
    neutral.gear = 0;
    neutral.cash_set = 0;
    hud_frame_input reverse = neutral;
    reverse.gear = -1;
    reverse.mph = 1;
    // 16.1 km/h is about 10.0 miles per hour, so the converted speed reads 10 and the unit changes
    // to MPH; gear -1 shows as R.
    reverse.speed_kmh = 16.1f;
    hud_frame_input bad = neutral;
    bad.gear = -2;
    hud_frame_input race = race_input();
    race.speed_kmh = 0;
    race.gear = 1;
    hud_frame_input behind = race;
    // The field has six cars, as the "/6" of the race row shows. Position 7 lies outside it, and
    // the whole position text is dropped while the other race texts stay.
    behind.position = 7;
    // The strings are read piece by piece: "903KM/H" is speed 90 then gear 3, and "01KM/H" is
    // speed 0 then gear 1. A null message means that messages are not checked for that row.
    const row rows[] = {
        {"neutral", neutral, "90NKM/H", nullptr},
        {"reverse in miles", reverse, "10RMPH", nullptr},
        {"unsupported gear", bad, "90KM/H", "unsupported gear state"},
        {"bank", free_roam_input(), "903KM/HBank:1,234", nullptr},
        // Speed, gear, units; then the race roles in order: position, lap
        // label and value, time label and time, status.
        {"race", race, "01KM/H1st /6Complete0%Time:00:12.50", nullptr},
        {"behind the field", behind, "01KM/HComplete0%Time:00:12.50", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<drawn> d = frame(s.h, r.in);
        EXPECT_EQ(frame_text(s.h, d), r.text);
        if (r.message) {
            EXPECT_TRUE(said(s.h, r.message)) << hud_missing(s.h);
        }
    }
}

// The status text is white whatever its object's colour; the gear takes the
// highlight in first below the first-gear speed.
TEST(HudDraw, TextTints) {
    scene s;
    ASSERT_EQ(load_layout(s.h, HUD_LAYOUT_SINGLE), 1);
    int status = s.h->race_texts[RACE_TEXT_STATUS];
    ASSERT_GE(status, 0);
    // Red set to 0 would show in the tint if the status text used its object's colour; the glyphs
    // of "GO!" are expected with a red of 1.
    s.h->package.objects[status].red = 0;
    s.h->settings.gear_rgb[0] = 1;
    s.h->settings.gear_rgb[1] = 2;
    s.h->settings.gear_rgb[2] = 3;
    // The limit is compared in metres per second: 18 km/h is 5 m/s, below 10. A comparison in km/h
    // would put 18 above the limit and the highlight would not appear.
    s.h->settings.first_gear_speed = 10;
    hud_frame_input in = race_input();
    in.race_time = 0.1;  // "GO!"
    in.gear = 1;
    in.speed_kmh = 18;  // 5 m/s
    std::vector<drawn> d = frame(s.h, in);
    std::string all = frame_text(s.h, d);
    size_t go = all.find("GO!");
    ASSERT_NE(go, std::string::npos) << all;
    // Text draws only, in order.
    std::vector<const drawn*> texts;
    for (const drawn& x : d)
        if (x.texture == s.h->fonts[0].texture) texts.push_back(&x);
    // Each character comes from exactly one draw, so a position in the string is also an index
    // into texts. The checks below rely on this to find "GO!" and the gear.
    ASSERT_EQ(texts.size(), all.size());
    for (size_t i = go; i < go + 3; i++) EXPECT_EQ(texts[i]->params.tint[0], 1.0f);
    ASSERT_EQ(all.substr(0, 3), "181") << "speed 18, gear 1";
    // Characters 0 and 1 are the speed, so the gear is at index 2. Its tint is gear_rgb divided by
    // 255, with 1 for red and 3 for blue.
    EXPECT_NEAR(texts[2]->params.tint[0], 1 / 255.0, 1e-6);
    EXPECT_NEAR(texts[2]->params.tint[2], 3 / 255.0, 1e-6);
    EXPECT_EQ(texts[0]->params.tint[0], 1.0f) << "the speed keeps its colour";
}

// Draws one text directly, without a whole HUD frame, so that the first and the last recorded draw
// are the "a" and the "z" and their distance measures how far the pen moved.
TEST(HudDraw, MissingCharactersAdvanceTheirDefault) {
    scene s;
    ASSERT_EQ(s.h->layout_loaded, 1);
    int label = s.h->bank_label;
    ASSERT_GE(label, 0);
    const float rect_size = s.h->package.objects[label].size[0];
    // "Bank:" with a character no glyph has in its place: with a "?" glyph
    // it draws "?", without one only the pen moves.
    s.h->package.objects[label].justification = 0;
    for (bool question : {true, false}) {
        SCOPED_TRACE(question);
        hud_font* f = &s.h->fonts[0].font;
        // The search relies on the scene's font having a "?" glyph.
        uint64_t q = 0;
        while (f->glyphs[q].code != '?') q++;
        uint16_t keep = f->glyphs[q].code;
        // Recoding the glyph to 1 hides the "?" from the lookup without rebuilding the font. The
        // old code is put back right after the frame, before the checks that could leave the test.
        if (!question) f->glyphs[q].code = 1;
        rhi_record_keep_vertices(HUD_STREAM_BYTES);
        rhi_record_clear_log();
        ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
        rhi_capture_stderr([&] {
            // The hex escape ends at the z, which is no hex digit, so the string is three
            // characters: a, the byte 0x80 and z.
            text(s.h, label, "a\x80z", 640, 480);
        });
        ASSERT_EQ(rhi_frame_end(), RHI_OK);
        f->glyphs[q].code = keep;
        uint32_t n = rhi_record_draw_count();
        ASSERT_EQ(n, question ? 3u : 2u);
        uint32_t size = 0;
        // These pointers are read in place and not copied, so they are used before the next pass
        // clears the log.
        const hud_vertex* last = (const hud_vertex*)rhi_record_draw_vertices(n - 1, &size);
        const hud_vertex* first = (const hud_vertex*)rhi_record_draw_vertices(0, &size);
        // Two advances of 5 (with "?") or 5 + the default 7 lie between a and z.
        double step = (question ? 10 : 12) * rect_size * 2 / 640;
        EXPECT_NEAR(last[0].x - first[0].x, step, 1e-5);
        if (!question) {
            EXPECT_TRUE(said(s.h, "missing font character; advance only"));
        }
    }
    rhi_record_keep_vertices(0);
}

// --- minimap -----------------------------------------------------------------------------

std::vector<float> route_points(int n, float x0 = 100, float y0 = -50) {
    // Points lie evenly on a circle of radius 100 as x, y pairs, starting to the east of the
    // centre. The step is a full turn divided by n, so the last point does not repeat the first
    // and closing the loop is left to the HUD.
    std::vector<float> p;
    for (int i = 0; i < n; i++) {
        double a = 2 * M_PI * i / n;
        p.push_back((float)(x0 + 100 * cos(a)));
        p.push_back((float)(y0 + 100 * sin(a)));
    }
    return p;
}

// The route is the draw made of lines; markers and quads use other topologies. Returns nullptr
// when no route was drawn.
const drawn* line_draw(const std::vector<drawn>& d) {
    for (const drawn& x : d)
        if (x.topology == RHI_TOPOLOGY_LINES) return &x;
    return nullptr;
}

// Two and 4096 points are the limits of a drawable route. Outside them, or with a point that is
// not finite, no part of the route is drawn.
TEST(HudMinimap, RoutesOfTwoTo4096PointsDraw) {
    scene s;
    ASSERT_EQ(s.h->layout_loaded, 1);
    struct row {
        const char* what;
        int points;
        int closed;
        int bad;  // a point made non-finite, -1 none
        // Two indices per segment: a closed route has as many segments as points, an open one has
        // one fewer, so 4096 points give 8192 or 8190. 0 means that no line draw is expected.
        uint32_t indices;
    };
    const row rows[] = {
        {"closed 4096", 4096, 1, -1, 2 * 4096},
        {"open 4096", 4096, 0, -1, 2 * 4095},
        {"4097", 4097, 1, -1, 0},
        {"one point", 1, 0, -1, 0},
        {"two points", 2, 0, -1, 2},
        {"one refused point", 100, 1, 57, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<float> p = route_points(r.points);
        // Points are stored in pairs, so this is the x of point 57. One such value refuses all 100
        // points; it is not skipped with its neighbours joined.
        if (r.bad >= 0) p[2 * r.bad] = INFINITY;
        hud_frame_input in = race_input();
        in.route = (const float(*)[2])p.data();
        in.route_count = r.points;
        in.route_is_circuit = r.closed;
        std::vector<drawn> d = frame(s.h, in);
        const drawn* line = line_draw(d);
        ASSERT_EQ(line != nullptr, r.indices > 0);
        if (!line) continue;
        EXPECT_EQ(line->count, r.indices);
        EXPECT_EQ(line->params.roads, 2.0f);
        EXPECT_FLOAT_EQ(line->params.tint[0], 0.2f);
        EXPECT_FLOAT_EQ(line->params.tint[1], 0.8f);
        EXPECT_EQ(line->params.dialClip[3], 0.0f);
        EXPECT_NE(line->silhouette, 0u) << "the mask cuts the route";
        // A line of k segments has k + 1 vertices. The closed route of 4096 points needs 4097, the
        // last one being a copy of the first.
        size_t n = r.indices / 2 + 1;
        ASSERT_GE(line->vertices.size(), n);
        if (r.closed) {
            EXPECT_EQ(memcmp(&line->vertices[0], &line->vertices[n - 1], sizeof(hud_vertex)), 0);
        }
        hud_vertex v;
        // map_vertex uses the view that the frame left in the state, so it must follow frame().
        // The comparison is bit for bit, hence the expected vertex goes through the same
        // conversion and is not worked out by hand.
        ASSERT_TRUE(map_vertex(s.h, p[2], p[3], &v));
        EXPECT_EQ(memcmp(&v, &line->vertices[1], sizeof v), 0);
    }
}

// reach is the range divided by 40: 200 gives 5, and a range of 0 falls back to 500 and gives
// 12.5. More than 64 markers are cut to 64, as the row with 100 shows.
TEST(HudMinimap, MarkersAreDiamondsOfAFortiethOfTheRange) {
    scene s;
    ASSERT_EQ(s.h->layout_loaded, 1);
    struct row {
        const char* what;
        int markers;
        double range;
        int diamonds;
        double reach;
    };
    const row rows[] = {{"100 markers, range 0", 100, 0, 64, 12.5}, {"three, range 200", 3, 200, 3, 5}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<float> m;
        for (int i = 0; i < r.markers; i++) {
            // The markers fill rows of eight, one world unit apart: marker 9 sits at (101, -49).
            // No two share a position.
            m.push_back(100 + (float)(i % 8));
            m.push_back(-50 + (float)(i / 8));
        }
        hud_frame_input in = race_input();
        in.opponents_xy = (const float(*)[2])m.data();
        in.opponent_count = r.markers;
        in.map_range_m = r.range;
        std::vector<drawn> d = frame(s.h, in);
        int diamonds = 0;
        const drawn* first = nullptr;
        for (const drawn& x : d)
            if (x.params.roads == 2.0f && x.topology == RHI_TOPOLOGY_TRIANGLES) {
                // Triangles with roads at 2 are the markers; the route has the same roads value
                // but is drawn as lines. Each diamond is a draw of its own, which is why counting
                // draws counts markers.
                diamonds++;
                if (!first) first = &x;
                EXPECT_FLOAT_EQ(x.params.tint[0], 1.0f);
                EXPECT_FLOAT_EQ(x.params.tint[1], 0.3f);
                EXPECT_FLOAT_EQ(x.params.tint[2], 0.15f);
            }
        EXPECT_EQ(diamonds, r.diamonds);
        EXPECT_DOUBLE_EQ(s.h->map_view.range, r.range > 0 ? r.range : 500.0);
        ASSERT_NE(first, nullptr);
        hud_vertex tip, centre;
        ASSERT_TRUE(map_vertex(s.h, m[0] + r.reach, m[1], &tip));
        ASSERT_TRUE(map_vertex(s.h, m[0], m[1], &centre));
        EXPECT_EQ(memcmp(&tip, &first->vertices[2], sizeof tip), 0) << "corner (1, 0) at the reach";
        // Makes sure that the tip and the centre differ, since a diamond shrunk to a point would
        // still pass the comparison above.
        EXPECT_GT(std::fabs(tip.x - centre.x) + std::fabs(tip.y - centre.y), 0.0f);
    }
}

// World to canvas through the view: the centre maps to the map's origin and
// a point a range to the east to a map width to the right, turned by the
// angle.
TEST(HudMinimap, MapPointTurnsWithTheAngleAndRefusesBadInput) {
    // The matrix is the identity and the map is 96 units across, so the expected values can be
    // followed by hand. North has larger world y but smaller canvas y, so the conversion turns y
    // over.
    hud_map_view v = {};
    v.centre_x = 10;
    v.centre_y = 20;
    v.m00 = 1;
    v.m11 = 1;
    v.width = 96;
    v.height = 96;
    v.world_x = 100;
    v.world_y = -50;
    v.range = 500;
    v.valid = 1;
    struct row {
        const char* what;
        double angle, x, y;
        int ok;
        double cx, cy;
    };
    // 600 is 500 east of the car, one full range, so it lands 96 units right of 10, at 106. The
    // same distance north goes up from 20 to -76. With a quarter turn the east point takes the
    // place of the north one.
    const row rows[] = {
        {"centre", 0, 100, -50, 1, 10, 20},
        {"east, no turn", 0, 600, -50, 1, 106, 20},
        {"north is up", 0, 100, 450, 1, 10, -76},
        {"east turned a quarter", M_PI / 2, 600, -50, 1, 10, -76},
        {"non-finite point", 0, NAN, 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        v.angle = r.angle;
        double x = 0, y = 0;
        ASSERT_EQ(hud_race_map_point(&v, r.x, r.y, &x, &y), r.ok);
        if (!r.ok) continue;
        EXPECT_NEAR(x, r.cx, 1e-9);
        EXPECT_NEAR(y, r.cy, 1e-9);
    }
    v.angle = 0;
    double x, y;
    // Starts from the valid view each time and spoils a single field, so each refusal is due to
    // that field alone.
    hud_map_view bad = v;
    bad.range = 0;
    EXPECT_EQ(hud_race_map_point(&bad, 0, 0, &x, &y), 0);
    bad = v;
    bad.valid = 0;
    EXPECT_EQ(hud_race_map_point(&bad, 0, 0, &x, &y), 0);
    bad = v;
    bad.width = 0;
    EXPECT_EQ(hud_race_map_point(&bad, 0, 0, &x, &y), 0);
    bad = v;
    bad.angle = INFINITY;
    EXPECT_EQ(hud_race_map_point(&bad, 0, 0, &x, &y), 0);
}

// The map quad's corners sample a window of the city map of the span
// around the car, and the map draws with roads 1 over the mask.
TEST(HudMinimap, MapQuadShowsTheCarsWindowOfTheCity) {
    scene s;
    ASSERT_EQ(s.h->layout_loaded, 1);
    hud_frame_input in = free_roam_input();
    in.map_rotation = M_PI / 2;
    std::vector<drawn> d = frame(s.h, in);
    const drawn* m = draw_of(d, s.object("Map"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->params.roads, 1.0f);
    EXPECT_NE(m->silhouette, 0u);
    ASSERT_EQ(m->vertices.size() >= 4, true);
    // Map values: u = (100 + 100) / 4 = 50, v = (250 + 50) / 4 = 75, span 125.
    const double u = 50, v = 75, span = 125;
    // The span of 125 is the range of 500 at 4 world units per map unit. p marks the right corners
    // and q the bottom ones. For corner 0 both offsets are -62.5, and the quarter turn swaps them:
    // u is 50 + 62.5 = 112.5 and v is 75 - 62.5 = 12.5.
    for (int i = 0; i < 4; i++) {
        int p = i == 1 || i == 2, q = i == 2 || i == 3;
        double a = (p - 0.5) * span, b = (q - 0.5) * span;
        EXPECT_NEAR(m->vertices[i].u, u - b, 1e-3) << i;  // turned a quarter
        EXPECT_NEAR(m->vertices[i].v, v + a, 1e-3) << i;
        // The mask covers the map exactly: its coordinate is the corner's.
        EXPECT_NEAR(m->vertices[i].cu, p, 1e-5);
        EXPECT_NEAR(m->vertices[i].cv, q, 1e-5);
    }
    EXPECT_EQ(s.h->map_view.valid, 1);
    EXPECT_DOUBLE_EQ(s.h->map_view.centre_x, -240);
    EXPECT_DOUBLE_EQ(s.h->map_view.angle, M_PI / 2);
}

// The two causes differ in what they report: map_off is a choice of the input, while lost city
// metadata leaves a message.
TEST(HudMinimap, MapIsHiddenWithoutMetadataOrWithMapOff) {
    scene s;
    ASSERT_EQ(s.h->layout_loaded, 1);
    hud_frame_input in = free_roam_input();
    in.map_off = 1;
    std::vector<drawn> d = frame(s.h, in);
    EXPECT_FALSE(has_draw(d, s.object("Map")));
    EXPECT_FALSE(has_draw(d, s.object("North")));
    float x, y;
    EXPECT_EQ(hud_pick(s.h, -0.75f, 0.75f, &x, &y), 0);
    // The metadata is taken away after a frame has been drawn, so this also shows that validity is
    // looked at in each frame and not just when the package loads.
    s.h->city_valid = 0;
    d = frame(s.h, free_roam_input());
    EXPECT_FALSE(has_draw(d, s.object("Map")));
    EXPECT_TRUE(said(s.h, "map suppressed: invalid input or metadata"));
    EXPECT_EQ(hud_pick(s.h, -0.75f, 0.75f, &x, &y), 0);
}

// A missing mask takes away the map alone, and the north mark still draws. The view is left
// invalid, so nothing can be picked on a map that is not there.
TEST(HudMinimap, MissingMaskOmitsTheMap) {
    options o;
    o.mask = false;
    scene s(o, "hud_no_mask");
    ASSERT_EQ(s.h->layout_loaded, 1);
    std::vector<drawn> d = frame(s.h, free_roam_input());
    EXPECT_FALSE(has_draw(d, s.object("Map")));
    EXPECT_TRUE(has_draw(d, s.object("North")));
    EXPECT_TRUE(said(s.h, "map mask missing; roads omitted"));
    EXPECT_EQ(s.h->map_view.valid, 0);
}

// Picks through the mask: its left half is transparent, its right half
// opaque; a click on the boundary takes the interpolated alpha.
TEST(HudMinimap, PickFollowsTheMaskAlpha) {
    options o;
    o.mask_w = 8;
    o.mask_h = 8;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) o.mask_pixels.push_back(x < 4 ? 0 : 255);
    scene s(o, "hud_pick");
    ASSERT_EQ(s.h->layout_loaded, 1);
    // The picks read the map_view that a frame writes, so one frame has to be drawn before them.
    frame(s.h, free_roam_input());
    ASSERT_EQ(s.h->map_view.valid, 1);
    // The map spans x -288..-192, y 132..228 of the canvas at scale 1.
    auto ndc = [](double cx, double cy, float* x, float* y) {
        *x = (float)(cx * 2 / 640);
        *y = (float)(-cy * 2 / 480);
    };
    struct row {
        const char* what;
        double cx, cy;
        int ok;
    };
    // The mask is 8 texels over 96 units. -210 falls at texel position 6.5, which is opaque, and
    // -270 at 1.5, which is transparent. -240 lies midway between the centres of texels 3 and 4,
    // so its alpha is about half of 255 and the pick succeeds.
    const row rows[] = {
        {"right half", -210, 180, 1},   {"left half", -270, 180, 0},
        {"just inside, transparent", -287, 180, 0}, {"outside the map", -300, 180, 0},
        {"on the boundary", -240, 180, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        float x, y, wx = 0, wy = 0;
        ndc(r.cx, r.cy, &x, &y);
        EXPECT_EQ(hud_pick(s.h, x, y, &wx, &wy), r.ok);
        if (r.ok) {
            // Map angle 0: canvas x to the right is world east, range 500 over 96 units.
            EXPECT_NEAR(wx, 100 + (r.cx + 240) / 96 * 500, 0.05);
            EXPECT_NEAR(wy, -50, 0.05);
        }
    }
    EXPECT_EQ(hud_pick(nullptr, 0, 0, nullptr, nullptr), 0);
}

// --- frames without their parts -----------------------------------------------------------

TEST(HudDraw, FrameWithoutItsPackageDrawsNothing) {
    options o;
    scene s(o, "hud_no_drift");
    hud_frame_input in = race_input(4);  // the drift file is not there
    std::vector<drawn> d = frame(s.h, in);
    EXPECT_TRUE(d.empty());
    EXPECT_TRUE(said(s.h, "requested driving HUD package unavailable"));
    EXPECT_EQ(s.h->map_view.valid, 0);
    in = free_roam_input();
    // The failed layout must not stick: the same state draws again as soon as a frame asks for a
    // package that exists.
    d = frame(s.h, in);
    EXPECT_FALSE(d.empty()) << "back to free roam";
}

// The bad gear is drawn twice to give the message a chance to repeat. The commands counted are
// those of the second frame, because frame() clears the log at its start.
TEST(HudDraw, CommandStateIsRestoredAndMessagesAreSaidOnce) {
    scene s;
    ASSERT_EQ(s.h->layout_loaded, 1);
    hud_frame_input in = free_roam_input();
    in.gear = -2;
    frame(s.h, in);
    frame(s.h, in);
    std::string all = hud_missing(s.h);
    size_t first = all.find("unsupported gear state");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(all.find("unsupported gear state", first + 1), std::string::npos);
    // The frame's commands end with the restore of the state it saved.
    uint32_t n = rhi_record_cmd_count();
    int saves = 0, restores = 0;
    for (uint32_t i = 0; i < n; i++) {
        // The comparison adds 1 for a match and 0 otherwise, so each sum is a count of commands.
        saves += rhi_record_cmd_at(i)->op == RHI_REC_SAVE_STATE;
        restores += rhi_record_cmd_at(i)->op == RHI_REC_RESTORE_STATE;
    }
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(restores, 1);
}

}  // namespace

namespace {

// The sample data: every layout's frame draws its gauges, minimap and texts
// without a message.
TEST(HudDrawSample, EveryLayoutDrawsWithoutAMessage) {
    std::string dir = fx_temp_dir("hud_draw_sample");
    ASSERT_TRUE(fx_sample_data_write(dir));
    hud_state* h = nullptr;
    // The capture is closed before the assertions, so their output is not swallowed with that of
    // hud_init.
    testing::internal::CaptureStdout();
    std::string err = rhi_capture_stderr([&] { h = hud_init(dir.c_str()); });
    testing::internal::GetCapturedStdout();
    ASSERT_NE(h, nullptr);
    ASSERT_STREQ(hud_missing(h), "") << err;
    struct row {
        const char* what;
        hud_frame_input in;
        int layout;
    };
    hud_frame_input roam = free_roam_input();
    roam.preview_widgets = 1;
    // The argument of race_input selects the layout: 1 single race, 3 drag, 4 drift and 5 short
    // track.
    const row rows[] = {
        {"free roam", roam, HUD_LAYOUT_FREE_ROAM},     {"single race", race_input(1), HUD_LAYOUT_SINGLE},
        {"drag", race_input(3), HUD_LAYOUT_DRAG},      {"drift", race_input(4), HUD_LAYOUT_DRIFT},
        {"short track", race_input(5), HUD_LAYOUT_SHORT_TRACK},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // One state passes through all the layouts in turn, so each row also covers the switch
        // from the one before. A message left by an earlier row would fail the later ones too.
        std::vector<drawn> d = frame(h, r.in, 1920, 1080);
        EXPECT_EQ(h->layout, r.layout);
        EXPECT_FALSE(d.empty());
        EXPECT_TRUE(h->features_drawn & HUD_FEATURE_TEXT) << std::hex << h->features_drawn;
        EXPECT_TRUE(h->features_drawn & HUD_FEATURE_MAP) << std::hex << h->features_drawn;
        EXPECT_EQ(h->map_view.valid, 1);
        EXPECT_STREQ(hud_missing(h), "");
    }
    hud_free(&h);
}

}  // namespace
