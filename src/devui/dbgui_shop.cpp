// The "Race Log" and "Modification" tabs: the race log's controls and the
// five shop tabs.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "devui/dbgui.h"
#include "devui/dbgui_internal.h"
#include "devui/dbgui_shim.h"

namespace {

// Created when the vinyl list is first drawn and freed by dbgui_shop_reset; it is null in between,
// so drawing after a reset starts with an empty search.
ImGuiTextFilter* g_vinyl_filter = nullptr;

// Indexed by package level, 0 to 3. level_combo tests against a written-out 4 before it reads
// here, so the two must change together.
const char* const k_levels[] = {"Stock", "Street / L1", "Pro / L2", "Extreme / L3"};
const char* const k_detail[] = {"Low", "Medium", "High"};

// A published text shown within its field, whatever the driver left in it.
template <size_t N>
void field_text(const char (&text)[N]) {
    // The precision ends the read after N - 1 characters even if the field has no terminator; N
    // comes from the array type, so a plain pointer won't compile.
    ImGui::Text("%.*s", (int)(N - 1), text);
}

template <size_t N>
int field_empty(const char (&text)[N]) {
    return text[0] == 0;
}

// log->marks is a running count that can exceed the ring, so the loop walks the last RACE_LOG_RING
// mark numbers and folds each into its slot. With a ring of 64 and 70 marks, k runs from 6 to 69:
// the first line reads "#7" from slot 6, and k = 64 reads slot 0.
void race_log_marks(const race_log* log) {
    ImGui::BeginChild("RaceProblemMarks", ImVec2(0, 220), true);
    int32_t total = log->marks < 0 ? 0 : log->marks;
    int32_t shown = total < RACE_LOG_RING ? total : RACE_LOG_RING;
    for (int32_t k = total - shown; k < total; k++) {
        const race_log_mark* m = &log->ring[k % RACE_LOG_RING];
        // Ticks become seconds at 60 to the second, so tick 90 shows as 1.50s; mark numbers are
        // shown from 1.
        ImGui::Text("#%ld %.2fs event%d gate%d (%.2f, %.2f, %.2f) %.1f km/h", (long)k + 1, m->tick / 60.0, m->event_id,
                    m->next_gate, m->x, m->y, m->z, m->kmh);
        ImGui::Text("%.*s | %.*s", RACE_LOG_MESH_NAME - 1, m->mesh, RACE_LOG_NOTE - 1, m->note);
    }
    // EndChild is due whether or not BeginChild reported the child visible, unlike the ends of
    // combos, list boxes and tabs.
    ImGui::EndChild();
}

}  // namespace

void dbgui_shop_reset(void) {
    delete g_vinyl_filter;
    // vinyl_section tests this pointer to decide whether to make a new filter, so it must not keep
    // the deleted address.
    g_vinyl_filter = nullptr;
}

void dbgui_tab_race_log(dbg_state* dbg) {
    dbgui_check("Record each race automatically", &dbg->race_log_auto);
    ImGui::TextWrapped("Press . once where a problem occurs. It saves the exact location, ground asset, race progress and "
                       "nearby vehicle states. Recording continues with the panel closed.");
    // Edits the record's own buffer in place, with its size from sizeof, so the field has to stay
    // an array. InputText has no wrapper, hence the separate note.
    ImGui::InputText("Problem note", dbg->race_log_note, sizeof dbg->race_log_note);
    dbgui_note("Problem note");
    const race_log* log = dbg->race_log_writer;
    // Without a writer the tab ends after its settings, since everything below reads through log.
    if (!log) return;
    ImGui::Text("%s | %ld samples | %ld marks", log->file ? "Recording" : "Stopped", (long)log->samples,
                (long)log->marks);
    // The log buttons only raise request flags in the record; nothing in this tab starts, marks,
    // saves or flushes the log itself.
    if (dbgui_button("Start recording")) dbg->race_log_start_request = 1;
    ImGui::SameLine();
    if (dbgui_button("Mark problem (.)")) dbg->race_log_mark_request = 1;
    ImGui::SameLine();
    if (dbgui_button("Finish and save")) dbg->race_log_stop_request = 1;
    ImGui::SameLine();
    if (dbgui_button("Flush to file")) dbg->race_log_flush_request = 1;
    ImGui::SameLine();
    char path[RACE_LOG_PATH];
    snprintf(path, sizeof path, "%.*s", RACE_LOG_PATH - 1, log->path);
    if (dbgui_button("Copy file path")) ImGui::SetClipboardText(path);
    if (path[0]) ImGui::TextWrapped("%s", path);
    else ImGui::TextWrapped("A file will be created beside the executable when recording starts.");
    field_text(log->status);
    race_log_marks(log);
    dbgui_text_disabled("The file retains every mark; this panel shows the latest 64.");
}

