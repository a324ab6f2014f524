/*
 * Keeps a table of UTF-8 strings sorted by 32-bit key, filled from a binary chunk or one name at a
 * time, and looked up by binary search. A load checks and converts the whole chunk into a
 * temporary list first, and swaps it into the table only once nothing can fail. The table owns its
 * texts, so replacing an entry, loading again or freeing the table ends the life of pointers
 * handed out earlier.
 */
#include "ui/fqui_strtab.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/kz_bytes.h"
#include "ui/fqui_bundle.h"
#include "ui/fqui_util.h"

// Must run before the first load, add or free, since those read the entry pointer and count. It
// overwrites without freeing, so it is not a way to empty a filled table.
void fq_strtab_init(fq_strtab* t) {
    if (t) memset(t, 0, sizeof *t);
}

static void free_entries(fq_str_entry* e, int32_t n) {
    for (int32_t i = 0; i < n; i++) free(e[i].text);
    free(e);
}

void fq_strtab_free(fq_strtab* t) {
    if (!t) return;
    free_entries(t->entries, t->count);
    memset(t, 0, sizeof *t);
}

// Doubles from the initial capacity until n fits; n of 0 still yields the initial capacity, so an
// empty load gets a real block.
static int32_t capacity_for(int64_t n) {
    int64_t cap = FQ_STRTAB_INITIAL_CAPACITY;
    while (cap < n) cap *= 2;
    return (int32_t)cap;
}

// First position whose key is not below key.
static int32_t lower_bound(const fq_strtab* t, uint32_t key) {
    // With keys 10, 20, 30, key 20 gives 1, 25 gives 2 and 40 gives 3, the count. Callers must
    // therefore check the position against the count before comparing keys.
    int32_t lo = 0, hi = t->count;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (t->entries[mid].key < key) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

static char* convert(const uint8_t* s, size_t n, const uint8_t* map) {
    // A mapped code has at most 16 bits and so needs at most three UTF-8 bytes: two input bytes
    // reserve 7 with the terminator.
    char* out = (char*)malloc(3 * n + 1);
    if (!out) return nullptr;
    size_t w = 0;
    for (size_t i = 0; i < n; i++) {
        uint32_t c = s[i];
        if (c >= 0x80) {
            uint32_t m = kz_rd_u16(map + 2 * c);
            // A zero map entry leaves the byte's own value as the code point.
            if (m) c = m;
        }
        w += (size_t)fq_utf8_encode(c, out + w);
    }
    out[w] = 0;
    return out;
}

namespace {
struct pending {
    uint32_t key;
    uint32_t order;
    char* text;
};
// Returns null or an error text. Texts converted before an error stay in out, and the caller frees
// them.
const char* build(const uint8_t* chunk, uint64_t payload, std::vector<pending>* out) {
    // The entry table and string area offsets count from here, past the 8-byte chunk header, while
    // the FQ_STRTAB_OFF_ constants count from the chunk start.
    const uint8_t* p = chunk + 8;
    uint64_t count = kz_rd_u32(chunk + FQ_STRTAB_OFF_COUNT);
    uint64_t entries = kz_rd_u32(chunk + FQ_STRTAB_OFF_ENTRIES), area = kz_rd_u32(chunk + FQ_STRTAB_OFF_STRINGS);
    if (entries + count * FQ_STRTAB_ENTRY > payload) return "string table: entry table out of range";
    if (area > payload) return "string table: string area out of range";
    const uint8_t* map = chunk + FQ_STRTAB_OFF_MAP;
    uint64_t total = 0;
    try {
        // Reserving up front means the later push_back calls never allocate, so none can throw and
        // lose a converted text.
        out->reserve((size_t)count);
    } catch (...) {
        return "string table: out of memory";
    }
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t* e = p + entries + i * FQ_STRTAB_ENTRY;
        uint64_t start = area + kz_rd_u32(e + 4);
        if (start >= payload) return "string table: string offset out of range";
        const uint8_t* s = p + start;
        const void* z = memchr(s, 0, (size_t)(payload - start));
        if (!z) return "string table: unterminated string";
        size_t n = (size_t)((const uint8_t*)z - s);
        // Adds the worst-case size before converting. Entries may share one string, so the total
        // can far exceed the chunk's own size.
        total += 3 * (uint64_t)n + 1;
        if (total > FQ_STRTAB_MAX_TEXT) return "string table: out of memory";
        char* text = convert(s, n, map);
        if (!text) return "string table: out of memory";
        out->push_back({kz_rd_u32(e), (uint32_t)i, text});
    }
    return nullptr;
}
}  // namespace

