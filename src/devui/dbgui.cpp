/*
 * Runs the inspector window from start-up to shutdown and supplies the preview texts and enable
 * rules its widgets use. After a successful dbgui_init, each frame goes through dbgui_frame, which
 * builds the window, and then dbgui_render, which draws it; SDL events go in through dbgui_event.
 * Building walks a table of tabs and hands the debug record to the builder of an open tab, which
 * edits it directly. The flag g_started turns the event, frame, render and shutdown calls into
 * no-ops while the backends are down.
 */
#include "devui/dbgui.h"

#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cmath>
#include <cstring>

#include "devui/dbgui_internal.h"
#include "devui/dbgui_shim.h"
#include "rhi/rhi_gl_state.h"

namespace {

const char* const k_camera_options[] = {"Bumper", "Hood", "Close", "Far", "Super Far"};

// Indexed by category number; the "?" entries hold the unnamed numbers 5 to 9, so that BODY stays
// at 10.
const char* const k_mesh_categories[] = {
    "ROAD", "TERRAIN", "OTHER", "SKY",   "GLOW", "?",         "?",    "?",        "?",
    "?",    "BODY",    "GLASS", "LIGHT", "TIRE", "MISC", "BRAKELIGHT", "MECH", "INTERIOR",
};

int g_started = 0;

// A name from a data file, within its field, for a preview.
template <size_t N>
const char* bounded(const char (&name)[N]) {
    // Each field length N has its own buffer, and the next call with the same N overwrites it. Use
    // the result before asking for another. The precision of N - 1 stops the read inside a field
    // that lacks a terminator.
    static char text[256];
    static_assert(N < sizeof text, "preview buffer too small");
    snprintf(text, sizeof text, "%.*s", (int)(N - 1), name);
    return text;
}

}  // namespace

const char* dbgui_camera_name(int32_t option) {
    return option >= 0 && option < (int32_t)IM_ARRAYSIZE(k_camera_options) ? k_camera_options[option] : "?";
}

const char* dbgui_mesh_category(const dbg_state* dbg, int32_t mesh) {
    // Without a category list every mesh reads as ROAD, even for an index that would otherwise
    // give "?".
    if (!dbg->inspect_categories) return "ROAD";
    if (mesh < 0 || mesh >= dbg->inspect_part_count) return "?";
    int32_t c = dbg->inspect_categories[mesh];
    return c >= 0 && c < (int32_t)IM_ARRAYSIZE(k_mesh_categories) ? k_mesh_categories[c] : "?";
}

const char* dbgui_track_preview(const dbg_state* dbg) {
    // The index is checked against the part of the list that is shown: with 80 tracks, index 70
    // gives "?" although its name exists.
    int32_t n = dbg->track_count < DBGUI_TRACKS_SHOWN ? dbg->track_count : DBGUI_TRACKS_SHOWN;
    if (!dbg->track_names || dbg->track_index < 0 || dbg->track_index >= n) return "?";
    return bounded(dbg->track_names[dbg->track_index]);
}

const char* dbgui_rim_preview(const dbg_state* dbg) {
    int32_t n = dbg->rim_brand_count < DBGUI_RIM_BRANDS_SHOWN ? dbg->rim_brand_count : DBGUI_RIM_BRANDS_SHOWN;
    if (!dbg->rim_brands || dbg->rim_brand < 0 || dbg->rim_brand >= n) return "?";
    return bounded(dbg->rim_brands[dbg->rim_brand]);
}

// Bounds the stored count to the entries array, so callers can loop on the result: -1 gives 0 and
// 300 gives 256. A missing catalogue or a slot out of range also gives 0.
static int slot_count(const dbg_state* dbg, int slot) {
    if (!dbg->parts_catalog || slot < 0 || slot >= MOD_SLOT_COUNT) return 0;
    int32_t n = dbg->parts_catalog->slots[slot].count;
    return n < 0 ? 0 : n > MOD_LIST_ENTRIES ? MOD_LIST_ENTRIES : n;
}

// Speed may be signed, hence both limits. A NaN speed fails both and counts as moving, which keeps
// the part and kit choices disabled.
static int car_standing(const dbg_state* dbg) { return dbg->car_speed_kmh <= 1.0f && dbg->car_speed_kmh >= -1.0f; }

const char* dbgui_part_preview(const dbg_state* dbg, int slot) {
    int n = slot_count(dbg, slot);
    // Entry 0 is the stock or preset choice, so a list of one offers nothing to fit. An installed
    // id absent from a longer list falls through to "Stock / none".
    if (n < 2) return "Not available for this car";
    const mod_list* list = &dbg->parts_catalog->slots[slot];
    for (int i = 0; i < n; i++)
        if (list->entries[i].id == dbg->installed_parts.slot_id[slot]) return bounded(list->entries[i].label);
    return "Stock / none";
}

int dbgui_part_disabled(const dbg_state* dbg, int slot) { return slot_count(dbg, slot) <= 1 || !car_standing(dbg); }

void dbgui_kit_label(int32_t kit, char out[32]) {
    snprintf(out, 32, "KIT%02d%s", (int)kit, kit == 0 ? " (stock)" : "");
}

int dbgui_kit_disabled(const dbg_state* dbg) { return !car_standing(dbg) || dbg->kit_count < 2; }

int dbgui_aniso_top(float device_max) {
    // Written as a negation so that NaN is refused too. From there the loop finds the largest
    // power of two within the maximum: 16 gives 4 and 12 gives 3.
    if (!(device_max >= 2.0f)) return -1;
    int top = 0;
    while (top < 10 && (float)(1 << (top + 1)) <= device_max) top++;
    return top;
}

