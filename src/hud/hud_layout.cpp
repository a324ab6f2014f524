// The five layouts of the package HUD: loading a layout's package with its
// images, finding the objects the drawing needs, the race texts, the group
// centres of the wide screen fit, releasing a layout, and the predicates
// that sort objects into the HUD's parts.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hud/hud.h"
#include "hud/hud_internal.h"
#include "hud/hud_race.h"
#include "render/render.h"

// Loads one HUD layout at a time and tells which part of the HUD an object belongs to. load_layout
// reads a package into a local, releases the old layout, moves the new one into hud_state and runs
// the finders, which store object indices with -1 for absent. The group centres come last because
// they read those indices. The predicates use the same indices and the resource names, so their
// answers hold only for the layout now loaded. Rows of this table are indexed by layout number;
// the second and last share a file and differ in the package choice.
const hud_layout_row HUD_LAYOUTS[HUD_LAYOUT_COUNT] = {
    {HUD_FILE_FREE_ROAM, HUD_RACE_SINGLE},
    {HUD_FILE_RACE, HUD_RACE_SINGLE},
    {HUD_FILE_DRAG, HUD_RACE_DRAG},
    {HUD_FILE_DRIFT, HUD_RACE_DRIFT},
    {HUD_FILE_RACE, HUD_RACE_SHORT_TRACK},
};

// Name hashes written as numbers have no name in this system.
enum : uint32_t {
    // These go into lookups as they stand; objects searched by a written name pass it through
    // ha_hash at run time instead.
    KEY_UNITS_TEXT = 0xC3383B63u,
    KEY_TACH_GROUP = 0x5164D4EAu,  // also the NOS group
    KEY_BANK_GROUP = 0x3F8644CAu,
    KEY_SHOW_CASE_GROUP = 0x30D59B88u,
    KEY_BANK_VALUE = 0x1930B057u,
    KEY_BANK_LABEL = 0x31B0D166u,
    KEY_WIDGET_GROUP = 0x3345911Du,
    KEY_PAD_HIGHLIGHT = 0xA206A0B4u,
    KEY_CENTRE_FIGURE = 0x50910822u,
    KEY_NOS_BACKING = 0x11461255u,
    KEY_NOS_ALPHA = 0x11495CD6u,
    KEY_SHIFT_ICON = 0x25CF2F74u,
};

// --- object helpers ----------------------------------------------------------

static int valid_index(const hud_state* hud, int object) {
    // An absent object's -1 fails here, so callers can pass a stored index without testing it
    // first.
    return object >= 0 && (uint64_t)object < hud->package.object_count;
}

// Null covers a bad object, a resource index beyond the table and a resource without a name, so
// callers must test the result. The string belongs to the package and ends with release_layout.
const char* hud_resource_name(const hud_state* hud, int object) {
    if (!hud || !valid_index(hud, object)) return nullptr;
    uint16_t r = hud->package.objects[object].resource_index;
    if (r >= hud->package.resource_count) return nullptr;
    return hud->package.resources[r].name;
}

// Climbs the parent links from the object, which counts as lying under itself. An ancestor of -1
// gives 0, so a group that was not found contains nothing.
int hud_under(const hud_state* hud, int object, int ancestor) {
    if (!hud || ancestor < 0 || !valid_index(hud, ancestor)) return 0;
    int at = object;
    // The step limit ends the climb even if parent links form a loop; a parent outside the table,
    // such as -1, ends it sooner.
    for (int step = 0; step <= HA_MAX_CHAIN && valid_index(hud, at); step++) {
        if (at == ancestor) return 1;
        at = hud->package.objects[at].parent_index;
    }
    return 0;
}

// Duplicates are allowed and the lowest index wins. Entries not marked valid are passed over,
// unlike in node_key, where they still count as duplicates.
int hud_first_with_hash(const hud_package* pkg, uint32_t hash) {
    for (uint64_t i = 0; i < pkg->object_count; i++)
        if (pkg->objects[i].valid && pkg->objects[i].name_hash == hash) return (int)i;
    return -1;
}

