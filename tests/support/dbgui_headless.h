// The developer inspector built headless on the library's own context (no
// platform or renderer backend): frames with input through the library's io,
// clicks aimed at items by the labels the inspector notes, and a full debug
// record with every list the inspector shows.
#pragma once
#include <imgui.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/kz_raceai.h"
#include "devui/dbgui.h"
#include "devui/dbgui_shim.h"
#include "world/world.h"

struct dbgui_headless {
    ImGuiContext* context = nullptr;
    dbgui_headless() {
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 1200);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.MousePos = ImVec2(-1000, -1000);
        dbgui_reset();
    }
    ~dbgui_headless() {
        ImGui::SetCurrentContext(context);
        dbgui_reset();
        ImGui::DestroyContext(context);
    }
    void frame(dbg_state* dbg) {
        ImGui::SetCurrentContext(context);
        ImGui::NewFrame();
        // Tall enough that every tab's widgets lie inside the window.
        ImGui::SetWindowSize("RKPZ9 Master Inspector", ImVec2(1100, 1100));
        dbgui_build(dbg);
        ImGui::Render();
    }
    void frames(dbg_state* dbg, int n) {
        for (int i = 0; i < n; i++) frame(dbg);
    }
    // Presses over the item and reads the field in the frame of the release,
    // before the next frame's start resets it (the car and track requests).
    int32_t release_reading(dbg_state* dbg, const char* label, const int32_t* field) {
        ImVec2 at;
        if (!centre(label, &at)) return -100;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frames(dbg, 3);
        io.MouseDown[0] = true;
        frames(dbg, 2);
        io.MouseDown[0] = false;
        ImGui::NewFrame();
        dbgui_build(dbg);
        int32_t v = *field;
        ImGui::Render();
        return v;
    }
    bool centre(const char* label, ImVec2* out) {
        dbgui_rect r;
        if (!dbgui_item_rect(label, &r)) return false;
        *out = ImVec2((r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f);
        return true;
    }
    // Hovers, presses and lets go of a mouse button over the item; false
    // when the item was not drawn in the latest frame.
    bool click(dbg_state* dbg, const char* label, int button = 0) {
        ImVec2 at;
        if (!centre(label, &at)) return false;
        click_at(dbg, at, button);
        return true;
    }
    // A popup that just opened takes the mouse only a few frames later, so
    // the pointer rests three frames before it presses.
    void click_at(dbg_state* dbg, ImVec2 at, int button) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frames(dbg, 3);
        io.MouseDown[button] = true;
        frames(dbg, 2);
        io.MouseDown[button] = false;
        // A combo opened by the click takes the pointer only after a frame
        // of rest.
        frames(dbg, 2);
    }
    // Opens a tab (or a shop tab) and builds two frames so that its body is
    // drawn and noted.
    void open(dbg_state* dbg, const char* tab) {
        dbgui_open_tab(tab);
        frames(dbg, 2);
    }
    void key(dbg_state* dbg, int scancode, bool shift = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyShift = shift;
        io.KeysDown[scancode] = true;
        frame(dbg);
        io.KeysDown[scancode] = false;
        frame(dbg);
        io.KeyShift = false;
    }
};

// A record with every list: 3 cars, 2 tracks, a part catalogue, kits, rim
// brands, vinyls, a small road network over two districts, two race events
// and race-AI settings with set-ups for them.
struct dbgui_full_record {
    dbg_state dbg;
    char cars[3][64] = {"HUMMER", "CORVETTE", "GOLF"};
    char tracks[2][64] = {"STREAML4RA", "DOCKL4RA"};
    mod_catalog parts = {};
    int32_t kits[3] = {0, 1, 4};
    char rims[3][24] = {"ALPHA", "BRAVO", "CHARLIE"};
    char vinyls[3][32] = {"FLAMES", "STRIPES", "TRIBAL"};
    float nodes[8] = {0, 0, 100, 0, 200, 0, 200, 100};
    int32_t links[6] = {0, 1, 1, 2, 2, 3};
    int32_t districts[4] = {0, 0, 1, 1};
    race_event events[2] = {};
    race_ai_source settings = {};
    dbgui_full_record() {
        dbg.car_names = cars;
        dbg.car_count = 3;
        dbg.car_index = 0;
        snprintf(dbg.car_name, sizeof dbg.car_name, "HUMMER");
        dbg.track_names = tracks;
        dbg.track_count = 2;
        snprintf(dbg.track_name, sizeof dbg.track_name, "STREAML4RA");
        for (int s = 0; s < MOD_SLOT_COUNT; s++) {
            parts.slots[s].count = s == 4 ? 1 : 3;
            for (int i = 0; i < 3; i++) {
                parts.slots[s].entries[i].id = i == 0 ? 0 : 100 + i;
                snprintf(parts.slots[s].entries[i].label, MOD_LABEL_LEN, "%s", i == 0 ? "Stock / none" : i == 1 ? "KIT01 piece" : "KIT02 piece");
            }
        }
        dbg.parts_catalog = &parts;
        dbg.installed_parts.slot_id[0] = 101;
        dbg.kit_list = kits;
        dbg.kit_count = 3;
        dbg.rim_brands = rims;
        dbg.rim_brand_count = 3;
        dbg.rim_style = 1;
        dbg.vinyl_names = vinyls;
        dbg.vinyl_count = 3;
        dbg.vinyl_catalogue_loaded = 1;
        dbg.nav_nodes = nodes;
        dbg.nav_node_count = 4;
        dbg.nav_links = links;
        dbg.nav_link_count = 3;
        dbg.nav_node_districts = districts;
        dbg.district_count = 2;
        memcpy(dbg.district_codes[0], "SH", 3);
        memcpy(dbg.district_codes[1], "CN", 3);
        dbg.nav_extent[0] = 0;
        dbg.nav_extent[1] = 200;
        dbg.nav_extent[2] = 0;
        dbg.nav_extent[3] = 100;
        events[0].id = 4001;
        snprintf(events[0].info.name, sizeof events[0].info.name, "Harbour Loop");
        events[0].info.mode = 1;
        events[0].length = 12;
        events[1].id = 4002;
        snprintf(events[1].info.name, sizeof events[1].info.name, "Dock Sprint");
        events[1].info.mode = 6;
        events[1].length = 8;
        dbg.race_events = events;
        dbg.race_event_count = 2;
        settings.config_count = 3;
        const struct {
            const char* name;
            uint16_t event;
            int32_t racers;
        } cfg[3] = {{"LOOP THREE", 4001, 3}, {"DOCK FIVE", 4002, 5}, {"DOCK THREE", 4002, 3}};
        for (int i = 0; i < 3; i++) {
            snprintf(settings.configs[i].name, RACE_AI_NAME_LEN, "%s", cfg[i].name);
            settings.configs[i].event_ids[0] = cfg[i].event;
            settings.configs[i].opponent_count = cfg[i].racers;
        }
        dbg.race_ai_settings = &settings;
    }
};
