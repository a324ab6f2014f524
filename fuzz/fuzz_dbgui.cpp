// Every tab of the developer inspector built headless over a debug record
// filled from the input: counts within their arrays, any indices, any
// floats (NaN and infinities among them), texts without terminators.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "data/kz_raceai.h"
#include "devui/dbgui.h"
#include "devui/dbgui_shim.h"
#include "world/world.h"

namespace {

// These size the arrays in lists and also cap the counts drawn in fill, so a count never exceeds
// its array.
enum { CARS = 64, NODES = 512, LINKS = 512, EVENTS = 16, BARRIERS = 32, GPS = 64, DEFS = 32, PARTS = 64 };

// Hands out the input front to back. Once it is spent every read gives zero, so short inputs still
// fill every field and need no length checks.
struct source {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (!n) return 0;
        n--;
        return *p++;
    }
    void fill(void* out, size_t size) {
        uint8_t* o = (uint8_t*)out;
        for (size_t i = 0; i < size; i++) o[i] = byte();
    }
    int32_t i32() {
        int32_t v;
        fill(&v, sizeof v);
        return v;
    }
    // Inclusive of max: with CARS, byte 70 gives 70 % 65 = 5. One byte is drawn, so counts capped
    // at NODES or LINKS reach 255 at most.
    int32_t count(int32_t max) { return (int32_t)(byte() % (uint32_t)(max + 1)); }
};

// Backing storage for the pointers in dbg_state. It is overwritten as raw bytes for each input, so
// any pointer inside it has to be reset before use.
struct lists {
    char cars[CARS][64];
    char tracks[CARS][64];
    char rims[CARS][24];
    char vinyls[CARS][32];
    int32_t kits[CARS];
    mod_catalog parts;
    int32_t categories[PARTS], vertices[PARTS];
    float nodes[2 * NODES];
    int32_t links[2 * LINKS];
    int32_t districts[NODES];
    int32_t gps[GPS];
    race_event events[EVENTS];
    nav_barrier barriers[BARRIERS];
    race_record race;
    race_ai_source settings;
    race_log log;
    scripted_def defs[DEFS];
};

lists* g_lists = nullptr;
ImGuiContext* g_context = nullptr;

// Runs once; the context and the lists are kept for later inputs. A null IniFilename stops ImGui
// from reading or writing a settings file, and fetching the font pixels builds the atlas that
// NewFrame needs when no renderer backend does it.
void start() {
    if (g_context) return;
    g_lists = new lists();
    g_context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 1200);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

