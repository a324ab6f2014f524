/*
 * Reads a binary UI package into an fq_package tree of objects, scripts, responses, targets and
 * resources. parse_stream and parse_entry call each other to search nested, possibly compressed
 * packages for the first root chunk, and parse_root hands that root's chunks to one handler each.
 * The handlers share an fq_vrn_ctx, walk their bytes with next_chunk or next_tag, and return 0 on
 * failure, which every level passes up. Resource rows are built last, once the whole root has been
 * seen. The package owns copies of everything it keeps, and fq_vrn_free releases it, also after a
 * failed parse.
 */
#include "ui/fqui_vrn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"
#include "ui/fqui_codec.h"
#include "ui/fqui_util.h"

// Property of a script's first seven tracks by position, used until a To tag names another: the
// third track starts as 7.
const uint32_t POSITIONAL_PROP[7] = {0, 4, 7, 10, 14, 17, 19};

// State of one parse. The rsnm and rsrq pointers borrow from the bytes being parsed, which are
// freed early for a compressed package, so nothing in the finished package may point at them.
struct fq_vrn_ctx {
    fq_package* pkg;
    char* err;
    size_t err_size;
    // Set by the first failure, so outer levels cannot overwrite the more precise inner message.
    int reported;
    const uint8_t* rsnm;  // inside the root being parsed
    size_t rsnm_len;
    int done;
    // The last "RsRq" of the root, turned into rows at the root's end.
    const uint8_t* rsrq;
    size_t rsrq_len;
    int has_rsrq;
    // Resource names may all point at one long name; copying is capped so a
    // hostile package cannot ask for gigabytes.
    uint64_t name_bytes;
    uint64_t decoded_bytes;  // of nested compressed chunks, against FQ_VRN_MAX_DECODED
};

