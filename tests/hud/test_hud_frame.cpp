// The per-frame input record: the driver and the HUD's modules share it, so
// its fields keep the driver's order and widths.
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "hud/hud_frame.h"

// Compares the record with a table in the driver's order. Each row made here pairs a field's real
// offset and size with the width expected of it. The test then walks the rows in order and checks
// every width, and that each field starts after the end of the one before. Only widths are
// compared, so a float where the row says int32_t would still match.
#define FIELD(name, type) {#name, offsetof(hud_frame_input, name), sizeof(hud_frame_input::name), sizeof(type)}

TEST(HudFrame, FieldsInTheDriversOrderAndWidths) {
    // Needed so that the record can be passed on as plain bytes, with no constructor or owner
    // behind a field.
    static_assert(std::is_trivially_copyable_v<hud_frame_input>);
    struct field {
        const char* name;
        size_t offset, size, want;
    };
    // The order of the rows is itself the expectation: a new field goes in at its place in the
    // record, not at the end.
    const field fields[] = {
        FIELD(skin, int32_t),           FIELD(map_off, int32_t),         FIELD(gauges_off, int32_t),
        FIELD(show_bank, int32_t),      FIELD(bank_off, int32_t),        FIELD(map_rotation_set, int32_t),
        FIELD(map_rotation, double),    FIELD(map_range_m, double),      FIELD(speed_kmh, float),
        FIELD(mph, int32_t),            FIELD(rpm, float),               FIELD(redline_rpm, float),
        FIELD(max_rpm, float),          FIELD(gear, int32_t),            FIELD(nos_active, int32_t),
        FIELD(heat_meter_on, uint8_t),  FIELD(nos_fitted, uint8_t),      FIELD(turbo_fitted, uint8_t),
        FIELD(nos_level_set, uint8_t),  FIELD(cash_set, uint8_t),        FIELD(nos_level, float),
        FIELD(cash, int32_t),           FIELD(car_x, float),             FIELD(car_y, float),
        FIELD(heading, float),          FIELD(race_mode, int32_t),       FIELD(drift_total, float),
        FIELD(drift_pending, float),    FIELD(heat, float),              FIELD(over_redline, int32_t),
        FIELD(engine_blown, int32_t),   FIELD(race_active, int32_t),     FIELD(circuit, int32_t),
        FIELD(lap, int32_t),            FIELD(laps, int32_t),            FIELD(progress, float),
        FIELD(position, int32_t),       FIELD(racers, int32_t),          FIELD(phase, int32_t),
        FIELD(race_info_valid, uint8_t), FIELD(race_time, double),       FIELD(countdown_s, double),
        FIELD(slip_deg, float),         FIELD(route, void*),             FIELD(route_count, int32_t),
        FIELD(baseline_map_range, float), FIELD(nav_nodes, void*),       FIELD(nav_node_count, int32_t),
        FIELD(opponents_xy, void*),     FIELD(opponent_count, int32_t),  FIELD(route_is_circuit, int32_t),
        FIELD(next_marker, int32_t),    FIELD(gps_on, int32_t),          FIELD(gps_dest_x, float),
        FIELD(gps_dest_y, float),       FIELD(gps_bearing, float),       FIELD(gps_distance_m, float),
        FIELD(preview_widgets, int32_t), FIELD(redline_on, uint8_t),     FIELD(shift_light_on, uint8_t),
        FIELD(shift_rpm, float),        FIELD(shifting, uint8_t),        FIELD(clock_ms, double),
        FIELD(shift_mode, uint8_t),
    };
    // With the first field at 0, nothing precedes it in the record.
    EXPECT_EQ(fields[0].offset, 0u);
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++) {
        EXPECT_EQ(fields[i].size, fields[i].want) << fields[i].name;
        // The first row has no predecessor, and i - 1 would wrap round to a huge index.
        if (i == 0) continue;
        // Greater or equal, not equal, because alignment leaves gaps: race_time is a double and
        // follows the one-byte race_info_valid.
        EXPECT_GE(fields[i].offset, fields[i - 1].offset + fields[i - 1].size) << fields[i].name;
    }
    // The route pointers are pairs of floats.
    static_assert(sizeof(*hud_frame_input{}.route) == 2 * sizeof(float));
}