// Indices into node-sized tables stay any value: the inspector must check
// them itself.
void fill(source* s, dbg_state* dbg) {
    lists* L = g_lists;
    // Must come first, since the fixes to single members below would be overwritten by it. It also
    // takes its bytes first: an input no longer than lists leaves zeros for everything after.
    s->fill(L, sizeof *L);
    // Relies on the member order of dbg_state: a pointer placed ahead of car_names would receive
    // raw input bytes.
    s->fill(dbg, offsetof(dbg_state, car_names));  // settings and live values up to the lists
    dbg->car_names = L->cars;
    dbg->car_count = s->count(CARS);
    dbg->car_index = s->i32();
    // The low bit chooses between the array and null, while the count is drawn separately, so a
    // null list can come with a nonzero count.
    dbg->track_names = (s->byte() & 1) ? L->tracks : nullptr;
    dbg->track_count = s->count(CARS);
    dbg->track_index = s->i32();
    dbg->rim_brands = L->rims;
    dbg->rim_brand_count = s->count(CARS);
    dbg->rim_brand = s->i32();
    dbg->rim_style = s->i32();
    dbg->parts_catalog = &L->parts;
    for (mod_list& m : L->parts.slots) m.count = s->i32();
    s->fill(&dbg->installed_parts, sizeof dbg->installed_parts);
    dbg->kit_list = L->kits;
    dbg->kit_count = s->count(CARS);
    dbg->kit_current = s->i32();
    dbg->vinyl_names = L->vinyls;
    dbg->vinyl_count = s->count(CARS);
    dbg->vinyl_selected = s->i32();
    dbg->vinyl_catalogue_loaded = s->byte() & 1;
    dbg->perf_source_present = s->byte() & 1;
    dbg->staged_active = s->byte() & 1;
    dbg->engine_level = s->i32();
    dbg->gearbox_level = s->i32();
    dbg->stock_valid = s->byte() & 1;
    s->fill(dbg->stock_values, sizeof dbg->stock_values);
    dbg->inspect_part_count = s->count(PARTS);
    dbg->inspect_categories = (s->byte() & 1) ? L->categories : nullptr;
    dbg->inspect_vertex_counts = L->vertices;
    dbg->inspect_mesh = s->i32();
    dbg->nav_node_count = s->count(NODES);
    dbg->nav_nodes = L->nodes;
    dbg->nav_link_count = s->count(LINKS);
    dbg->nav_links = L->links;
    dbg->nav_node_districts = (s->byte() & 1) ? L->districts : nullptr;
    dbg->district_count = s->i32();
    s->fill(dbg->district_codes, sizeof dbg->district_codes);
    s->fill(dbg->district_names, sizeof dbg->district_names);
    // The remainder keeps the sign, so values end in -512..511: -1000 becomes -488, while -512 is
    // left alone.
    for (int32_t& n : L->districts)
        if (n >= NODES || n < -NODES) n %= NODES;  // any district index, positive or negative
    // Results span -519..519, so negatives and 512..519 miss the table: 1035 % 520 = 515.
    for (int32_t& n : L->links) n = n % (NODES + 8);  // some outside the node table
    for (int32_t& n : L->gps) n = n % (NODES + 8);
    dbg->gps_route = L->gps;
    dbg->gps_route_nodes = s->count(GPS);
    s->fill(dbg->nav_extent, sizeof dbg->nav_extent);
    dbg->race_events = L->events;
    dbg->race_event_count = s->count(EVENTS);
    dbg->event_barriers = L->barriers;
    dbg->event_barrier_count = s->count(BARRIERS);
    dbg->event_mode = s->byte() & 1;
    dbg->event_row = s->i32();
    dbg->player_race_record = (s->byte() & 1) ? &L->race : nullptr;
    dbg->race_ai_settings = (s->byte() & 1) ? &L->settings : nullptr;
    dbg->race_ai_entry = s->i32();
    dbg->race_ai_entry_used = s->i32();
    dbg->race_log_writer = (s->byte() & 1) ? &L->log : nullptr;
    // The raw fill left input bytes in this pointer; null replaces them before the log is handed
    // to the inspector.
    L->log.file = nullptr;
    dbg->nearby_count = s->i32();
    dbg->entity_defs = L->defs;
    dbg->entity_def_count = s->count(DEFS);
    dbg->heat.stuck_count = s->i32();
    // Gives -5..5, negatives included.
    dbg->heat_layer = s->i32() % 6;
}

const char* const k_tabs[] = {"Race Log",        "Modification",     "Vehicle Diagnostics", "Lighting & Environment",
                              "World & Entities", "Placement Marks", "Engine Telemetry",    "Navigation & Races"};
const char* const k_shops[] = {"Body", "Specialties", "Graphics", "Performance", "Safe House"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    start();
    ImGui::SetCurrentContext(g_context);
    dbgui_reset();
    source s = {data, size};
    dbg_state* dbg = new dbg_state();
    fill(&s, dbg);
    ImGuiIO& io = ImGui::GetIO();
    // Each axis gets 0..1275 in steps of 5: always within the 1280 width, but up to 75 below the
    // 1200 height.
    io.MousePos = ImVec2((float)(s.byte() * 5), (float)(s.byte() * 5));
    for (const char* tab : k_tabs) {
        dbgui_open_tab(tab);
        // Three frames per tab: the first with only the tab requested, the second with a shop
        // requested too, the third with no new request, so a selection that takes effect a frame
        // late is still built.
        for (int f = 0; f < 3; f++) {
            if (f == 1) dbgui_open_tab(k_shops[s.byte() % 5]);
            ImGui::NewFrame();
            // ImGui finds the window by this exact title and ignores the call while no such window
            // exists, so it has no effect until dbgui_build has created it once.
            ImGui::SetWindowSize("RKPZ9 Master Inspector", ImVec2(1100, 1100));
            dbgui_build(dbg);
            ImGui::Render();
        }
    }
    delete dbg;
    return 0;
}