namespace {

int fail(fq_vrn_ctx* c, const char* msg) {
    if (!c->reported) {
        fq_err_set(c->err, c->err_size, "%s", msg);
        c->reported = 1;
    }
    return 0;
}

// Room for one more element. Arrays are sized to the next power of two, so
// appending stays linear on hostile packages with millions of entries.
bool grow(void** arr, int64_t count, size_t elem) {
    // A count that is not a power of two means the block still has room: 3 elements sit in a block
    // of 4, while the fifth finds a count of 4 and doubles the block to 8.
    if (count > 0 && (count & (count - 1))) return true;
    size_t cap = count ? (size_t)count * 2 : 1;
    void* p = realloc(*arr, cap * elem);
    if (!p) return false;
    *arr = p;
    return true;
}

// Adds a zeroed element and counts it at once, so fq_vrn_free reaches it even if its parser fails
// halfway. The returned pointer is good only until the next append to the same array, which may
// move the block.
template <class T>
T* append(fq_vrn_ctx* c, T** arr, int32_t* count) {
    if (*count == INT32_MAX || !grow((void**)arr, *count, sizeof(T))) {
        fail(c, "vrn: out of memory");
        return nullptr;
    }
    T* e = &(*arr)[(*count)++];
    memset((void*)e, 0, sizeof(T));
    return e;
}

// Stops at the first zero byte or after n bytes. Null with a length of 0 gives an empty string; a
// null result means the allocation failed. The caller owns the copy.
char* copy_str(const uint8_t* p, size_t n) {
    size_t k = 0;
    while (k < n && p[k]) k++;
    char* s = (char*)malloc(k + 1);
    if (!s) return nullptr;
    if (k) memcpy(s, p, k);
    s[k] = 0;
    return s;
}

// One chunk of a span: id, payload and the rest. false at a malformed chunk
// (the caller reports it); *more false at the span's end.
struct span {
    const uint8_t* p;
    size_t n;
};

bool next_chunk(span* s, uint32_t* id, span* payload, bool* bad) {
    *bad = false;
    if (s->n == 0) return false;
    // The header's size is checked before the length is read, and the length is compared with what
    // is left instead of being added to a pointer, so neither step can wrap.
    if (s->n < FQ_VRN_CHUNK_HEADER || kz_rd_u32(s->p + 4) > s->n - FQ_VRN_CHUNK_HEADER) {
        *bad = true;
        return false;
    }
    *id = kz_rd_u32(s->p);
    payload->p = s->p + FQ_VRN_CHUNK_HEADER;
    payload->n = kz_rd_u32(s->p + 4);
    s->p += FQ_VRN_CHUNK_HEADER + payload->n;
    s->n -= FQ_VRN_CHUNK_HEADER + payload->n;
    return true;
}

// Same contract as next_chunk, with a 16-bit id and a 16-bit length, so one tag holds at most
// 65535 bytes.
bool next_tag(span* s, uint16_t* id, span* data, bool* bad) {
    *bad = false;
    if (s->n == 0) return false;
    if (s->n < FQ_VRN_TAG_HEADER || kz_rd_u16(s->p + 2) > s->n - FQ_VRN_TAG_HEADER) {
        *bad = true;
        return false;
    }
    *id = kz_rd_u16(s->p);
    data->p = s->p + FQ_VRN_TAG_HEADER;
    data->n = kz_rd_u16(s->p + 2);
    s->p += FQ_VRN_TAG_HEADER + data->n;
    s->n -= FQ_VRN_TAG_HEADER + data->n;
    return true;
}

inline uint8_t clamp_byte(int32_t v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Four signed words blue, green, red, alpha as bytes red, green, blue, alpha.
void bgra_words(const uint8_t* p, uint8_t out[4]) {
    out[0] = clamp_byte(kz_rd_i32(p + 8));
    out[1] = clamp_byte(kz_rd_i32(p + 4));
    out[2] = clamp_byte(kz_rd_i32(p));
    out[3] = clamp_byte(kz_rd_i32(p + 12));
}

// --- message responses -------------------------------------------------------

int parse_responses(fq_vrn_ctx* c, span s, fq_response** arr, int32_t* count) {
    // A flat run of tags builds a two-level list: Mi opens a response, Ri opens a command in it,
    // and Ru, Rt and Rs fill the latest command.
    fq_response* cur = nullptr;
    fq_command* cmd = nullptr;
    uint16_t id;
    span d;
    bool bad;
    while (next_tag(&s, &id, &d, &bad)) {
        if (id == fq_tag("Mi")) {
            if (d.n < 4) return fail(c, "vrn: short Mi tag");
            if (!(cur = append(c, arr, count))) return 0;
            cur->message = kz_rd_u32(d.p);
            // Without this reset a stray Ru after Mi would change the previous response's last
            // command.
            cmd = nullptr;
        } else if (id == fq_tag("Ri")) {
            if (!cur || d.n < 4) return fail(c, "vrn: Ri without Mi");
            if (!(cmd = append(c, &cur->commands, &cur->command_count))) return 0;
            cmd->code = kz_rd_u32(d.p);
        } else if (id == fq_tag("Ru")) {
            if (cmd && d.n >= 4) cmd->value = kz_rd_u32(d.p);
        } else if (id == fq_tag("Rt")) {
            if (cmd && d.n >= 4) cmd->target = kz_rd_u32(d.p);
        } else if (id == fq_tag("Rs")) {
            if (!cmd) continue;
            char* t = copy_str(d.p, d.n);
            if (!t) return fail(c, "vrn: out of memory");
            free(cmd->text);
            cmd->text = t;
        }
    }
    if (bad) return fail(c, "vrn: tag runs past response chunk");
    return 1;
}

// --- scripts -------------------------------------------------------------------

int value_components(uint8_t type) { return type <= 2 ? 1 : type == 3 ? 2 : type == 4 ? 3 : 4; }

// Puts a key's value in four floats, unused ones 0. Type 6 holds four integers in the word order
// of bgra_words and comes out red first, without clamping; types 0 and 1 are one signed integer;
// the rest are floats.
void read_key_value(const fq_track* t, const uint8_t* v, float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (t->value_type == 6) {
        out[0] = (float)kz_rd_i32(v + 8);
        out[1] = (float)kz_rd_i32(v + 4);
        out[2] = (float)kz_rd_i32(v);
        out[3] = (float)kz_rd_i32(v + 12);
    } else if (t->value_type <= 1) {
        out[0] = (float)kz_rd_i32(v);
    } else {
        for (int i = 0; i < value_components(t->value_type); i++) out[i] = kz_rd_f32(v + 4 * i);
    }
}

int parse_keys(fq_vrn_ctx* c, fq_track* t, span d) {
    // Keeps read_key_value inside each key, whose size comes from the package.
    if (t->value_type > 6 || t->value_size < 4 * value_components(t->value_type))
        return fail(c, "vrn: bad track value size");
    // A key is a 4-byte time and then its value: with a value size of 12, 48 bytes hold three
    // keys.
    size_t step = (size_t)t->value_size + 4;
    if (d.n % step) return fail(c, "vrn: Kd size not a multiple of key size");
    for (size_t at = 0; at < d.n; at += step) {
        int32_t time = kz_rd_i32(d.p + at);
        // Only the first key of a Kd block can be the base value; a time of -1 further on is kept
        // as an ordinary key.
        if (at == 0 && time == -1) {
            t->has_base = 1;
            t->base.time = -1;
            read_key_value(t, d.p + at + 4, t->base.value);
            continue;
        }
        fq_key* k = append(c, &t->keys, &t->key_count);
        if (!k) return 0;
        k->time = time;
        read_key_value(t, d.p + at + 4, k->value);
    }
    return 1;
}

// sc stays valid throughout because nothing here appends another script. To and Kd act on the
// track opened last, so they must follow its FI.
int parse_script(fq_vrn_ctx* c, fq_object* o, span s) {
    fq_script* sc = append(c, &o->scripts, &o->script_count);
    if (!sc) return 0;
    fq_track* cur = nullptr;
    uint16_t id;
    span d;
    bool bad;
    while (next_tag(&s, &id, &d, &bad)) {
        if (id == fq_tag("Sh")) {
            if (d.n < 16) return fail(c, "vrn: short Sh tag");
            sc->id = kz_rd_u32(d.p);
            sc->length = kz_rd_u32(d.p + 4);
            sc->flags = kz_rd_u32(d.p + 8);
        } else if (id == fq_tag("Sc")) {
            if (d.n < 4) continue;
            sc->chained_id = kz_rd_u32(d.p);
            sc->chained = 1;
        } else if (id == fq_tag("FI")) {
            if (d.n < 8) return fail(c, "vrn: short FI tag");
            int32_t pos = sc->track_count;
            if (!(cur = append(c, &sc->tracks, &sc->track_count))) return 0;
            cur->value_type = d.p[0];
            cur->value_size = d.p[1];
            cur->interp = d.p[2];
            cur->flags = d.p[3];
            // A 24-bit little-endian length; the eighth byte is not read.
            cur->length = (uint32_t)d.p[4] | (uint32_t)d.p[5] << 8 | (uint32_t)d.p[6] << 16;
            // Tracks past the seventh have no positional default and hold FQ_VRN_PROPS until a To
            // tag sets the property.
            cur->prop = pos < 7 ? POSITIONAL_PROP[pos] : (uint32_t)FQ_VRN_PROPS;
        } else if (id == fq_tag("To")) {
            if (!cur) return fail(c, "vrn: To tag without track");
            if (d.n >= 4) cur->prop = kz_rd_u32(d.p);
        } else if (id == fq_tag("Kd")) {
            if (!cur) return fail(c, "vrn: Kd tag without track");
            if (!parse_keys(c, cur, d)) return 0;
        } else if (id == fq_tag("EV")) {
            for (size_t at = 0; at + FQ_VRN_EVENT <= d.n; at += FQ_VRN_EVENT) {
                fq_script_event* e = append(c, &sc->events, &sc->event_count);
                if (!e) return 0;
                e->message = kz_rd_u32(d.p + at);
                e->target = kz_rd_u32(d.p + at + 4);
                e->time = kz_rd_u32(d.p + at + 8);
            }
        }
    }
    if (bad) return fail(c, "vrn: tag runs past Scrp chunk");
    return 1;
}

// --- objects ---------------------------------------------------------------------

// UTF-16LE units to UTF-8: pairs join, an unpaired unit is encoded alone, a
// zero unit ends the text.
char* utf16_text(const uint8_t* p, size_t bytes) {
    size_t units = bytes / 2;
    // Enough for the worst case: a single unit turns 2 bytes into at most 3, a pair turns 4 into
    // 4, and the extra 4 leave room for the terminator.
    char* out = (char*)malloc(2 * bytes + 4);
    if (!out) return nullptr;
    size_t w = 0;
    for (size_t i = 0; i < units; i++) {
        uint32_t u = kz_rd_u16(p + 2 * i);
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            uint32_t lo = kz_rd_u16(p + 2 * i + 2);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i++;
            }
        }
        w += (size_t)fq_utf8_encode(u, out + w);
    }
    out[w] = 0;
    return out;
}