// Demands that the hash be unique in the whole table, then checks the one hit for validity and
// type. Two objects with the same hash give -1 even if only one of them has the wanted type.
int node_key(const hud_package_object* objects, uint64_t count, uint32_t hash, uint32_t type) {
    if (!objects) return -1;
    int found = -1;
    for (uint64_t i = 0; i < count; i++) {
        if (objects[i].name_hash != hash) continue;
        // The second hit makes the key ambiguous, so neither object is taken.
        if (found >= 0) return -1;
        found = (int)i;
    }
    if (found < 0 || !objects[found].valid || objects[found].type != type) return -1;
    return found;
}

// Finds an object by the exact, case-sensitive name of its resource. When several objects use the
// same resource, the lowest index is returned; the valid flag is not consulted here.
int node_resource(const hud_state* hud, const char* resource_name) {
    if (!hud || !resource_name) return -1;
    for (uint64_t i = 0; i < hud->package.object_count; i++) {
        const char* name = hud_resource_name(hud, (int)i);
        if (name && strcmp(name, resource_name) == 0) return (int)i;
    }
    return -1;
}

// --- predicates ----------------------------------------------------------------

static int begins(const char* s, const char* prefix) { return s && strncmp(s, prefix, strlen(prefix)) == 0; }
static int same(const char* a, const char* b) { return a && strcmp(a, b) == 0; }

// Accepts Tach_Fill.tga and names made of 3rdperson_, at least one digit and lines.tga. So
// 3rdperson_8000lines.tga passes, while 3rdperson_redline.tga stops at the r with no digit read
// and fails.
int skin_resource(const char* name) {
    if (!name) return 0;
    if (strcmp(name, "Tach_Fill.tga") == 0) return 1;
    if (!begins(name, "3rdperson_")) return 0;
    const char* p = name + strlen("3rdperson_");
    const char* digits = p;
    while (*p >= '0' && *p <= '9') p++;
    // Without the p > digits test, 3rdperson_lines.tga would pass with no number in it.
    return p > digits && strcmp(p, "lines.tga") == 0;
}

// The answer depends on the layout as well as the name: BoxTime counts everywhere except in drift,
// and the two drift angle backings count only in drift.
int race_image(const hud_state* hud, int object) {
    const char* n = hud_resource_name(hud, object);
    if (!n) return 0;
    int drift = hud->layout == HUD_LAYOUT_DRIFT;
    return same(n, "3rdperson_BoxCorner.tga") || (!drift && same(n, "3rdperson_BoxTime.tga")) ||
           begins(n, "Drag_Position_Backing_") ||
           (drift && (same(n, "Drift_Angle_Backing1.tga") || same(n, "Drift_Angle_Backing2.tga")));
}

// Needs tach_group, so it answers 0 for everything until find_key_objects has run, and also when
// the group was not found.
int drag_gauge(const hud_state* hud, int object) {
    if (!hud || hud->layout != HUD_LAYOUT_DRAG || !hud_under(hud, object, hud->tach_group)) return 0;
    return begins(hud_resource_name(hud, object), "Drag_RPM_");
}

// Length of a font name without its .ffn ending. At least one character must remain: a.ffn gives
// 1, while .ffn alone keeps its 4.
static size_t stem_length(const char* name) {
    size_t n = strlen(name);
    if (n >= 5 && strcmp(name + n - 4, ".ffn") == 0) n -= 4;
    return n;
}

// Compares two font names by their stems, ignoring the case of ASCII letters, so Body.ffn equals
// BODY. The lengths are compared first, which lets one loop index both names.
int equalfont(const char* requested, const hud_font* font) {
    if (!requested || !font) return 0;
    size_t a = stem_length(requested), b = stem_length(font->name);
    if (a != b) return 0;
    for (size_t i = 0; i < a; i++) {
        char x = requested[i], y = font->name[i];
        // Lower-case ASCII letters lie 32 above their capitals: a is 97 and becomes 65. The
        // explicit range keeps the result independent of the C locale.
        if (x >= 'a' && x <= 'z') x = (char)(x - 32);
        if (y >= 'a' && y <= 'z') y = (char)(y - 32);
        if (x != y) return 0;
    }
    return 1;
}