// On failure the table keeps its old contents; on success all earlier entries go, including those
// added by name.
int fq_strtab_load(fq_strtab* t, const uint8_t* chunk, size_t len, char* err, size_t err_size) {
    if (!t) return 0;
    const char* msg = nullptr;
    uint64_t payload = 0;
    if (!chunk || len < 8) msg = "string table: truncated chunk header";
    else if (kz_rd_u32(chunk) != FQ_CHUNK_STRTAB) msg = "string table: wrong chunk id";
    else if ((payload = kz_rd_u32(chunk + 4)) > len - 8) msg = "string table: chunk runs past buffer";
    else if (payload < FQ_STRTAB_MIN_PAYLOAD) msg = "string table: payload too small";
    else if (kz_rd_u32(chunk + FQ_STRTAB_OFF_HEADER_SIZE) != FQ_STRTAB_HEADER_SIZE) msg = "string table: bad header size";
    else if (kz_rd_u32(chunk + FQ_STRTAB_OFF_MAP_LEN) != FQ_STRTAB_MAP_LEN) msg = "string table: bad code map length";
    std::vector<pending> built;
    if (!msg) msg = build(chunk, payload, &built);
    fq_str_entry* entries = nullptr;
    int32_t n = 0;
    if (!msg) {
        // Sorted by key, and of equal keys the later entry wins.
        std::stable_sort(built.begin(), built.end(), [](const pending& a, const pending& b) { return a.key < b.key; });
        entries = (fq_str_entry*)malloc((size_t)capacity_for((int64_t)built.size()) * sizeof(fq_str_entry));
        if (!entries) msg = "string table: out of memory";
        for (size_t i = 0; entries && i < built.size(); i++) {
            // Stable sorting keeps equal keys in chunk order: for key 5 with "a" then "b", "a" is
            // freed and "b" takes its slot.
            if (n > 0 && entries[n - 1].key == built[i].key) {
                free(entries[n - 1].text);
                entries[n - 1].text = built[i].text;
            } else {
                entries[n++] = {built[i].key, built[i].text};
            }
            built[i].text = nullptr;
        }
    }
    if (msg) {
        for (pending& b : built) free(b.text);
        fq_err_set(err, err_size, "%s", msg);
        return 0;
    }
    free_entries(t->entries, t->count);
    t->entries = entries;
    t->count = n;
    t->capacity = capacity_for(n);
    memcpy(t->kept, chunk + FQ_STRTAB_OFF_KEPT, FQ_STRTAB_KEPT);
    return 1;
}

int fq_strtab_add(fq_strtab* t, const char* name, const char* text) {
    if (!t || !name) return 0;
    uint32_t key = fq_hash_upper(name);
    // Copied before any old text is freed, so text may point at the very entry being replaced.
    char* copy = strdup(text ? text : "");
    if (!copy) return 0;
    int32_t at = lower_bound(t, key);
    if (at < t->count && t->entries[at].key == key) {
        free(t->entries[at].text);
        t->entries[at].text = copy;
        return 1;
    }
    if (t->count == t->capacity || !t->entries) {
        int32_t cap = t->entries ? t->capacity * 2 : (t->capacity > 0 ? t->capacity : FQ_STRTAB_INITIAL_CAPACITY);
        void* p = realloc(t->entries, (size_t)cap * sizeof(fq_str_entry));
        if (!p) {
            free(copy);
            return 0;
        }
        t->entries = (fq_str_entry*)p;
        t->capacity = cap;
    }
    // Shifts the tail up one slot to keep the order that lower_bound relies on; appending at the
    // end moves nothing.
    memmove(t->entries + at + 1, t->entries + at, (size_t)(t->count - at) * sizeof(fq_str_entry));
    t->entries[at] = {key, copy};
    t->count++;
    return 1;
}

const char* fq_strtab_get(const fq_strtab* t, uint32_t key) {
    if (!t || !t->entries) return nullptr;
    int32_t at = lower_bound(t, key);
    return at < t->count && t->entries[at].key == key ? t->entries[at].text : nullptr;
}

// The fallback covers missing keys only; an entry with an empty text returns that empty text.
const char* fq_strtab_or(const fq_strtab* t, uint32_t key, const char* fallback) {
    const char* s = fq_strtab_get(t, key);
    return s ? s : fallback;
}