// The block has a fixed layout that may be cut short, and each group is read only if the block is
// long enough for it. Groups that are missing keep the values the caller set before.
void apply_attributes(fq_object* o, span sa) {
    const uint8_t* p = sa.p;
    if (sa.n >= FQ_VRN_SA_COLOUR) bgra_words(p, o->color);
    if (sa.n >= FQ_VRN_SA_TRANSFORM) {
        float v[13];
        // Thirteen floats fill bytes 16 to 67: pivot 3, position 3, rotation 4, size 3.
        for (int i = 0; i < 13; i++) v[i] = kz_rd_f32(p + 16 + 4 * i);
        memcpy(o->pivot, v, 12);
        memcpy(o->position, v + 3, 12);
        memcpy(o->rotation, v + 6, 16);
        memcpy(o->size, v + 10, 12);
    }
    if (sa.n >= FQ_VRN_SA_TEXRECT) {
        for (int i = 0; i < 4; i++) o->texrect[i] = kz_rd_f32(p + 68 + 4 * i);
        o->has_texrect = 1;
    }
    // The bytes from 84 on are corner colours or plain words depending on the type, so o->type
    // must be final by now.
    if (o->type == FQ_OBJ_GRADIENT && sa.n >= FQ_VRN_SA_CORNERS) {
        for (int i = 0; i < 4; i++) bgra_words(p + 84 + 16 * i, o->corners[i]);
        o->has_corners = 1;
    }
    if (o->type == FQ_OBJ_EXTRA && sa.n >= FQ_VRN_SA_EXTRA) {
        for (int i = 0; i < FQ_VRN_EXTRA; i++) o->extra[i] = kz_rd_u32(p + 84 + 4 * i);
        o->extra_count = FQ_VRN_EXTRA;
    }
}