// Gives one feature per object; the first match wins, so the order of the tests matters. Stored
// indices come before resource names, and plain text comes last, so a text already matched as a
// special object keeps that feature. Zero means no special part.
uint32_t feature(const hud_state* hud, int object) {
    // Turning away negative objects also keeps -1 from equal comparison with the fields that hold
    // -1 for absent.
    if (!hud || object < 0) return 0;
    if (object == hud->needle) return HUD_FEATURE_NEEDLE;
    if (object == hud->show_case_backing) return HUD_FEATURE_SHOW_CASE;
    if (object == hud->widget_backing || object == hud->widget_pad_backing) return HUD_FEATURE_WIDGET_BACKING;
    if (object == hud->widget_centre_figure) return HUD_FEATURE_CENTRE_FIGURE;
    if (object == hud->widget_mail_icon) return HUD_FEATURE_MAIL;
    if (object == hud->widget_pad_highlight) return HUD_FEATURE_PAD_HIGHLIGHT;
    if (object == hud->nos_backing) return HUD_FEATURE_NOS_BACKING;
    if (object == hud->nos_alpha) return HUD_FEATURE_NOS_ALPHA;
    if (object == hud->shift_icon) return HUD_FEATURE_SHIFT;
    if (object == hud->glow_object) return HUD_FEATURE_GLOW;
    if (object == hud->map) return HUD_FEATURE_MAP;
    if (object == hud->map_mask) return HUD_FEATURE_MAP_MASK;
    if (object == hud->north) return HUD_FEATURE_NORTH;
    if (object == hud->player) return HUD_FEATURE_PLAYER;
    // The whole subtree of the ring gets this feature, not just the group object.
    if (hud_under(hud, object, hud->target_ring)) return HUD_FEATURE_TARGET_RING;
    const char* n = hud_resource_name(hud, object);
    if (same(n, "3rdperson_redline.tga")) return HUD_FEATURE_REDLINE;
    if (same(n, "3rdperson_10500lines.tga")) return HUD_FEATURE_LINES;
    if (same(n, "Tach_Fill.tga")) return HUD_FEATURE_TACH_FILL;
    if (valid_index(hud, object) && hud->package.objects[object].type == HA_TYPE_TEXT) return HUD_FEATURE_TEXT;
    return 0;
}

// --- release -------------------------------------------------------------------

void hud_release_textures(hud_state* hud) {
    // Must run while hud->package is still whole, because its resource_count bounds the second
    // loop. Both lists are left empty, so a repeated call finds nothing to destroy.
    for (uint64_t i = 0; i < hud->skin_count; i++) rhi_texture_destroy(hud->skins[i].texture);
    hud->skin_count = 0;
    if (hud->resource_textures)
        for (uint64_t i = 0; i < hud->package.resource_count; i++)
            rhi_texture_destroy(hud->resource_textures[i].texture);
    free(hud->resource_textures);
    hud->resource_textures = nullptr;
}

// Returns the HUD to having no layout while keeping what outlives one: files, fonts and the centre
// figure's texture. hud->layout is not touched, so callers that load or fail set it themselves
// afterwards.
void release_layout(hud_state* hud) {
    if (!hud) return;
    // The textures go before ha_free, which takes the package and the count they are walked by.
    hud_release_textures(hud);
    free(hud->map_mask_alpha);
    hud->map_mask_alpha = nullptr;
    hud->map_mask_width = hud->map_mask_height = 0;
    free(hud->group_centres);
    hud->group_centres = nullptr;
    ha_free(&hud->package);
    // These fields index the package just freed and so go back to absent.
    int32_t* keys[] = {&hud->speed_text, &hud->gear_text, &hud->needle,      &hud->units_text, &hud->map,
                       &hud->map_mask,   &hud->north,     &hud->player,      &hud->target_ring, &hud->tach_group};
    for (int32_t* k : keys) *k = -1;
    for (int32_t& r : hud->race_texts) r = -1;
    // Glow and shift light are running states of the old layout and must not carry over into the
    // next.
    hud->glow_running = 0;
    hud->shift_light = {0, 0.0};
    hud->layout_loaded = 0;
}

// --- loading -------------------------------------------------------------------