// Rounds down to a power of two: 6 gives level 2, since 4 fits and 8 does not. Values below 2 give
// 0, as does a top of -1.
int dbgui_aniso_level(float anisotropy, int top) {
    int level = 0;
    while (level < top && (float)(1 << (level + 1)) <= anisotropy) level++;
    return level;
}

void part_selector(dbg_state* dbg, int slot) {
    if (!dbg->parts_catalog || slot < 0 || slot >= MOD_SLOT_COUNT) return;
    int n = slot_count(dbg, slot);
    const mod_list* list = &dbg->parts_catalog->slots[slot];
    ImGui::BeginDisabled(dbgui_part_disabled(dbg, slot) != 0);
    if (dbgui_begin_combo(kz_part_labels[slot], dbgui_part_preview(dbg, slot))) {
        for (int i = 0; i < n; i++) {
            const mod_entry* e = &list->entries[i];
            // Entries may carry equal labels, so the row index keeps their widget ids apart.
            ImGui::PushID(i);
            char label[MOD_LABEL_LEN + 1];
            snprintf(label, sizeof label, "%.*s", MOD_LABEL_LEN - 1, e->label);
            if (dbgui_selectable(label, e->id == dbg->installed_parts.slot_id[slot])) {
                // The slot and the id form one request. The id alone cannot signal it, because 0
                // is a valid choice.
                dbg->part_slot_request = slot;
                dbg->part_id_request = e->id;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

// ---------------------------------------------------------------------------
// Life cycle

int dbgui_init(SDL_Window* window, void* gl_context) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the window's place lives in memory only
    io.ConfigWindowsResizeFromEdges = true;
    io.ConfigWindowsMoveFromTitleBarOnly = false;
    ImGui::StyleColorsDark();
    // Each failure undoes what has already started, in reverse order, and leaves g_started at 0.
    if (!ImGui_ImplSDL2_InitForOpenGL(window, gl_context)) {
        ImGui::DestroyContext();
        return 0;
    }
    if (!ImGui_ImplOpenGL2_Init()) {
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        return 0;
    }
    g_started = 1;
    return 1;
}

int dbgui_event(const SDL_Event* event) { return g_started && ImGui_ImplSDL2_ProcessEvent(event) ? 1 : 0; }

// These three test for a context rather than g_started, so they also answer for a context made
// without the backends.
int dbgui_want_mouse(void) { return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureMouse ? 1 : 0; }
int dbgui_want_keyboard(void) { return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureKeyboard ? 1 : 0; }
int dbgui_want_text(void) { return ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput ? 1 : 0; }

void dbgui_frame(dbg_state* dbg) {
    if (!g_started) return;
    // The backends go first because they supply the display size, timing and input that NewFrame
    // consumes.
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    dbgui_build(dbg);
}

void dbgui_render(void) {
    if (!g_started) return;
    ImGui::Render();
    GLint program = 0;
    gls_get_integerv(GL_CURRENT_PROGRAM, &program);
    // The backend draws from client-side arrays with the fixed pipeline.
    glsUseProgram(0);
    // With a buffer bound, the backend's array pointers would be taken as offsets into that
    // buffer. An enabled attribute 0 array would likewise replace the fixed pipeline's vertex
    // positions.
    glsBindBuffer(GL_ARRAY_BUFFER, 0);
    glsBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glsDisableVertexAttribArray(0);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    // Code that draws later must bind its own buffers and enable attribute 0 again.
    glsUseProgram((GLuint)program);
}

void dbgui_shutdown(void) {
    if (!g_started) return;
    // The backends keep their data in the context, so they stop before it is destroyed.
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    dbgui_reset();
    ImGui::DestroyContext();
    g_started = 0;
}

void dbgui_reset(void) {
    dbgui_shop_reset();
    dbgui_marks_reset();
    dbgui_nav_reset();
}

// ---------------------------------------------------------------------------
// The window

struct tab_entry {
    const char* label;
    void (*build)(dbg_state*);
};

// Tabs appear in this order. The label also serves as the tab's id, so it must be unique here.
static const tab_entry k_tabs[] = {
    {"Race Log", dbgui_tab_race_log},
    {"Modification", dbgui_tab_modification},
    {"Vehicle Diagnostics", dbgui_tab_vehicle},
    {"Lighting & Environment", dbgui_tab_lighting},
    {"World & Entities", dbgui_tab_world},
    {"Placement Marks", dbgui_tab_marks},
    {"Engine Telemetry", dbgui_tab_telemetry},
    {"Navigation & Races", dbgui_tab_navigation},
};

void dbgui_build(dbg_state* dbg) {
    dbgui_notes_clear();
    ImGui::SetNextWindowSize(ImVec2(620, 720), ImGuiCond_FirstUseEver);
    bool shown = ImGui::Begin("RKPZ9 Master Inspector");
    // Cleared even when the window is collapsed, and before the tabs run. A request a tab raises
    // therefore lasts until the next build, and the driver has to read it before then.
    dbg->car_request = -1;
    dbg->track_request = -1;
    if (shown &&
        ImGui::BeginTabBar("MasterInspectorTabs", ImGuiTabBarFlags_TabListPopupButton | ImGuiTabBarFlags_FittingPolicyScroll)) {
        for (const tab_entry& t : k_tabs) {
            if (dbgui_tab(t.label)) {
                t.build(dbg);
                ImGui::EndTabItem();
            }
        }
        ImGui::EndTabBar();
    }
    // Begin needs its End even when it returns false, unlike the tab bar and tab items, which are
    // ended only when open.
    ImGui::End();
}
