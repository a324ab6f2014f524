/*
 * Each function here returns 0 at once without reading its arguments, so buffers and records
 * passed in keep their contents.
 */
#include "kz_raceai.h"

int race_ai_source_visit(const uint8_t*, uint32_t, int32_t, int32_t, void*) { return 0; }
int race_ai_source_parts(const uint8_t*, uint32_t, int32_t, int32_t, void*) { return 0; }
int race_ai_source_string(const uint8_t*, int32_t, int32_t, int32_t, char*, int) { return 0; }
uint32_t race_ai_name_hash(const char*) { return 0; }
int race_ai_source_read(const uint8_t*, int32_t, race_ai_source*) { return 0; }