static void load_images(hud_state* hud, int own_file) {
    // Fills one texture entry per resource, at the resource's own index. Entries skipped here or
    // not found keep the zero handle from calloc.
    for (uint64_t i = 0; i < hud->package.resource_count; i++) {
        const hud_resource* r = &hud->package.resources[i];
        if (r->type != HA_TYPE_IMAGE || !r->name) continue;
        uint32_t key = ha_texture_hash(r->name);
        // Searches from the most specific source outwards: the layout's own file, then the
        // metadata files, then the common file. A picture with the same key in two of them
        // therefore comes from the earlier one. The end of each range is one past its last file.
        hud_resource_texture t = lookup(hud, key, own_file, own_file + 1);
        if (!t.texture) t = lookup(hud, key, 0, HUD_FILE_METADATA_END);
        if (!t.texture) t = lookup(hud, key, HUD_FILE_COMMON, HUD_FILE_COMMON + 1);
        if (!t.texture) diagnostic(hud, "unresolved package image");
        hud->resource_textures[i] = t;
    }
}

// Shorthand that packs its arguments into a query for ha_lookup; callers treat a negative result
// as not found.
static int find(const hud_state* hud, uint32_t hash, uint32_t type, uint32_t root, uint32_t parent,
                const char* resource) {
    hud_query q = {hash, type, root, parent, resource};
    return ha_lookup(&hud->package, &q);
}

// Stores the indices that feature, drag_gauge and the group centres rely on. Speed, gear, needle,
// ring and player take the first valid match, while the units text and tach group must be unique
// and of the right type.
static void find_key_objects(hud_state* hud) {
    const hud_package* p = &hud->package;
    hud->speed_text = hud_first_with_hash(p, ha_hash("3rdPersonSpeed"));
    hud->gear_text = hud_first_with_hash(p, ha_hash("3rdPersonGear"));
    hud->needle = hud_first_with_hash(p, ha_hash("3rdPersonNeedle"));
    hud->units_text = node_key(p->objects, p->object_count, KEY_UNITS_TEXT, HA_TYPE_TEXT);
    hud->tach_group = node_key(p->objects, p->object_count, KEY_TACH_GROUP, HA_TYPE_GROUP);
    hud->target_ring = hud_first_with_hash(p, ha_hash("TrackMapTargetRing"));
    hud->player = hud_first_with_hash(p, ha_hash("PLAYERCARINDICATOR_1"));
    hud->map = node_resource(hud, "Track4000_map.tga");
    hud->map_mask = node_resource(hud, "Minimap_Mask.tga");
    hud->north = node_resource(hud, "Minimap_North_indicator.tga");
}

static void find_bank_and_widget(hud_state* hud) {
    // The groups are queried with root set to 1 and no parent; their parts name the group's hash
    // as parent instead.
    int bank = find(hud, KEY_BANK_GROUP, HA_TYPE_GROUP, 1, 0, nullptr);
    int show_case = find(hud, KEY_SHOW_CASE_GROUP, HA_TYPE_GROUP, 1, 0, nullptr);
    hud->bank_value = find(hud, KEY_BANK_VALUE, HA_TYPE_TEXT, 0, KEY_BANK_GROUP, nullptr);
    hud->bank_label = find(hud, KEY_BANK_LABEL, HA_TYPE_TEXT, 0, KEY_BANK_GROUP, nullptr);
    hud->show_case_backing =
        find(hud, ha_hash("Show_case_backing"), HA_TYPE_IMAGE, 0, KEY_SHOW_CASE_GROUP, "Show_case_backing.tga");
    // All or nothing: one missing piece clears the flag, although the indices that were found stay
    // stored.
    hud->bank_resolved = bank >= 0 && show_case >= 0 && hud->bank_value >= 0 && hud->bank_label >= 0 &&
                         hud->show_case_backing >= 0;

    int widget = find(hud, KEY_WIDGET_GROUP, HA_TYPE_GROUP, 1, 0, nullptr);
    hud->widget_backing =
        find(hud, ha_hash("Engage_Backing"), HA_TYPE_IMAGE, 0, KEY_WIDGET_GROUP, "Engage_Backing.tga");
    hud->widget_pad_backing =
        find(hud, ha_hash("Engage_DPAD_Backing"), HA_TYPE_IMAGE, 0, KEY_WIDGET_GROUP, "Engage_DPAD_Backing.tga");
    hud->widget_pad_highlight =
        find(hud, KEY_PAD_HIGHLIGHT, HA_TYPE_IMAGE, 0, KEY_WIDGET_GROUP, "Engage_DPAD_Highlight.tga");
    hud->widget_centre_figure = find(hud, KEY_CENTRE_FIGURE, HA_TYPE_IMAGE, 0, KEY_WIDGET_GROUP, nullptr);
    hud->widget_mail_icon = find(hud, ha_hash("Engage_SMS_mail"), HA_TYPE_IMAGE, 1, 0, "Engage_SMS_mail.tga");
    // The same rule as for the bank, over the widget's group and its five images.
    hud->widget_resolved = widget >= 0 && hud->widget_backing >= 0 && hud->widget_pad_backing >= 0 &&
                           hud->widget_pad_highlight >= 0 && hud->widget_centre_figure >= 0 &&
                           hud->widget_mail_icon >= 0;
}