int parse_object_tags(fq_vrn_ctx* c, fq_object* o, span s) {
    span sa = {nullptr, 0};
    uint16_t id;
    span d;
    bool bad;
    while (next_tag(&s, &id, &d, &bad)) {
        if (id == fq_tag("OP")) {
            if (d.n < 16) return fail(c, "vrn: short OP tag");
            o->guid = kz_rd_u32(d.p);
            // A nonzero Oh hash wins over the one in OP whichever comes first: seen earlier it
            // blocks this line, seen later it overwrites.
            if (!o->name_hash) o->name_hash = kz_rd_u32(d.p + 4);
            o->flags = kz_rd_u32(d.p + 8);
            o->resource = kz_rd_i32(d.p + 12);
            continue;
        }
        if (id == fq_tag("SA")) {
            // Kept for after the loop, since its reading depends on the type and Ot may still
            // follow. A later SA replaces an earlier one.
            sa = d;
            continue;
        }
        if (id == fq_tag("St")) {
            char* t = utf16_text(d.p, d.n);
            if (!t) return fail(c, "vrn: out of memory");
            free(o->text);
            o->text = t;
            o->has_text = 1;
            continue;
        }
        // The tags below carry one 32-bit word; a shorter one is ignored instead of failing the
        // package.
        if (d.n < 4) continue;
        uint32_t v = kz_rd_u32(d.p);
        if (id == fq_tag("Ot")) o->type = v;
        else if (id == fq_tag("Oh")) o->name_hash = v;
        else if (id == fq_tag("PA")) o->parent_guid = v, o->has_parent = 1;
        else if (id == fq_tag("SH")) o->string_key = v, o->has_string_key = 1;
        else if (id == fq_tag("Sb")) o->sb = v, o->has_text = 1;
        else if (id == fq_tag("Sj")) o->justify = v;
        else if (id == fq_tag("Sw")) o->wrap = v;
        else if (id == fq_tag("Sl")) o->leading = (int32_t)v;
        else if (id == fq_tag("If")) o->if_value = v;
    }
    if (bad) return fail(c, "vrn: tag runs past ObjD chunk");
    // Defaults for an object whose SA is missing or too short for a transform. They must come
    // before apply_attributes, which overwrites them.
    o->rotation[3] = 1.0f;
    o->size[0] = o->size[1] = o->size[2] = 1.0f;
    if (o->type == FQ_OBJ_TEXT) o->has_text = 1;
    if (sa.n > 15) apply_attributes(o, sa);
    return 1;
}