// ---------------------------------------------------------------------------
// Modification

static void car_combo(dbg_state* dbg) {
    if (!dbg->car_names || dbg->car_count <= 0) return;
    char preview[32];
    snprintf(preview, sizeof preview, "%.31s", dbg->car_name);
    if (dbgui_begin_combo("Car", preview)) {
        for (int32_t i = 0; i < dbg->car_count; i++) {
            char name[64];
            snprintf(name, sizeof name, "%.63s", dbg->car_names[i]);
            ImGui::PushID((int)i);
            // Only a request is set: car_index is not moved here, and picking the current car asks
            // for nothing. The row index serves as the ID, so two cars with the same shown name
            // stay separate items.
            if (dbgui_selectable(name, i == dbg->car_index) && i != dbg->car_index) dbg->car_request = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    dbgui_text_disabled("Car changes apply when the vehicle bundle is ready; the session stays open.");
}

static void kit_section(dbg_state* dbg) {
    if (!dbgui_section("Body kit preset", false)) return;
    ImGui::Text("%.31s: %d available kits (including stock)", dbg->car_name, dbg->kit_count);
    char preview[32];
    dbgui_kit_label(dbg->kit_current, preview);
    // This pair brackets the combo from outside its if, so it stays balanced while the combo is
    // closed.
    ImGui::BeginDisabled(dbgui_kit_disabled(dbg) != 0);
    if (dbgui_begin_combo("Installed kit", preview)) {
        // A null kit_list leaves the combo without rows even when kit_count is positive.
        for (int32_t i = 0; dbg->kit_list && i < dbg->kit_count; i++) {
            char label[32];
            dbgui_kit_label(dbg->kit_list[i], label);
            ImGui::PushID((int)i);
            // The request carries the kit's number from kit_list, not the row: with a list of 0,
            // 2, 5 the third row asks for 5. Unlike the car and wheel combos, picking the current
            // kit sets the request too.
            if (dbgui_selectable(label, dbg->kit_list[i] == dbg->kit_current)) dbg->kit_request = dbg->kit_list[i];
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    // The count includes stock, so 1 means there is nothing to switch to.
    if (dbg->kit_count == 1) ImGui::Text("This car has no optional body kits in its archive.");
    ImGui::Text("Stop the car to change kits. K cycles available kits.");
    if (!field_empty(dbg->kit_status)) field_text(dbg->kit_status);
}

static void rims_section(dbg_state* dbg) {
    if (!dbgui_section("Rims", true)) return;
    if (!dbg->rim_brands || dbg->rim_brand_count <= 0) {
        ImGui::Text("wheel library not loaded");
        return;
    }
    int32_t n = dbg->rim_brand_count < DBGUI_RIM_BRANDS_SHOWN ? dbg->rim_brand_count : DBGUI_RIM_BRANDS_SHOWN;
    if (dbgui_begin_combo("wheel brand", dbgui_rim_preview(dbg))) {
        for (int32_t i = 0; i < n; i++) {
            char name[24];
            snprintf(name, sizeof name, "%.23s", dbg->rim_brands[i]);
            ImGui::PushID((int)i);
            if (dbgui_selectable(name, i == dbg->rim_brand) && i != dbg->rim_brand) {
                // The brand is stored at once and rim_request signals the change, as it does for a
                // new style; the style number is kept when the brand changes.
                dbg->rim_brand = i;
                dbg->rim_request = 1;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (dbgui_slider_int("wheel style", &dbg->rim_style, 1, 8, "%d")) dbg->rim_request = 1;
    if (dbg->rim_load_failed) ImGui::Text("Could not load that wheel. Current wheels kept.");
}

static void shop_body(dbg_state* dbg) {
    ImGui::Text("Green / Body Shop");
    dbgui_text_disabled("Stop the car to replace parts.");
    // Two slots in this range are missing because they are drawn elsewhere: 7 in shop_specialties
    // and 6 under the engine cover mesh in dbgui_tab_vehicle.
    for (int slot : {0, 1, 2, 3, 4, 5, 8, 9, 10}) part_selector(dbg, slot);
    kit_section(dbg);
    rims_section(dbg);
    ImGui::TextWrapped("Not yet supported: mirrors, carbon fibre conversion, wide body kits, rim sizing.");
}

static void shop_specialties(dbg_state* dbg) {
    ImGui::Text("Yellow / Car Specialties Shop");
    part_selector(dbg, 7);
    if (dbgui_section("Neon Underglow", true)) {
        dbgui_check("neon on", &dbg->neon_on);
        dbgui_colour("neon colour", dbg->neon_colour);
        dbgui_slider("intensity", &dbg->neon_intensity, 0.0f, 1.5f, "%.3f");
    }
    ImGui::TextWrapped("Driving effects: hold L for high beams, J to flash, N for nitro. Beam preview and aiming are in "
                       "Lighting & Environment.");
    ImGui::TextWrapped("Not yet supported: custom gauges, doors, split hoods, hydraulics, engine/trunk neon, nitrous "
                       "purge, spinners, window tint.");
}

static const char* vinyl_name(const dbg_state* dbg, int32_t current) {
    // Selections count from 1, with 0 for no vinyl: with 10 names, 3 gives vinyl_names[2], while
    // 0, 11 or a missing table give "None".
    if (current < 1 || current > dbg->vinyl_count || !dbg->vinyl_names) return "None";
    return dbg->vinyl_names[current - 1];
}

static void vinyl_section(dbg_state* dbg) {
    if (!dbgui_section("Vinyl", true)) return;
    if (!dbg->vinyl_catalogue_loaded) {
        // Raised on each draw until the catalogue is there, but only while the section is open; a
        // closed section asks for nothing.
        dbg->vinyl_catalogue_request = 1;
        dbgui_text_disabled("Loading this car's vinyl catalogue...");
        return;
    }
    ImGui::Text("Selected: %.31s", vinyl_name(dbg, dbg->vinyl_selected));
    // In vinyl_request 0 asks for removal and i + 1 for design i, the same numbering as
    // vinyl_selected.
    if (dbgui_button("Remove vinyl")) dbg->vinyl_request = 0;
    dbgui_text_disabled("%d designs", dbg->vinyl_count);
    if (!g_vinyl_filter) g_vinyl_filter = new ImGuiTextFilter();
    g_vinyl_filter->Draw("Search vinyl");
    dbgui_note("Search vinyl");
    if (ImGui::BeginListBox("##vinyl_list", ImVec2(-1.0f, 180.0f))) {
        if (dbgui_selectable("None", dbg->vinyl_selected == 0)) dbg->vinyl_request = 0;
        for (int32_t i = 0; dbg->vinyl_names && i < dbg->vinyl_count; i++) {
            char name[32];
            snprintf(name, sizeof name, "%.31s", dbg->vinyl_names[i]);
            // The search sees the name as shown, cut to 31 characters, so text beyond the cut is
            // not found.
            if (!g_vinyl_filter->PassFilter(name)) continue;
            // i is the place in the full list, not among the filtered rows, so typing in the
            // search shifts neither the IDs nor the design a row asks for.
            ImGui::PushID((int)i);
            if (dbgui_selectable(name, dbg->vinyl_selected == i + 1)) dbg->vinyl_request = i + 1;
            ImGui::PopID();
        }
        ImGui::EndListBox();
    }
    dbgui_text_disabled("One vinyl at a time. Changing cars clears the selection.");
    if (!field_empty(dbg->vinyl_status)) field_text(dbg->vinyl_status);
}

static void paint_button(dbg_state* dbg, const char* label, float r, float g, float b) {
    if (!dbgui_button(label)) return;
    // The preset also switches custom paint on, because body_colour is an override that this flag
    // enables.
    dbg->custom_paint = 1;
    dbg->body_colour[0] = r;
    dbg->body_colour[1] = g;
    dbg->body_colour[2] = b;
}

static void rim_button(dbg_state* dbg, const char* label, int paint, float r, float g, float b) {
    if (!dbgui_button(label)) return;
    dbg->paint_rims = paint;
    // Turning rim paint off leaves rim_colour as it was, so the chosen colour is still there when
    // the box is ticked again; the zeros passed with paint 0 are never stored.
    if (!paint) return;
    dbg->rim_colour[0] = r;
    dbg->rim_colour[1] = g;
    dbg->rim_colour[2] = b;
}

static void shop_graphics(dbg_state* dbg) {
    ImGui::Text("Red / Graphics Shop");
    vinyl_section(dbg);
    if (dbgui_section("Body paint", true)) {
        dbgui_combo_list("Vehicle detail", &dbg->vehicle_detail, k_detail, 3);
        dbgui_text_disabled("Low: square shadow. Medium/High: mesh shadows and local city reflections.");
        dbgui_text_disabled("Controls paint, clear coat and glass reflections for every car.");
        dbgui_check("custom paint (override per-car colour)", &dbg->custom_paint);
        dbgui_colour("Body colour", dbg->body_colour);
        paint_button(dbg, "Red", 0.7f, 0.05f, 0.05f);
        ImGui::SameLine();
        paint_button(dbg, "Blue", 0.05f, 0.1f, 0.6f);
        ImGui::SameLine();
        paint_button(dbg, "Black", 0.02f, 0.02f, 0.03f);
        ImGui::SameLine();
        paint_button(dbg, "Silver", 0.6f, 0.62f, 0.66f);
        dbgui_slider("Clear coat", &dbg->clear_coat, 0.0f, 1.0f, "%.3f");
        dbgui_check("Streetlight paint shine", &dbg->paint_shine);
        ImGui::TextWrapped("Shine follows nearby lights; Low vehicle detail disables it.");
        dbgui_slider("Paint highlight", &dbg->paint_highlight, 0.05f, 1.0f, "%.3f");
        dbgui_slider("Paint reflection", &dbg->paint_reflection, 0.0f, 2.0f, "%.2fx");
    }
    if (dbgui_section("Rim paint", true)) {
        dbgui_check("paint rims (off = raw OEM texture)", &dbg->paint_rims);
        dbgui_colour("rim colour", dbg->rim_colour);
        rim_button(dbg, "Chrome/Silver", 1, 0.85f, 0.88f, 0.92f);
        ImGui::SameLine();
        rim_button(dbg, "OEM Gold", 0, 0, 0, 0);
        ImGui::SameLine();
        rim_button(dbg, "Gunmetal", 1, 0.3f, 0.32f, 0.36f);
    }
    ImGui::TextWrapped("Not yet supported: multiple vinyl layers, decals, individual part paint, metallic and "
                       "pearlescent finishes. Matte is a planned Tarvex option.");
}

// A package combo: stock while the stock drivetrain runs; the shown level,
// or -1 when the stored one lies outside the table.
static int level_combo(dbg_state* dbg, const char* label, int32_t* level) {
    // The stock drivetrain masks the stored level without changing it: with *level at 2 the combo
    // shows "Stock" greyed out and 0 is returned, and 2 is back once staged_active clears. A
    // stored 7 previews as "?" and returns -1, so callers must test the result before indexing
    // with it.
    int stock = dbg->staged_active != 0;
    int shown = stock ? 0 : *level;
    int valid = shown >= 0 && shown < 4;
    ImGui::BeginDisabled(stock);
    if (dbgui_begin_combo(label, valid ? k_levels[shown] : "?")) {
        for (int i = 0; i < 4; i++)
            if (dbgui_selectable(k_levels[i], i == shown)) *level = i;
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    // shown was read before the combo ran, so on the frame of a pick the caller still prints the
    // old level; the new one follows on the next draw.
    return valid ? shown : -1;
}

static void stock_sections(const dbg_state* dbg) {
    // Read only when stock_valid is set. Lengths are held in metres and printed in millimetres; a
    // radius is doubled as well, so 0.33 prints as a diameter of 660 mm.
    const float* v = dbg->stock_values;
    int ok = dbg->stock_valid != 0;
    if (dbgui_section("Tyres", false)) {
        if (ok) {
            ImGui::Text("Stock front: %.0f mm diameter / %.0f mm width", v[DBG_STOCK_RADIUS] * 2000.0f,
                        v[DBG_STOCK_WIDTH] * 1000.0f);
            // Radius and width keep their rear value two places on, while grip, spring and travel
            // keep it in the next place.
            ImGui::Text("Stock rear: %.0f mm diameter / %.0f mm width", v[DBG_STOCK_RADIUS + 2] * 2000.0f,
                        v[DBG_STOCK_WIDTH + 2] * 1000.0f);
            ImGui::Text("Stock grip, front / rear: %.3f / %.3f", v[DBG_STOCK_GRIP], v[DBG_STOCK_GRIP + 1]);
        } else {
            ImGui::Text("Stock tyre data unavailable.");
        }
        ImGui::TextWrapped("Compound upgrades unavailable until their effects are decoded. Visual rims are selected in "
                           "Body Shop.");
    }
    if (dbgui_section("Brakes", false)) {
        if (ok) {
            ImGui::Text("Stock service / handbrake: %.2f / %.2f kN", v[DBG_STOCK_BRAKE_SERVICE], v[DBG_STOCK_BRAKE_HAND]);
            ImGui::Text("Rear brake share: %.1f%%", v[DBG_STOCK_BRAKE_REAR] * 100.0f);
        } else {
            ImGui::Text("Stock brake data unavailable.");
        }
        ImGui::Text("Upgrade effects not yet decoded.");
    }
    if (dbgui_section("Suspension", false)) {
        if (ok) {
            ImGui::Text("Stock spring rate, front / rear: %.2f / %.2f", v[DBG_STOCK_SPRING], v[DBG_STOCK_SPRING + 1]);
            ImGui::Text("Stock travel, front / rear: %.0f / %.0f mm", v[DBG_STOCK_TRAVEL] * 1000.0f,
                        v[DBG_STOCK_TRAVEL + 1] * 1000.0f);
        } else {
            ImGui::Text("Stock suspension data unavailable.");
        }
        ImGui::Text("Upgrade effects not yet decoded.");
    }
    if (dbgui_section("Weight reduction", false)) {
        // The factor turns thousands of kilograms into kilograms, so 1.4 prints 1400 kg.
        if (ok) ImGui::Text("Stock mass: %.0f kg", v[DBG_STOCK_MASS] * 1000.0f);
        else ImGui::Text("Stock mass unavailable.");
        ImGui::Text("Weight reduction packages not yet decoded.");
    }
    if (dbgui_section("Nitrous", false))
        ImGui::TextWrapped("No verified installation, capacity or upgrade mapping. Nitrous is not added to the stock "
                           "drivetrain.");
}

static void shop_performance(dbg_state* dbg) {
    ImGui::Text("Blue / Performance Shop");
    if (dbg->staged_active)
        ImGui::TextWrapped("Stock drivetrain active. Latest driving setup is preserved; package upgrades are not composed "
                           "in this mode.");
    if (dbgui_section("Engine / ECU / induction", true)) {
        if (dbg->perf_source_present) {
            int level = level_combo(dbg, "Combined power curve", &dbg->engine_level);
            // level indexes peak_kw directly, so the -1 for a level outside the table has to be
            // caught first; the gearbox line below does the same.
            if (level >= 0) ImGui::Text("Peak power: %.1f kW", dbg->peak_kw[level]);
        } else {
            ImGui::Text("No validated power record for this car.");
        }
        ImGui::TextWrapped("Individual engine, ECU, turbo, intake, fuel and exhaust packages need verified product "
                           "mapping. No separate effects are invented.");
    }
    if (dbgui_section("Transmission", true)) {
        if (dbg->perf_source_present) {
            int level = level_combo(dbg, "Gearbox package", &dbg->gearbox_level);
            if (level >= 0) ImGui::Text("%d gears, final drive %.3f", dbg->gear_count[level], dbg->final_drive[level]);
        } else {
            ImGui::Text("No validated gearbox record for this car.");
        }
    }
    stock_sections(dbg);
}

static void shop_safe_house(dbg_state* dbg) {
    ImGui::Text("Purple / Safe House");
    ImGui::TextWrapped("Owned inventory and saving are not implemented yet. This will be the place to swap, remove and "
                       "refit purchased compatible parts without buying them again.");
    dbgui_text_disabled("Installed parts (read-only preview)");
    for (int slot = 0; slot < MOD_SLOT_COUNT; slot++) {
        const char* label = "Stock / none";
        const mod_list* list = dbg->parts_catalog ? &dbg->parts_catalog->slots[slot] : nullptr;
        // The count is held between 0 and MOD_LIST_ENTRIES, so a wrong one can't carry the loop
        // further; without a catalogue it is 0 and the slot reads "Stock / none".
        int32_t n = list ? (list->count < 0 ? 0 : list->count > MOD_LIST_ENTRIES ? MOD_LIST_ENTRIES : list->count) : 0;
        for (int32_t i = 0; i < n; i++)
            if (list->entries[i].id == dbg->installed_parts.slot_id[slot]) label = list->entries[i].label;
        ImGui::Text("%s: %.*s", kz_part_labels[slot], MOD_LABEL_LEN - 1, label);
    }
}

struct shop_tab {
    const char* label;
    float r, g, b;
    void (*build)(dbg_state*);
};

// Array order is tab order, and a label here is also the name dbgui_open_tab needs to select that
// shop.
static const shop_tab k_shops[] = {
    {"Body", 0.35f, 0.9f, 0.45f, shop_body},
    {"Specialties", 1.0f, 0.85f, 0.3f, shop_specialties},
    {"Graphics", 1.0f, 0.4f, 0.4f, shop_graphics},
    {"Performance", 0.4f, 0.65f, 1.0f, shop_performance},
    {"Safe House", 0.8f, 0.55f, 1.0f, shop_safe_house},
};

void dbgui_tab_modification(dbg_state* dbg) {
    car_combo(dbg);
    ImGui::TextWrapped("Shop preview: changes are free for testing. Career purchases and shop entry restrictions are not "
                       "active yet.");
    if (ImGui::BeginTabBar("ShopTabs")) {
        for (const shop_tab& s : k_shops) {
            // Colours the tab's caption only: it is popped before the page is built, so the page's
            // text keeps the normal colour.
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(s.r, s.g, s.b, 1.0f));
            bool open = dbgui_tab(s.label);
            ImGui::PopStyleColor();
            if (open) {
                s.build(dbg);
                ImGui::EndTabItem();
            }
        }
        ImGui::EndTabBar();
    }
    // Drawn below the tab bar, so a kit message can be read from any shop and with the body kit
    // section closed.
    if (!field_empty(dbg->kit_status)) field_text(dbg->kit_status);
}