// Relies on hud->layout already naming the new layout. Drag finds its objects by resource name or
// unique key, while the others look for them under the tach group.
static void find_nos_and_shift(hud_state* hud) {
    const hud_package* p = &hud->package;
    if (hud->layout == HUD_LAYOUT_DRAG) {
        hud->nos_backing = node_resource(hud, "Drag_NOS_Backing.tga");
        hud->nos_alpha = node_key(p->objects, p->object_count, KEY_NOS_ALPHA, HA_TYPE_IMAGE);
        hud->shift_icon = node_key(p->objects, p->object_count, KEY_SHIFT_ICON, HA_TYPE_IMAGE);
    } else if (find(hud, KEY_TACH_GROUP, HA_TYPE_GROUP, 1, 0, nullptr) < 0) {
        // Without the group there is no parent to search under, so all three are marked absent
        // together.
        hud->nos_backing = hud->nos_alpha = hud->shift_icon = -1;
    } else {
        hud->nos_backing = find(hud, KEY_NOS_BACKING, HA_TYPE_IMAGE, 0, KEY_TACH_GROUP, "Tach_NOS_Backing.tga");
        hud->nos_alpha = find(hud, KEY_NOS_ALPHA, HA_TYPE_IMAGE, 0, KEY_TACH_GROUP, "Tach_NOS_Alpha.tga");
        hud->shift_icon = find(hud, KEY_SHIFT_ICON, HA_TYPE_IMAGE, 0, KEY_TACH_GROUP, "Shift_Up_Icon.tga");
    }
    // Searched in every layout, whether or not the tach group was found.
    hud->glow_object =
        find(hud, ha_hash("Tach_NOS_Gamebreaker"), HA_TYPE_IMAGE, 1, 0, "Tach_NOS_Gamebreaker.tga");
}

// Outside the drag layout a needle whose turn the gauge cannot take is not drawn.
static void check_needle(hud_state* hud) {
    // The drag layout leaves its needle uncalibrated, and an absent needle is no error here.
    if (hud->layout == HUD_LAYOUT_DRAG || !valid_index(hud, hud->needle)) return;
    hud_package_object* needle = &hud->package.objects[hud->needle];
    if (!ha_needle_calibrate(needle)) {
        // Clearing the placement also takes the needle out of group_extents, which skips objects
        // without one; hence this runs before the centres are computed.
        needle->has_placement = 0;
        diagnostic(hud, "unsupported needle quaternion decomposition; needle omitted");
    }
}

// Free roam has no race texts, so every slot becomes -1 there. Elsewhere the table's choice
// selects the key for each field, which lets the two layouts sharing a file look for different
// texts.
static void find_race_texts(hud_state* hud) {
    const hud_package* p = &hud->package;
    for (int r = 0; r < HUD_RACE_TEXT_COUNT; r++)
        hud->race_texts[r] = hud->layout == HUD_LAYOUT_FREE_ROAM
                                 ? -1
                                 : node_key(p->objects, p->object_count,
                                            hud_race_field_key(HUD_LAYOUTS[hud->layout].choice, r), HA_TYPE_TEXT);
}

