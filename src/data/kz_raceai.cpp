/*
 * Reads the race-AI settings from a bundle in one chunk walk and checks every value it relies on.
 * race_ai_source_read starts the walk, and race_ai_source_visit sends the curve block to
 * read_block and each configuration container to a second, inner walk and then read_configs. Any
 * fault clears the walk's valid flag, which is never set again, so later chunks are passed over.
 * The output is filled along the way and counts only when race_ai_source_read returns 1.
 */
#include "data/kz_raceai.h"

#include <cmath>
#include <cstring>

#include "data/kz_bytes.h"
#include "data/kz_chunk.h"

uint32_t race_ai_name_hash(const char* name) {
    uint32_t h = 0xFFFFFFFFu;
    if (!name) return h;
    // The arithmetic wraps at 32 bits: "A" gives 0xFFFFFFFF * 33 + 65 = 32. An empty name keeps
    // the start value.
    for (const unsigned char* p = (const unsigned char*)name; *p; p++) h = h * 33u + *p;
    return h;
}

int race_ai_source_string(const uint8_t* base, int32_t table_start, int32_t table_end, int32_t offset, char* out,
                          int capacity) {
    if (!base || !out || capacity <= 0 || table_start < 0 || table_end < table_start) return 0;
    out[0] = 0;
    int64_t at = (int64_t)table_start + offset;
    if (offset < 0 || at >= table_end) return 0;
    // An offset must hit the start of a string, not its middle. In a table holding AB and CD, each
    // with its zero byte, offset 3 gives CD and offset 4 is refused.
    if (offset > 0 && base[at - 1] != 0) return 0;
    int64_t e = at;
    while (e < table_end && base[e] != 0) e++;
    if (e >= table_end) return 0;
    int64_t n = e - at;
    // One byte is kept for the terminator, so a capacity of 32 takes at most 31 characters.
    if (n == 0 || n >= capacity) return 0;
    for (int64_t i = at; i < e; i++)
        if (base[i] < 32 || base[i] > 126) return 0;
    memcpy(out, base + at, (size_t)n);
    out[n] = 0;
    return 1;
}

int race_ai_source_parts(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user) {
    (void)base;
    race_ai_parts* p = (race_ai_parts*)user;
    if (id == RACE_AI_STRINGS) {
        // The counts let the caller insist on exactly one chunk of each kind; on a repeat the last
        // range stays.
        p->strings++;
        p->string_start = start;
        p->string_end = end;
    } else if (id == RACE_AI_RECORDS) {
        p->records++;
        p->record_start = start;
        p->record_end = end;
    }
    return 0;
}

static void read_block(const uint8_t* base, int32_t start, race_ai_walk* w) {
    race_ai_source* s = w->src;
    const uint8_t* p = base + start;
    // Starting at minus infinity lets any finite first x pass; each later x must be strictly
    // greater.
    float prev = -INFINITY;
    for (int i = 0; i < RACE_AI_CURVE_POINTS; i++) {
        float x = kz_rd_f32(p + 8 * i), y = kz_rd_f32(p + 8 * i + 4);
        s->curve[i][0] = x;
        s->curve[i][1] = y;
        if (!std::isfinite(x) || !(x > prev) || !std::isfinite(y) || !(y > -1) || !(y <= 1)) w->valid = 0;
        prev = x;
    }
    for (int k = 0; k < RACE_AI_PACE_LEVELS; k++) {
        float v = kz_rd_f32(p + RACE_AI_PACE_OFFSET + RACE_AI_PACE_STRIDE * k);
        s->pace[k] = v;
        if (!std::isfinite(v) || !(v > 0) || !(v <= 2)) w->valid = 0;
    }
}