int parse_object(fq_vrn_ctx* c, span s) {
    fq_package* pk = c->pkg;
    fq_object* o = append(c, &pk->objects, &pk->object_count);
    if (!o) return 0;
    uint32_t id;
    span d;
    bool bad;
    while (next_chunk(&s, &id, &d, &bad)) {
        // Each handler may grow the object array, so the object is found
        // again by position.
        o = &pk->objects[pk->object_count - 1];
        int ok = 1;
        if (id == FQ_VRN_OBJD) ok = parse_object_tags(c, o, d);
        else if (id == FQ_VRN_SCRP) ok = parse_script(c, o, d);
        else if (id == FQ_VRN_MSGR) ok = parse_responses(c, d, &o->responses, &o->response_count);
        if (!ok) return 0;
    }
    if (bad) return fail(c, "vrn: chunk runs past FOb container");
    return 1;
}

// --- the root ---------------------------------------------------------------------

int parse_header(fq_vrn_ctx* c, span d) {
    fq_package* pk = c->pkg;
    if (d.n < FQ_VRN_PKHD_MIN) return fail(c, "vrn: short PkHd");
    // Widened to 64 bits so the sum in the check below cannot wrap.
    uint64_t nlen = kz_rd_u32(d.p + FQ_VRN_PKHD_NAME_LEN), flen = kz_rd_u32(d.p + FQ_VRN_PKHD_FILE_LEN);
    if (FQ_VRN_PKHD_MIN + nlen + flen > d.n) return fail(c, "vrn: PkHd strings run past chunk");
    char* name = copy_str(d.p + FQ_VRN_PKHD_MIN, (size_t)nlen);
    char* file = copy_str(d.p + FQ_VRN_PKHD_MIN + nlen, (size_t)flen);
    // Both copies must exist before either replaces an old one, so a repeated PkHd cannot leave a
    // half-changed header.
    if (!name || !file) {
        free(name);
        free(file);
        return fail(c, "vrn: out of memory");
    }
    for (int i = 0; i < 6; i++) pk->header[i] = kz_rd_u32(d.p + 4 * i);
    free(pk->name);
    free(pk->file_name);
    pk->name = name;
    pk->file_name = file;
    return 1;
}

int parse_types(fq_vrn_ctx* c, span d) {
    fq_package* pk = c->pkg;
    size_t n = d.n / FQ_VRN_TYPE_ENTRY;
    // Asks for at least one byte, because malloc(0) may return null and would look like a failure.
    uint8_t* t = (uint8_t*)malloc(n ? n * FQ_VRN_TYPE_ENTRY : 1);
    if (!t) return fail(c, "vrn: out of memory");
    if (n) memcpy(t, d.p, n * FQ_VRN_TYPE_ENTRY);
    free(pk->types);
    pk->types = t;
    pk->type_count = (uint32_t)n;
    return 1;
}