// Common exit for a failed load: frees whatever was read and leaves no layout loaded.
static int fail_layout(hud_state* hud, int layout, int released, hud_package* read) {
    if (!released) release_layout(hud);
    // Recording the failed layout makes load_layout answer 0 at once when it is asked for again,
    // without another read. Asking for a different layout in between allows a new attempt.
    hud->layout = layout;
    ha_free(read);
    diagnostic(hud, "requested driving HUD package unavailable");
    return 0;
}

// Returns 1 when the layout is loaded and 0 otherwise. A package that cannot be read does not keep
// the old layout alive: fail_layout releases that too.
int load_layout(hud_state* hud, int layout) {
    if (!hud) return 0;
    // Asking for the current layout costs nothing and repeats the last outcome, success or
    // failure.
    if (layout == hud->layout) return hud->layout_loaded;
    if (layout < 0 || layout >= HUD_LAYOUT_COUNT) {
        hud_package none = {};
        return fail_layout(hud, layout, 0, &none);
    }
    const hud_layout_row* row = &HUD_LAYOUTS[layout];
    const hud_file* f = &hud->files[row->file];
    hud_package read = {};
    if (!f->data || !hud_race_package_read(f->data, f->size, hud_race_package(row->choice), &read))
        return fail_layout(hud, layout, 0, &read);
    // Asking for at least one entry keeps the result non-null for a package without resources, so
    // null can only mean that memory ran out.
    uint64_t n = read.resource_count ? read.resource_count : 1;
    hud_resource_texture* table = (hud_resource_texture*)calloc(n, sizeof *table);
    if (!table) return fail_layout(hud, layout, 0, &read);
    release_layout(hud);
    hud->layout = layout;
    // Ownership of the package's buffers moves with this copy; read must not be freed after it.
    hud->package = read;
    hud->resource_textures = table;

    if (hud->package.rejected) diagnostic(hud, "rejected package objects or references");
    // From here the order counts: the images need the new package and table, the NOS search needs
    // the layout, and the centres need every finder's result.
    load_images(hud, row->file);
    find_key_objects(hud);
    find_bank_and_widget(hud);
    find_nos_and_shift(hud);
    check_needle(hud);
    // Loaded from the free roam file whichever layout is current, then kept across layout changes.
    // hud_free destroys it.
    if (!hud->centre_figure_texture.texture)
        hud->centre_figure_texture = lookup(hud, HUD_WIDGET_FIGURE_KEY, HUD_FILE_FREE_ROAM, HUD_FILE_FREE_ROAM + 1);
    find_race_texts(hud);
    hud_group_centres(hud);
    hud->layout_loaded = 1;
    return 1;
}

// --- group centres -------------------------------------------------------------

static int is_race_text(const hud_state* hud, int object) {
    for (int32_t r : hud->race_texts)
        if (r == object) return 1;
    return 0;
}

// Only texts with a known role may stretch a group; any other text in the package leaves its
// extent alone.
static int text_counts(const hud_state* hud, int i) {
    return is_race_text(hud, i) || i == hud->speed_text || i == hud->gear_text || i == hud->units_text ||
           i == hud->bank_label || i == hud->bank_value;
}

// Selects the images that may stretch a group: race and gauge images, known objects, the ring's
// subtree, and a few dial parts under the tach group. An image outside this choice would shift the
// centre if it were counted.
static int image_counts(const hud_state* hud, int i) {
    if (race_image(hud, i) || drag_gauge(hud, i)) return 1;
    if (i == hud->needle || i == hud->map || i == hud->map_mask || i == hud->north || i == hud->player) return 1;
    if (hud_under(hud, i, hud->target_ring)) return 1;
    const int32_t parts[] = {hud->show_case_backing, hud->widget_backing, hud->widget_pad_backing,
                             hud->widget_pad_highlight, hud->widget_centre_figure, hud->widget_mail_icon,
                             hud->nos_backing,        hud->nos_alpha,     hud->shift_icon,
                             hud->glow_object};
    for (int32_t p : parts)
        if (p >= 0 && p == i) return 1;
    if (!hud_under(hud, i, hud->tach_group)) return 0;
    const char* n = hud_resource_name(hud, i);
    return skin_resource(n) || same(n, "3rdperson_rpmdial.tga") || same(n, "3rdperson_redline.tga");
}