static void read_configs(const uint8_t* base, const race_ai_parts* parts, race_ai_walk* w) {
    race_ai_source* s = w->src;
    for (int64_t r = parts->record_start; r + RACE_AI_RECORD_SIZE <= parts->record_end; r += RACE_AI_RECORD_SIZE) {
        const uint8_t* rec = base + r;
        // A full table makes the source invalid rather than dropping the surplus records.
        if (s->config_count >= RACE_AI_MAX_CONFIGS) {
            w->valid = 0;
            return;
        }
        race_ai_config* c = &s->configs[s->config_count];
        memset(c, 0, sizeof(*c));
        int count = rec[124];
        c->opponent_count = count;
        c->name_hash = kz_rd_u32(rec + 8);
        if (count > RACE_AI_MAX_OPPONENTS || rec[126] > 4) w->valid = 0;
        // The name must also hash to the value stored in the record, which ties the string offset
        // to the right name.
        if (!race_ai_source_string(base, parts->string_start, parts->string_end, kz_rd_u16(rec), c->name,
                                   RACE_AI_NAME_LEN) ||
            race_ai_name_hash(c->name) != c->name_hash)
            w->valid = 0;
        for (int k = 0; k < 4; k++) c->event_ids[k] = kz_rd_u16(rec + 24 + 4 * k);
        // A count above 5 has already made the source invalid; the clamp keeps this loop inside
        // the opponents array all the same.
        int n = count < RACE_AI_MAX_OPPONENTS ? count : RACE_AI_MAX_OPPONENTS;
        for (int i = 0; i < n; i++) {
            // Five entries of 12 bytes from offset 64 end at 124, just where the count byte sits.
            const uint8_t* o = rec + 64 + 12 * i;
            race_ai_opponent* op = &c->opponents[i];
            if (!race_ai_source_string(base, parts->string_start, parts->string_end, kz_rd_u16(o), op->name,
                                       RACE_AI_OPPONENT_NAME_LEN))
                w->valid = 0;
            op->value16 = kz_rd_u16(o + 2);
            op->value32 = kz_rd_u32(o + 4);
            for (int k = 0; k < 3; k++) {
                op->skill[k] = o[8 + k];
                if (o[8 + k] > 9) w->valid = 0;
            }
            op->catch_up = o[11];
            if (o[11] > 1) w->valid = 0;
        }
        // The count moves on only after a sound record, so a half-read one is never included.
        if (!w->valid) return;
        s->config_count++;
    }
}

int race_ai_source_visit(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user) {
    race_ai_walk* w = (race_ai_walk*)user;
    if (!w || !w->src || !w->valid) return 0;
    if (id == RACE_AI_BLOCK) {
        w->blocks++;
        if (w->blocks == 1 && end - start == RACE_AI_BLOCK_SIZE)
            read_block(base, start, w);
        else
            w->valid = 0;
        return 0;
    }
    if (id == RACE_AI_CONTAINER) {
        w->containers++;
        race_ai_parts parts;
        memset(&parts, 0, sizeof(parts));
        // Both ranges are collected before any record is read, so the strings may stand before or
        // after the records.
        if (!asset_chunks_walk_depth(base, start, end, race_ai_source_parts, &parts, 0) || parts.strings != 1 ||
            parts.records != 1 || (parts.record_end - parts.record_start) % RACE_AI_RECORD_SIZE != 0) {
            w->valid = 0;
            return 0;
        }
        read_configs(base, &parts, w);
        return 0;
    }
    return kz_chunk_is_container(id);
}

int race_ai_source_read(const uint8_t* bundle, int32_t length, race_ai_source* out) {
    if (!bundle || !out || length < 0) return 0;
    memset(out, 0, sizeof(*out));
    race_ai_walk w = {out, 1, 0, 0};
    int ok = asset_chunks_walk_depth(bundle, 0, length, race_ai_source_visit, &w, 0);
    // Several containers may add to one list, but there must be exactly one curve block and at
    // least one configuration.
    return ok && w.valid && w.blocks == 1 && w.containers >= 1 && out->config_count >= 1 ? 1 : 0;
}