int parse_targets(fq_vrn_ctx* c, span s) {
    fq_package* pk = c->pkg;
    uint16_t id;
    span d;
    bool bad;
    while (next_tag(&s, &id, &d, &bad)) {
        if (d.n < 4) continue;
        if (id == fq_tag("Tc")) {
            pk->tc = kz_rd_u32(d.p);
            pk->has_tc = 1;
        } else if (id == fq_tag("Mt")) {
            // The first word is the key and the rest the list: a tag of 16 bytes gives n = 3.
            uint32_t n = (uint32_t)(d.n - 4) / 4;
            uint32_t* w = (uint32_t*)malloc(n ? n * 4u : 1);
            if (!w) return fail(c, "vrn: out of memory");
            for (uint32_t i = 0; i < n; i++) w[i] = kz_rd_u32(d.p + 4 + 4 * i);
            // The list belongs to the target only once append has succeeded; until then it has to
            // be freed here.
            fq_target* t = append(c, &pk->targets, &pk->target_count);
            if (!t) {
                free(w);
                return 0;
            }
            t->key = kz_rd_u32(d.p);
            t->words = w;
            t->word_count = n;
        }
    }
    if (bad) return fail(c, "vrn: tag runs past Targ chunk");
    return 1;
}

// Only notes where the bytes are; the last chunk of each kind wins. Serves chunks inside Res and
// those directly under the root alike.
void note_resource_chunk(fq_vrn_ctx* c, uint32_t id, span d) {
    if (id == FQ_VRN_RSNM) {
        c->rsnm = d.p;
        c->rsnm_len = d.n;
    } else if (id == FQ_VRN_RSRQ) {
        c->rsrq = d.p;
        c->rsrq_len = d.n;
        c->has_rsrq = 1;
    }
}

int parse_res(fq_vrn_ctx* c, span s) {
    uint32_t id;
    span d;
    bool bad;
    while (next_chunk(&s, &id, &d, &bad)) note_resource_chunk(c, id, d);
    if (bad) return fail(c, "vrn: chunk runs past Res container");
    return 1;
}

int parse_objects(fq_vrn_ctx* c, span s) {
    fq_package* pk = c->pkg;
    uint32_t id;
    span d;
    bool bad;
    while (next_chunk(&s, &id, &d, &bad)) {
        if (id == FQ_VRN_BUTN) {
            if (d.n >= 4) {
                pk->button = kz_rd_u32(d.p);
                pk->has_button = 1;
            }
        } else if (id == FQ_VRN_FOB) {
            if (!parse_object(c, d)) return 0;
        }
    }
    if (bad) return fail(c, "vrn: chunk runs past Obj container");
    return 1;
}

// Runs after the root's last chunk, because the rows need the name block and that may follow them.
// A root without RsRq is valid and has no resources.
int build_resources(fq_vrn_ctx* c) {
    if (!c->has_rsrq) return 1;
    fq_package* pk = c->pkg;
    if (c->rsrq_len < 4) return fail(c, "vrn: short RsRq");
    uint64_t n = kz_rd_u32(c->rsrq);
    if (4 + n * FQ_VRN_RSRQ_ROW > c->rsrq_len) return fail(c, "vrn: RsRq count runs past chunk");
    fq_resource* rows = (fq_resource*)calloc(n ? (size_t)n : 1, sizeof(fq_resource));
    if (!rows) return fail(c, "vrn: out of memory");
    pk->resources = rows;
    for (uint64_t i = 0; i < n; i++) {
        const uint8_t* r = c->rsrq + 4 + i * FQ_VRN_RSRQ_ROW;
        fq_resource* e = &rows[i];
        e->id = kz_rd_u32(r);
        e->name_offset = kz_rd_u32(r + 4);
        e->type = kz_rd_u32(r + 8);
        // A missing name block or an offset past its end gives an empty name, not a failure.
        bool inside = c->rsnm && e->name_offset < c->rsnm_len;
        if (inside) {
            const uint8_t* nm = c->rsnm + e->name_offset;
            const void* z = memchr(nm, 0, c->rsnm_len - e->name_offset);
            // Counts the bytes copy_str will take, up to the zero byte or the end of the block,
            // and charges them before the copy is made.
            c->name_bytes += z ? (uint64_t)((const uint8_t*)z - nm) : c->rsnm_len - e->name_offset;
            if (c->name_bytes > FQ_VRN_MAX_NAME_BYTES) return fail(c, "vrn: out of memory");
        }
        e->name = inside ? copy_str(c->rsnm + e->name_offset, c->rsnm_len - e->name_offset) : copy_str(nullptr, 0);
        if (!e->name) return fail(c, "vrn: out of memory");
        // Raised row by row, so after a failure the count covers just the rows whose name was
        // copied.
        pk->resource_count = (uint32_t)(i + 1);
    }
    return 1;
}