// Pass 1: every object's topmost ancestor.
static void group_of_each(const hud_package* p, int32_t* group) {
    // Follows parents until there is no usable one and stores the object reached; a top object is
    // its own group. With 5 under 3 and 3 under 0, all three get group 0. The step limit ends a
    // loop of links.
    for (uint64_t i = 0; i < p->object_count; i++) {
        int at = (int)i;
        for (int step = 0; step < HA_MAX_CHAIN; step++) {
            int parent = p->objects[at].parent_index;
            if (parent < 0 || (uint64_t)parent >= p->object_count) break;
            at = parent;
        }
        group[i] = at;
    }
}

// Stretches a group's range to take in x. The two tests stay separate because the first point has
// to set both ends: from infinity and -infinity, x = 5 gives 5 and 5. Infinite or NaN values would
// spoil the centre and are dropped.
static void widen(double* lo, double* hi, int g, double x) {
    if (!std::isfinite(x)) return;
    if (x < lo[g]) lo[g] = x;
    if (x > hi[g]) hi[g] = x;
}

// Pass 2: the extents of the groups, from the objects that move with the fit.
static void group_extents(const hud_state* hud, const int32_t* group, double* lo, double* hi) {
    const hud_package* p = &hud->package;
    for (uint64_t i = 0; i < p->object_count; i++) {
        const hud_package_object* o = &p->objects[i];
        if (!o->valid || !o->has_placement) continue;
        int idx = (int)i;
        if (o->type == HA_TYPE_TEXT && text_counts(hud, idx)) {
            // A text contributes only the point of its own origin, not the width of its string.
            const float origin[3] = {0, 0, 0};
            float out[3];
            ha_point(p, idx, origin, out, 0.0);
            widen(lo, hi, group[i], out[0]);
        } else if (o->type == HA_TYPE_IMAGE && image_counts(hud, idx)) {
            // All four corners go through ha_point, since a rotated or mirrored image may have any
            // of them outermost. An unscaled, unrotated image 40 wide centred at x = 100 gives 80
            // to 120.
            float hw = o->size[0] / 2, hh = o->size[1] / 2;
            const float corners[4][3] = {{-hw, -hh, 0}, {hw, -hh, 0}, {hw, hh, 0}, {-hw, hh, 0}};
            for (const auto& c : corners) {
                float out[3];
                ha_point(p, idx, c, out, 0.0);
                widen(lo, hi, group[i], out[0]);
            }
        }
    }
}

// Stores one centre per object, the same for all members of a group. Extents are kept at the index
// of the group's top object, so arrays as long as the object table suffice.
void hud_group_centres(hud_state* hud) {
    uint64_t n = hud->package.object_count ? hud->package.object_count : 1;
    double* centres = (double*)malloc(n * sizeof(double));
    int32_t* group = (int32_t*)malloc(n * sizeof(int32_t));
    double* lo = (double*)malloc(n * sizeof(double));
    double* hi = (double*)malloc(n * sizeof(double));
    if (!centres || !group || !lo || !hi) {
        // free accepts null, so whichever buffers were obtained are returned. group_centres stays
        // as it was, which during load_layout means null.
        free(centres);
        free(group);
        free(lo);
        free(hi);
        diagnostic(hud, "widescreen group classification unavailable; no group moved");
        return;
    }
    for (uint64_t i = 0; i < n; i++) {
        // An empty range has its low end above its high end, which the test below recognises as a
        // group with no counted point.
        lo[i] = INFINITY;
        hi[i] = -INFINITY;
    }
    group_of_each(&hud->package, group);
    group_extents(hud, group, lo, hi);
    for (uint64_t i = 0; i < hud->package.object_count; i++) {
        int g = group[i];
        // A range of 10 to 30 gives 20. NAN marks a group without an extent, which a plain 0 could
        // not, being a possible centre.
        centres[i] = lo[g] <= hi[g] ? (lo[g] + hi[g]) / 2 : NAN;
    }
    free(group);
    free(lo);
    free(hi);
    free(hud->group_centres);
    hud->group_centres = centres;
}
