// The car information report: what one car's geometry and texture files
// hold, printed before anything else is loaded.
#pragma once
#include <cstdint>

enum { CAR_INFO_CATEGORIES = 24, CAR_INFO_MAX_KEYS = 512, CAR_INFO_MAX_KITS = 32 };

// Prints the report of CARS/<car> under data_dir; 1 when the geometry file
// cannot be read, else 0 (also when only the texture pack is missing).
int dump_car_info(const char* data_dir, const char* car);

// Prints one line per model object of data[pos, end) (entering containers)
// and counts it in *parts and per_category[its category]. KZ_MATDUMP, when
// set, adds the material lines of the objects whose name holds its value.
void car_info_walk(const uint8_t* data, int32_t pos, int32_t end, long* parts, long per_category[CAR_INFO_CATEGORIES]);