int parse_root(fq_vrn_ctx* c, span s) {
    c->rsnm = nullptr;
    c->rsnm_len = 0;
    c->has_rsrq = 0;
    fq_package* pk = c->pkg;
    uint32_t id;
    span d;
    bool bad;
    while (next_chunk(&s, &id, &d, &bad)) {
        int ok = 1;
        switch (id) {
        case FQ_VRN_PKHD: ok = parse_header(c, d); break;
        case FQ_VRN_TYPS: ok = parse_types(c, d); break;
        case FQ_VRN_RES: ok = parse_res(c, d); break;
        case FQ_VRN_RSNM:
        case FQ_VRN_RSRQ: note_resource_chunk(c, id, d); break;
        case FQ_VRN_PKGR: ok = parse_responses(c, d, &pk->responses, &pk->response_count); break;
        case FQ_VRN_TARG: ok = parse_targets(c, d); break;
        case FQ_VRN_OBJ: ok = parse_objects(c, d); break;
        default: break;
        }
        if (!ok) return 0;
    }
    if (bad) return fail(c, "vrn: chunk runs past package root");
    if (!build_resources(c)) return 0;
    c->done = 1;
    return 1;
}

// --- streams ------------------------------------------------------------------------

int parse_stream(fq_vrn_ctx* c, span s, int depth);

// Unpacks a compressed entry or passes a plain one on. Decoded bytes go straight to parse_stream,
// so they must start with a chunk and are not tested for compression again.
int parse_entry(fq_vrn_ctx* c, span s, int depth) {
    if (s.n < FQ_CODEC_HEADER || !fq_codec_detect(s.p, s.n)) return parse_stream(c, s, depth + 1);
    uint8_t* out = nullptr;
    size_t out_len = 0;
    char cerr[96] = "";
    uint64_t announced = fq_codec_decoded_size(s.p, s.n);
    // Checked before decoding. decoded_bytes never exceeds the limit, so the subtraction cannot
    // wrap, while a sum with a huge announced size could. The total runs over all nested packages.
    if (announced > FQ_VRN_MAX_DECODED - c->decoded_bytes) return fail(c, "vrn: compressed packages decode past the limit");
    c->decoded_bytes += announced;
    if (fq_decompress(s.p, s.n, &out, &out_len, cerr, sizeof cerr) != 1) {
        char msg[160];
        snprintf(msg, sizeof msg, "vrn: compressed package: %s", cerr);
        return fail(c, msg);
    }
    int ok = parse_stream(c, span{out, out_len}, depth + 1);
    // The package holds copies by now, so the decoded bytes can go whether parsing worked or not.
    free(out);
    return ok;
}

// Depth-first search in which the first root met decides the result; chunks after it are not
// looked at. Returning 1 means only that nothing was malformed, and c->done tells whether a root
// was found.
int parse_stream(fq_vrn_ctx* c, span s, int depth) {
    if (c->done) return 1;
    uint32_t id;
    span d;
    bool bad;
    while (next_chunk(&s, &id, &d, &bad)) {
        if (id == FQ_VRN_ROOT) return parse_root(c, d);
        // Past the depth limit nested packages are passed over, but a root directly in this stream
        // is still accepted.
        if (depth > FQ_VRN_MAX_NESTED_DEPTH) continue;
        if (id == FQ_VRN_PACKAGE_CHUNK) {
            if (!parse_entry(c, d, depth)) return 0;
        } else if (id == FQ_VRN_HASHED_CHUNK) {
            if (d.n < 4) return fail(c, "vrn: short hashed bundle chunk");
            if (!parse_entry(c, span{d.p + 4, d.n - 4}, depth)) return 0;
        } else {
            continue;
        }
        // A nested package without a root is no failure; the search goes on with the next chunk.
        if (c->done) return 1;
    }
    if (bad) return fail(c, "vrn: chunk runs past its parent");
    return 1;
}

void free_responses(fq_response* r, int32_t n) {
    for (int32_t i = 0; i < n; i++) {
        for (int32_t k = 0; k < r[i].command_count; k++) free(r[i].commands[k].text);
        free(r[i].commands);
    }
    free(r);
}

// Releases what the object owns, not the object itself, which is an element of the package's
// array.
void free_object(fq_object* o) {
    free(o->text);
    for (int32_t i = 0; i < o->script_count; i++) {
        fq_script* s = &o->scripts[i];
        for (int32_t t = 0; t < s->track_count; t++) free(s->tracks[t].keys);
        free(s->tracks);
        free(s->events);
    }
    free(o->scripts);
    free_responses(o->responses, o->response_count);
}

}  // namespace

// Returns 1 with a filled package, or 0 with the error text set and the package emptied. Old
// contents are zeroed, not freed, so a package in use must go through fq_vrn_free first.
int fq_vrn_parse(const uint8_t* data, size_t len, fq_package* package, char* err, size_t err_size) {
    if (!package) {
        fq_err_set(err, err_size, "%s", "vrn: out of memory");
        return 0;
    }
    memset(package, 0, sizeof *package);
    fq_err_clear(err, err_size);
    fq_vrn_ctx c = {};
    c.pkg = package;
    c.err = err;
    c.err_size = err_size;
    // Depth starts at -1 so that the outermost stream is 0. Null data becomes an empty span and
    // ends in the missing-root error.
    int ok = parse_entry(&c, span{data ? data : (const uint8_t*)"", data ? len : 0}, -1);
    if (ok && !c.done) ok = fail(&c, "vrn: no package root chunk found");
    if (!ok) fq_vrn_free(package);
    return ok;
}

// Works on a half-built package because unset pointers are null and counts are 0. The final memset
// makes a second call do nothing.
void fq_vrn_free(fq_package* p) {
    if (!p) return;
    free(p->name);
    free(p->file_name);
    free(p->types);
    for (uint32_t i = 0; i < p->resource_count; i++) free(p->resources[i].name);
    free(p->resources);
    for (int32_t i = 0; i < p->object_count; i++) free_object(&p->objects[i]);
    free(p->objects);
    free_responses(p->responses, p->response_count);
    for (int32_t i = 0; i < p->target_count; i++) free(p->targets[i].words);
    free(p->targets);
    memset(p, 0, sizeof *p);
}

// Reads the package name without a full parse. It sees only an uncompressed root at the top level,
// skips headers that are too short, and returns null if it finds none. The caller frees the
// result.
char* fq_vrn_peek_name(const uint8_t* data, size_t len) {
    if (!data) return nullptr;
    span s = {data, len};
    uint32_t id;
    span root;
    bool bad;
    while (next_chunk(&s, &id, &root, &bad)) {
        if (id != FQ_VRN_ROOT) continue;
        span d;
        while (next_chunk(&root, &id, &d, &bad)) {
            if (id != FQ_VRN_PKHD || d.n < FQ_VRN_PKHD_MIN) continue;
            uint64_t n = kz_rd_u32(d.p + FQ_VRN_PKHD_NAME_LEN);
            uint64_t room = d.n - FQ_VRN_PKHD_MIN;
            // A name length past the chunk's end is cut to the room left, where parse_header would
            // fail.
            return copy_str(d.p + FQ_VRN_PKHD_MIN, (size_t)(n < room ? n : room));
        }
        return nullptr;
    }
    return nullptr;
}

// Linear search; with duplicate guids the first object in stream order wins. The pointer leads
// into the package's array and ends with fq_vrn_free.
fq_object* fq_vrn_find_guid(fq_package* p, uint32_t guid) {
    if (!p) return nullptr;
    for (int32_t i = 0; i < p->object_count; i++)
        if (p->objects[i].guid == guid) return &p->objects[i];
    return nullptr;
}
