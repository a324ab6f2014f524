/*
 * Keeps settings, save profiles and graphics choices, and converts option values for menus.
 * Settings calls go through a handle whose operation table leads to the platform registry or to an
 * in-memory table that may mirror an INI file; getters answer 1 for found, while setters answer 0
 * for success or an error code. Profiles take another path: a checksummed container is verified,
 * its descriptor compared, and its payload decoded into a record that also keeps the raw bytes.
 * The graphics and install functions read and write through the handle, which must be opened first
 * and closed to release its table.
 */
#include "settings/settings.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "data/kz_bytes.h"
#include "platform/platform_files.h"
#include "platform/platform_registry.h"

// ============================================================================
// Registry backend
// ============================================================================

static int32_t win_exists(void*, const char* name) {
    if (!name) return 0;
    return preg_exists(ST_REG_KEY, name);
}

// Succeeds when the stored value has the number type and is exactly four bytes long; otherwise out
// stays untouched.
static int32_t win_get_dword(void*, const char* name, uint32_t* out) {
    uint8_t b[4];
    uint32_t type = 0;
    size_t len = 0;
    if (!name || !out) return 0;
    if (!preg_query(ST_REG_KEY, name, &type, b, sizeof b, &len)) return 0;
    // A string of four bytes or fewer is no number.
    if (type != PREG_DWORD || len != 4) return 0;
    *out = kz_rd_u32(b);
    return 1;
}

// Offers the query size - 1 bytes, which leaves room for the terminator at buf[len]. A size of 0
// is refused first because the subtraction would wrap round.
static int32_t win_get_string(void*, const char* name, char* buf, size_t size) {
    size_t len = 0;
    if (!name || !buf || size == 0) return 0;
    if (!preg_query(ST_REG_KEY, name, nullptr, buf, size - 1, &len)) return 0;
    buf[len] = 0;
    return 1;
}

static int32_t win_set_dword(void*, const char* name, uint32_t value) {
    if (!name) return ST_INVALID;
    // Low byte first whatever the machine's own order, so 120 is stored as the hex bytes 78 00 00
    // 00.
    uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    return preg_set(ST_REG_KEY, name, PREG_DWORD, b, 4) == 0 ? 0 : ST_IO;
}

static int32_t win_set_string(void*, const char* name, const char* value) {
    if (!name || !value) return ST_INVALID;
    // The stored length counts the terminating zero, so an empty text still takes one byte.
    return preg_set(ST_REG_KEY, name, PREG_SZ, value, strlen(value) + 1) == 0 ? 0 : ST_IO;
}

// The registry handle carries a null user pointer and owns no memory, so there is nothing to
// release.
static void win_close(void*) {}

const settings_store_ops k_win_ops = {win_exists, win_get_dword, win_get_string,
                                      win_set_dword, win_set_string, win_close};

// ============================================================================
// Memory backend, optionally mirrored to an INI file
// ============================================================================

struct st_entry {
    // Owned copy in the spelling that was added first; lookups ignore case through the index,
    // while the INI text is written with this spelling.
    char* name;
    int32_t is_dword;
    uint32_t dword;
    // Owned, and null while the entry holds a number.
    char* text;
    // 1 once a setter on this handle has stored a value. mem_refresh then keeps that value over
    // the file's, while an entry at 0 follows the file.
    int32_t set_here;
};

typedef std::unordered_map<std::string, int32_t> st_name_index;

// Entries stay in the order they were first added and none is removed before the store is freed,
// so an index position remains right. The index holds positions and not pointers because growing
// the array may move it.
struct st_mem {
    st_entry* entries;
    int32_t count;
    int32_t capacity;
    char* path;  // null for a pure memory store
    // Lower-cased name -> entry, so a file with many values loads in linear time.
    st_name_index* index;
};

// Folds the letters A to Z and nothing else, so matching does not depend on the locale and bytes
// above 127 compare exactly.
static int lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

static int name_eq(const char* a, const char* b) {
    for (;; a++, b++) {
        if (lower((unsigned char)*a) != lower((unsigned char)*b)) return 0;
        if (!*a) return 1;
    }
}

// Copies n bytes and adds a terminator, so s itself need not be terminated. The caller frees the
// result.
static char* dup_str(const char* s, size_t n) {
    char* d = (char*)malloc(n + 1);
    if (!d) return nullptr;
    memcpy(d, s, n);
    d[n] = 0;
    return d;
}

static st_mem* mem_new(void) {
    st_mem* m = (st_mem*)calloc(1, sizeof(st_mem));
    if (!m) return nullptr;
    m->entries = (st_entry*)calloc(16, sizeof(st_entry));
    m->index = new (std::nothrow) st_name_index();
    // One of the two allocations may have failed alone. Both free and delete accept null, so one
    // branch undoes either case.
    if (!m->entries || !m->index) {
        free(m->entries);
        delete m->index;
        free(m);
        return nullptr;
    }
    m->capacity = 16;
    return m;
}

static void mem_free(st_mem* m) {
    if (!m) return;
    for (int32_t i = 0; i < m->count; i++) {
        free(m->entries[i].name);
        free(m->entries[i].text);
    }
    free(m->entries);
    free(m->path);
    delete m->index;
    free(m);
}

static std::string index_key(const char* name, size_t n) {
    std::string k(name, n);
    for (char& c : k) c = (char)lower((unsigned char)c);
    return k;
}

// The pointer is good until the next mem_find_or_add, which may move the entries array.
static st_entry* mem_find(st_mem* m, const char* name) {
    auto it = m->index->find(index_key(name, strlen(name)));
    return it == m->index->end() ? nullptr : &m->entries[it->second];
}

// Returns the existing entry whatever its case, or appends a new one; null means memory ran out.
// Adding the 17th name doubles the capacity from 16 to 32. When realloc fails the old array is
// still owned by the store and still valid.
static st_entry* mem_find_or_add(st_mem* m, const char* name, size_t name_len) {
    std::string key = index_key(name, name_len);
    auto it = m->index->find(key);
    if (it != m->index->end()) return &m->entries[it->second];
    if (m->count == m->capacity) {
        // Refuses before the doubling could overflow a 32-bit count.
        if (m->capacity > INT32_MAX / 2) return nullptr;
        int32_t cap = m->capacity * 2;
        st_entry* grown = (st_entry*)realloc(m->entries, (size_t)cap * sizeof(st_entry));
        if (!grown) return nullptr;
        m->entries = grown;
        m->capacity = cap;
    }
    // The name copy and the index entry are both made before count goes up, so a failure in either
    // leaves the list of entries unchanged.
    char* copy = dup_str(name, name_len);
    if (!copy) return nullptr;
    try {
        m->index->emplace(std::move(key), m->count);
    } catch (const std::bad_alloc&) {
        free(copy);
        return nullptr;
    }
    st_entry* e = &m->entries[m->count++];
    memset(e, 0, sizeof *e);
    e->name = copy;
    // A new entry reads as the number 0 until its caller applies a value.
    e->is_dword = 1;
    return e;
}

static void entry_set_dword(st_entry* e, uint32_t v) {
    free(e->text);
    e->text = nullptr;
    e->is_dword = 1;
    e->dword = v;
}

static int entry_set_text(st_entry* e, const char* s, size_t n) {
    // Copies before freeing, so the old value survives a failed allocation, and s may even point
    // into the text being replaced.
    char* copy = dup_str(s, n);
    if (!copy) return ST_NO_MEMORY;
    free(e->text);
    e->text = copy;
    e->is_dword = 0;
    e->dword = 0;
    return 0;
}

// Accepts a name that the parser would read back unchanged. A leading # or ; would turn the line
// into a comment and a leading [ into a section, an = would end the name early, and blanks at
// either end would be trimmed away. Bytes above 127 are allowed.
int32_t st_ini_name_valid(const char* name) {
    if (!name || !name[0]) return 0;
    char c0 = name[0];
    if (c0 == ' ' || c0 == '#' || c0 == ';' || c0 == '[' || c0 == '\t') return 0;
    size_t n = strlen(name);
    if (name[n - 1] == ' ' || name[n - 1] == '\t') return 0;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c < 32 || c == '=' || c == 127) return 0;
    }
    return 1;
}

static bool is_sp(char c) { return c == ' ' || c == '\t'; }

// Parses one trimmed value line into the store. 0 or -3 (-6 for memory).
static int ini_value_line(st_mem* m, const char* s, size_t n) {
    // A line without = is skipped without an error. The first = splits the line, so a quoted value
    // may contain more of them.
    const char* eq = (const char*)memchr(s, '=', n);
    if (!eq) return 0;
    size_t nb = 0, ne = (size_t)(eq - s);
    while (nb < ne && is_sp(s[nb])) nb++;
    while (ne > nb && is_sp(s[ne - 1])) ne--;
    std::string name(s + nb, ne - nb);
    if (!st_ini_name_valid(name.c_str())) return ST_BAD_FORMAT;
    size_t vb = (size_t)(eq - s) + 1, ve = n;
    while (vb < ve && is_sp(s[vb])) vb++;
    while (ve > vb && is_sp(s[ve - 1])) ve--;
    const char* v = s + vb;
    size_t vn = ve - vb;
    // The prefix is matched in lower case exactly, and at least one hex digit must follow it:
    // dword:1F gives 1 * 16 + 15 = 31.
    if (vn >= 6 && memcmp(v, "dword:", 6) == 0) {
        if (vn == 6) return ST_BAD_FORMAT;
        uint64_t acc = 0;
        for (size_t i = 6; i < vn; i++) {
            char c = v[i];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return ST_BAD_FORMAT;
            // Checking the limit after each digit keeps acc below 2^32, so the next multiplication
            // fits 64 bits. Nine significant digits are refused, while extra leading zeros do no
            // harm.
            acc = acc * 16 + (uint64_t)d;
            if (acc > 0xFFFFFFFFull) return ST_BAD_FORMAT;
        }
        st_entry* e = mem_find_or_add(m, name.data(), name.size());
        if (!e) return ST_NO_MEMORY;
        entry_set_dword(e, (uint32_t)acc);
        return 0;
    }
    if (vn >= 1 && v[0] == '"') {
        std::string text;
        size_t i = 1;
        bool closed = false;
        while (i < vn) {
            char c = v[i];
            if (c == '"') {
                closed = true;
                i++;
                break;
            }
            if (c == '\\') {
                // A backslash as the last character has nothing to escape.
                if (i + 1 >= vn) return ST_BAD_FORMAT;
                char x = v[i + 1];
                // Characters other than r, n and t stand for themselves after a backslash, which
                // is how an escaped quote or backslash comes back as one character. This mirrors
                // the escapes that ini_format writes.
                text.push_back(x == 'r' ? '\r' : x == 'n' ? '\n' : x == 't' ? '\t' : x);
                i += 2;
                continue;
            }
            text.push_back(c);
            i++;
        }
        if (!closed) return ST_BAD_FORMAT;
        // After the closing quote only blanks may follow, so a trailing comment on the same line
        // makes it a format error.
        for (; i < vn; i++)
            if (!is_sp(v[i])) return ST_BAD_FORMAT;
        st_entry* e = mem_find_or_add(m, name.data(), name.size());
        if (!e) return ST_NO_MEMORY;
        return entry_set_text(e, text.data(), text.size());
    }
    return 0;  // any other value is not ours to read
}

// Walks the text line by line and passes on the lines that stand under the ST_REG_KEY section,
// whose name is compared without case. A repeated name overwrites the earlier value. The first bad
// line ends the parse with its error, and values taken in before it remain in m.
static int ini_parse(st_mem* m, const char* t, size_t n) {
    // Names and texts are handled as C strings later, so a zero byte would cut them short; the
    // input is refused before anything is stored.
    if (n && memchr(t, 0, n)) return ST_BAD_FORMAT;
    size_t pos = 0;
    bool in_section = false;
    while (pos < n) {
        const char* nl = (const char*)memchr(t + pos, '\n', n - pos);
        size_t end = nl ? (size_t)(nl - t) : n;
        size_t b = pos, e = end;
        // Set before the skips below, so that each continue moves on to the next line. A last line
        // without a newline ends the loop.
        pos = nl ? end + 1 : n;
        while (b < e && is_sp(t[b])) b++;
        while (e > b && (is_sp(t[e - 1]) || t[e - 1] == '\r' || t[e - 1] == '\n')) e--;
        if (b == e || t[b] == '#' || t[b] == ';') continue;
        if (t[b] == '[') {
            const char* close = (const char*)memchr(t + b + 1, ']', e - b - 1);
            // A bracket that is not closed is ignored and leaves the current section in force.
            if (!close) continue;
            std::string sec(t + b + 1, (size_t)(close - (t + b + 1)));
            in_section = name_eq(sec.c_str(), ST_REG_KEY) != 0;
            continue;
        }
        if (!in_section) continue;
        int r = ini_value_line(m, t + b, e - b);
        if (r != 0) return r;
    }
    return 0;
}

// Writes one section with the entries in the order they were added. Numbers get eight hex digits,
// so 120 becomes dword:00000078, and texts are quoted with the characters escaped that would end
// the quote, start an escape or break the line.
static int ini_format(const st_mem* m, std::string* out) {
    std::string& s = *out;
    s.clear();
    s.push_back('[');
    s += ST_REG_KEY;
    s += "]\n";
    for (int32_t i = 0; i < m->count; i++) {
        const st_entry* e = &m->entries[i];
        s += e->name;
        if (e->is_dword) {
            char num[24];
            snprintf(num, sizeof num, "=dword:%08x\n", e->dword);
            s += num;
            continue;
        }
        s += "=\"";
        for (const char* p = e->text ? e->text : ""; *p; p++) {
            switch (*p) {
                case '\t': s += "\\t"; break;
                case '\n': s += "\\n"; break;
                case '\r': s += "\\r"; break;
                case '"': s += "\\\""; break;
                case '\\': s += "\\\\"; break;
                default: s.push_back(*p);
            }
        }
        s += "\"\n";
    }
    return 0;
}

// 64 MiB, or 67108864 bytes.
enum { ST_INI_LIMIT = 64 << 20 };

// Reads the INI file at path into a fresh store. 0, -1 missing, or an error.
static int ini_read_file(const char* path, st_mem** out) {
    *out = nullptr;
    // Without O_NONBLOCK, opening a named pipe could wait for a writer; the fstat check below then
    // turns down whatever is not a regular file.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return (errno == ENOENT) ? ST_NOT_FOUND : ST_IO;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > ST_INI_LIMIT) {
        close(fd);
        return ST_IO;
    }
    std::string text;
    char block[4096];
    for (;;) {
        ssize_t r = read(fd, block, sizeof block);
        if (r < 0 && errno == EINTR) continue;
        // The size is tested again while reading because the file may grow after fstat.
        if (r < 0 || text.size() + (size_t)(r < 0 ? 0 : r) > (size_t)ST_INI_LIMIT) {
            close(fd);
            return ST_IO;
        }
        if (r == 0) break;
        text.append(block, (size_t)r);
    }
    if (close(fd) != 0) return ST_IO;
    st_mem* m = mem_new();
    if (!m) return ST_NO_MEMORY;
    // Parsing goes into a store of its own, so a bad file is dropped whole and the caller's values
    // are not half changed.
    int r = ini_parse(m, text.data(), text.size());
    if (r != 0) {
        mem_free(m);
        return r;
    }
    *out = m;
    return 0;
}

// 0 when the file was merged or is missing; otherwise the read error, and the
// caller must not replace a file whose values it could not take in.
static int mem_refresh(st_mem* m) {
    // Reads the file into a temporary store and copies over the entries that this handle has not
    // set itself. For example, a volume set here stays, while a language changed by another
    // process is picked up.
    st_mem* f = nullptr;
    int r = ini_read_file(m->path, &f);
    if (r == ST_NOT_FOUND) return 0;
    if (r != 0) return r;
    // A merge cut short by memory must not count as taken in: the file would
    // then be replaced with only part of its values.
    int result = 0;
    for (int32_t i = 0; i < f->count && result == 0; i++) {
        st_entry* fe = &f->entries[i];
        st_entry* le = mem_find(m, fe->name);
        // A value set through this handle outranks the one in the file.
        if (le && le->set_here) continue;
        if (!le) {
            le = mem_find_or_add(m, fe->name, strlen(fe->name));
            if (!le) {
                result = ST_NO_MEMORY;
                break;
            }
            le->set_here = 0;
        }
        if (fe->is_dword) entry_set_dword(le, fe->dword);
        else result = entry_set_text(le, fe->text ? fe->text : "", fe->text ? strlen(fe->text) : 0);
    }
    mem_free(f);
    return result;
}

static int mem_rewrite(st_mem* m) {
    pfile_make_parents(m->path);
    std::string text;
    ini_format(m, &text);
    return pfile_replace(m->path, text.data(), text.size());
}

static int32_t mem_exists(void* user, const char* name) {
    if (!user || !name) return 0;
    return mem_find((st_mem*)user, name) ? 1 : 0;
}

static int32_t mem_get_dword(void* user, const char* name, uint32_t* out) {
    if (!user || !name || !out) return 0;
    st_entry* e = mem_find((st_mem*)user, name);
    if (!e || !e->is_dword) return 0;
    *out = e->dword;
    return 1;
}

// Gives the whole text or nothing: a text of n characters needs n + 1 bytes, and with less room
// the buffer is left untouched. An entry holding a number counts as not found.
static int32_t mem_get_string(void* user, const char* name, char* buf, size_t size) {
    if (!user || !name || !buf || size == 0) return 0;
    st_entry* e = mem_find((st_mem*)user, name);
    if (!e || e->is_dword || !e->text) return 0;
    size_t n = strlen(e->text);
    if (n >= size) return 0;
    memcpy(buf, e->text, n + 1);
    return 1;
}

// Steps shared by both setters; apply writes the value into the entry.
template <typename F>
static int32_t mem_set(st_mem* m, const char* name, F apply) {
    if (!m || !name) return ST_INVALID;
    // A pure memory store has no file to agree with, and its names are not checked against the INI
    // rules.
    if (!m->path) {
        st_entry* e = mem_find_or_add(m, name, strlen(name));
        if (!e) return ST_NO_MEMORY;
        int r = apply(e);
        if (r == 0) e->set_here = 1;
        return r;
    }
    if (!st_ini_name_valid(name)) return ST_INVALID;
    // The lock spans refresh and replacement so a value another process
    // writes in between cannot be overwritten with our stale copy.
    pfile_make_parents(m->path);
    int lock = pfile_lock_parent(m->path);
    // The refresh comes before the new value is applied, so that the value set now wins, and
    // before the rewrite, so that other processes' values are written back.
    int refreshed = mem_refresh(m);
    int r;
    st_entry* e = mem_find_or_add(m, name, strlen(name));
    if (!e) r = ST_NO_MEMORY;
    else if ((r = apply(e)) == 0) {
        e->set_here = 1;
        // A file that cannot be read is kept as it is; the value stays here.
        r = refreshed != 0 ? refreshed : mem_rewrite(m);
    }
    pfile_unlock(lock);
    return r;
}

static int32_t mem_set_dword(void* user, const char* name, uint32_t v) {
    return mem_set((st_mem*)user, name, [v](st_entry* e) {
        entry_set_dword(e, v);
        return 0;
    });
}

static int32_t mem_set_string(void* user, const char* name, const char* value) {
    if (!value) return ST_INVALID;
    return mem_set((st_mem*)user, name, [value](st_entry* e) { return entry_set_text(e, value, strlen(value)); });
}

static void mem_close(void* user) { mem_free((st_mem*)user); }

const settings_store_ops k_mem_ops = {mem_exists, mem_get_dword, mem_get_string,
                                      mem_set_dword, mem_set_string, mem_close};

// ============================================================================
// Store handle
// ============================================================================

int32_t st_reg_open_default(settings_store* s) {
    if (s) {
        s->ops = &k_win_ops;
        s->user = nullptr;
    }
    return 0;
}

// The handle is cleared before allocating, so after a failure it can still be passed to
// st_reg_close or the getters.
int32_t st_reg_open_memory(settings_store* s) {
    if (!s) return ST_INVALID;
    s->ops = nullptr;
    s->user = nullptr;
    st_mem* m = mem_new();
    if (!m) return ST_NO_MEMORY;
    s->ops = &k_mem_ops;
    s->user = m;
    return 0;
}

// Opens a store that keeps its own copy of the path. A missing file gives an empty store, and the
// file is first written by a setter; a file that cannot be read or parsed fails the open and
// leaves the handle empty.
int32_t st_reg_open_ini(settings_store* s, const char* path) {
    if (!s) return ST_INVALID;
    s->ops = nullptr;
    s->user = nullptr;
    if (!path || !path[0]) return ST_INVALID;
    char* p = dup_str(path, strlen(path));
    if (!p) return ST_NO_MEMORY;
    st_mem* m = nullptr;
    int r = ini_read_file(path, &m);
    if (r == ST_NOT_FOUND) {
        m = mem_new();
        r = m ? 0 : ST_NO_MEMORY;
    }
    if (r != 0) {
        free(p);
        return r;
    }
    for (int32_t i = 0; i < m->count; i++) m->entries[i].set_here = 0;
    // From here mem_free releases the path together with the store.
    m->path = p;
    s->ops = &k_mem_ops;
    s->user = m;
    return 0;
}

// Clearing the handle makes a second close do nothing. Later getters then answer 0 and later
// setters ST_INVALID.
void st_reg_close(settings_store* s) {
    if (!s) return;
    if (s->ops && s->ops->close) s->ops->close(s->user);
    s->ops = nullptr;
    s->user = nullptr;
}

int32_t st_reg_exists(const settings_store* s, const char* name) {
    return (s && s->ops) ? s->ops->exists(s->user, name) : 0;
}
int32_t st_reg_get_dword(const settings_store* s, const char* name, uint32_t* out) {
    return (s && s->ops) ? s->ops->get_dword(s->user, name, out) : 0;
}
int32_t st_reg_get_string(const settings_store* s, const char* name, char* buf, size_t size) {
    return (s && s->ops) ? s->ops->get_string(s->user, name, buf, size) : 0;
}
int32_t st_reg_set_dword(const settings_store* s, const char* name, uint32_t value) {
    return (s && s->ops) ? s->ops->set_dword(s->user, name, value) : ST_INVALID;
}
int32_t st_reg_set_string(const settings_store* s, const char* name, const char* value) {
    return (s && s->ops) ? s->ops->set_string(s->user, name, value) : ST_INVALID;
}

// Joins the user's base folder and tail. A result that does not fit is an error, since a shortened
// path would name another place.
static int32_t under_base(char* buf, size_t size, const char* tail) {
    char base[1024];
    int r = pfile_user_base(base, sizeof base);
    if (r != 0) return r;
    if (!buf) return ST_INVALID;
    int n = snprintf(buf, size, "%s%s", base, tail);
    if (n < 0 || (size_t)n >= size) return ST_INVALID;
    return 0;
}

int32_t st_default_config_path(char* buf, size_t size) { return under_base(buf, size, "/Tarvex/settings.ini"); }

// Adds the values in text to a pure memory store; a store tied to a file is refused. A null text
// is accepted when n is 0. After an error the lines read before the bad one stay in the store.
int32_t st_ini_parse(settings_store* s, const char* text, size_t n) {
    if (!s || s->ops != &k_mem_ops || !s->user || (!text && n)) return ST_INVALID;
    st_mem* m = (st_mem*)s->user;
    if (m->path) return ST_INVALID;
    return ini_parse(m, text ? text : "", n);
}

// On success the caller owns the buffer and releases it with free. The length leaves out the
// terminator that dup_str adds.
int32_t st_ini_format(const settings_store* s, char** out, size_t* out_len) {
    if (!s || s->ops != &k_mem_ops || !s->user || !out || !out_len) return ST_INVALID;
    std::string text;
    ini_format((const st_mem*)s->user, &text);
    char* b = dup_str(text.data(), text.size());
    if (!b) return ST_NO_MEMORY;
    *out = b;
    *out_len = text.size();
    return 0;
}

// ============================================================================
// Save-profile container
// ============================================================================

static uint32_t g_crc_table[256];
static int g_crc_ready = 0;

// Builds the table for a checksum that takes the high bit first. Entry 1 starts as 1 << 24, shifts
// up to the top bit in seven steps, and the eighth leaves 0x04C11DB7.
static void crc_init(void) {
    if (g_crc_ready) return;
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t r = i << 24;
        for (int k = 0; k < 8; k++) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        g_crc_table[i] = r;
    }
    g_crc_ready = 1;
}

// Incremental form of st_checksum, for reading a file in blocks.
struct st_crc {
    // Bytes fed so far. The first four fill the register without using the table, so the count
    // must carry over from one block to the next.
    uint64_t count;
    uint32_t r;
};

// The first four bytes are loaded high byte first and then inverted; after that, each byte shifts
// in at the bottom while the byte leaving the top selects a table entry. Splitting the input into
// blocks does not change the result. The table must have been built by crc_init.
static void crc_feed(st_crc* c, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) {
        uint8_t b = p[i];
        if (c->count < 4) {
            c->r = (c->r << 8) | b;
            if (c->count == 3) c->r = ~c->r;
        } else {
            uint32_t old = c->r;
            c->r = ((old << 8) | b) ^ g_crc_table[old >> 24];
        }
        c->count++;
    }
}

static uint32_t crc_done(const st_crc* c) {
    if (c->count < 4) return 0;
    if (c->count == 4) return ~c->r;
    return ~c->r;
}

// Fewer than four bytes give 0. For exactly four the two inversions cancel, so 01 02 03 04 gives
// 0x01020304.
uint32_t st_checksum(const uint8_t* data, size_t n) {
    if (!data || n < 4) return 0;
    crc_init();
    st_crc c = {0, 0};
    crc_feed(&c, data, n);
    return crc_done(&c);
}

static void put_u32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Lays out the header, part a and part b, and returns the total size, or 0 on failure. A part may
// be null when its size is 0. The total must fit both the output buffer and the 32-bit field that
// records it.
uint32_t st_container_build(uint8_t* out, size_t capacity, const uint8_t* a, uint32_t size_a, const uint8_t* b,
                            uint32_t size_b) {
    if (!out || (!a && size_a) || (!b && size_b)) return 0;
    uint64_t total = (uint64_t)ST_CONTAINER_HEAD + size_a + size_b;
    if (total > 0xFFFFFFFFull || total > (uint64_t)capacity) return 0;
    put_u32(out + ST_CONTAINER_MAGIC_AT, ST_CONTAINER_MAGIC);
    put_u32(out + ST_CONTAINER_TOTAL_AT, (uint32_t)total);
    put_u32(out + ST_CONTAINER_SIZE_A_AT, size_a);
    put_u32(out + ST_CONTAINER_SIZE_B_AT, size_b);
    put_u32(out + ST_CONTAINER_SUM_A_AT, st_checksum(a, size_a));
    put_u32(out + ST_CONTAINER_SUM_B_AT, st_checksum(b, size_b));
    // Sums the header bytes in front of this field, so it has to be computed after they are filled
    // in.
    put_u32(out + ST_CONTAINER_SUM_HEAD_AT, st_checksum(out, ST_CONTAINER_SUM_HEAD_AT));
    if (size_a) memmove(out + ST_CONTAINER_HEAD, a, size_a);
    if (size_b) memmove(out + ST_CONTAINER_HEAD + size_a, b, size_b);
    return (uint32_t)total;
}

// Checks the recorded total, the magic, the header sum, the part sizes and finally the part sums.
// A later step relies on the earlier ones: sizes are not used until the header sum has matched.
// out is written on success alone.
int32_t st_container_parse(const uint8_t* buf, size_t size, st_container_parts* out) {
    if (!buf || !out) return ST_INVALID;
    if (size < ST_CONTAINER_HEAD) return ST_IO;
    if ((uint64_t)kz_rd_u32(buf + ST_CONTAINER_TOTAL_AT) != (uint64_t)size ||
        kz_rd_u32(buf + ST_CONTAINER_MAGIC_AT) != ST_CONTAINER_MAGIC)
        return ST_BAD_FORMAT;
    if (st_checksum(buf, ST_CONTAINER_SUM_HEAD_AT) != kz_rd_u32(buf + ST_CONTAINER_SUM_HEAD_AT)) return ST_BAD_FORMAT;
    uint32_t sa = kz_rd_u32(buf + ST_CONTAINER_SIZE_A_AT), sb = kz_rd_u32(buf + ST_CONTAINER_SIZE_B_AT);
    // The sum is taken in 64 bits because two large sizes could wrap in 32: 0xFFFFFFFF + 2 would
    // become 1 and pass.
    if ((uint64_t)size - ST_CONTAINER_HEAD < (uint64_t)sa + sb) return ST_IO;
    const uint8_t* a = buf + ST_CONTAINER_HEAD;
    if (st_checksum(a, sa) != kz_rd_u32(buf + ST_CONTAINER_SUM_A_AT)) return ST_BAD_FORMAT;
    if (st_checksum(a + sa, sb) != kz_rd_u32(buf + ST_CONTAINER_SUM_B_AT)) return ST_BAD_FORMAT;
    // These point into buf and own nothing, so buf must outlive the parts.
    out->a = a;
    out->b = a + sa;
    out->size_a = sa;
    out->size_b = sb;
    return 0;
}

// ============================================================================
// Save profiles
// ============================================================================

enum {
    // Byte offsets into the payload. Many are odd, so fields are read and written byte by byte and
    // not through a cast pointer. Neighbouring ranges can be checked by sums: 27 music entries of
    // 8 bytes from 50211 end at 50427, where the 32-bit options begin.
    PO_MUSIC = 50211,
    PO_OPT32 = 50427,
    PO_OPT8 = 50487,
    PO_50495 = 50495,
    PO_50499 = 50499,
    PO_RECORDS = 50503,
    PO_50583 = 50583,
    PO_50587 = 50587,
    PO_50591 = 50591,
    PO_50595 = 50595,
    PO_50979 = 50979,
    PO_FLAG_A = 50987,
    PO_FLAG_B = 50988,
    PO_NAME = 53761,
    PO_ZERO8 = 53793,
    PO_OPT8B = 53801,
    PO_53804 = 53804,
    PO_53824 = 53824,
    PO_PADS = 53844
};

static const uint32_t k_profile_desc[2] = {269, ST_PROFILE_PAYLOAD};

// Copies the bit pattern without converting the number, so 1.0f becomes 0x3F800000. The profile
// keeps such values as plain 32-bit words.
static uint32_t f32_bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// Accepts 1 to 15 bytes that can stand as one folder name. Separators are refused, and the ban on
// a final dot also rules out the names . and .. that would lead out of the root.
int32_t st_profile_name_valid(const char* name) {
    if (!name) return 0;
    size_t n = strlen(name);
    if (n < 1 || n > 15) return 0;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c < 32 || c == 127 || strchr("/\\:*?\"<>|", c)) return 0;
    }
    return (name[n - 1] != ' ' && name[n - 1] != '.') ? 1 : 0;
}

int32_t st_default_profile_root(char* buf, size_t size) { return under_base(buf, size, "/RKP Kilnzone 9"); }

// Path of the profile's folder. A cut-off result is refused, since it would name a different
// folder.
static int32_t folder_path(const char* root, const char* name, char* buf, size_t size) {
    if (!root || !buf || !st_profile_name_valid(name)) return ST_INVALID;
    int n = snprintf(buf, size, "%s/%s", root, name);
    if (n < 0 || (size_t)n >= size) return ST_INVALID;
    return 0;
}

// The file carries the same name as its folder, so profile AB under root R is R/AB/AB.
int32_t st_profile_path(const char* root, const char* name, char* buf, size_t size) {
    if (!root || !buf || !st_profile_name_valid(name)) return ST_INVALID;
    int n = snprintf(buf, size, "%s/%s/%s", root, name, name);
    if (n < 0 || (size_t)n >= size) return ST_INVALID;
    return 0;
}

// Reads 53 + 32 * 4 = 181 bytes in the layout that encode_pad writes; a change to one needs the
// same change in the other. Values are taken as they are, without a range check.
static void decode_pad(const uint8_t* p, pad_mapping* m) {
    memcpy(m->guid, p, 16);
    m->steer_code = kz_rd_i32(p + 16);
    m->throttle_code = kz_rd_i32(p + 20);
    m->brake_code = kz_rd_i32(p + 24);
    m->pedal_code = kz_rd_i32(p + 28);
    m->steer_sign = kz_rd_i32(p + 32);
    m->throttle_sign = kz_rd_i32(p + 36);
    m->brake_sign = kz_rd_i32(p + 40);
    m->pedal_sign = kz_rd_i32(p + 44);
    m->steer_bound = p[48];
    m->throttle_bound = p[49];
    m->brake_bound = p[50];
    m->pedal_bound = p[51];
    m->pedals_one_axis = p[52];
    for (int i = 0; i < 32; i++) m->actions[i] = kz_rd_i32(p + 53 + 4 * i);
}

static void encode_pad(uint8_t* p, const pad_mapping* m) {
    memcpy(p, m->guid, 16);
    put_u32(p + 16, (uint32_t)m->steer_code);
    put_u32(p + 20, (uint32_t)m->throttle_code);
    put_u32(p + 24, (uint32_t)m->brake_code);
    put_u32(p + 28, (uint32_t)m->pedal_code);
    put_u32(p + 32, (uint32_t)m->steer_sign);
    put_u32(p + 36, (uint32_t)m->throttle_sign);
    put_u32(p + 40, (uint32_t)m->brake_sign);
    put_u32(p + 44, (uint32_t)m->pedal_sign);
    p[48] = m->steer_bound;
    p[49] = m->throttle_bound;
    p[50] = m->brake_bound;
    p[51] = m->pedal_bound;
    p[52] = m->pedals_one_axis;
    for (int i = 0; i < 32; i++) put_u32(p + 53 + 4 * i, (uint32_t)m->actions[i]);
}

// Decodes a checked payload into the record (payload copy included).
static void decode_payload(const uint8_t* pl, save_profile* p) {
    // Keeps the raw bytes as well, so that parts of the payload with no decoded field survive a
    // load followed by a save.
    memcpy(p->payload, pl, ST_PROFILE_PAYLOAD);
    for (int k = 0; k < 27; k++) {
        // A music entry takes 8 bytes, of which the id and one flag byte are decoded; the other
        // three live on in the payload copy.
        p->music[k].id = kz_rd_u32(pl + PO_MUSIC + 8 * k);
        p->music[k].flags = pl[PO_MUSIC + 8 * k + 4];
    }
    for (int k = 0; k < 15; k++) p->option_values[k] = kz_rd_u32(pl + PO_OPT32 + 4 * k);
    memcpy(p->option_bytes, pl + PO_OPT8, 5);
    p->value_50495 = kz_rd_u32(pl + PO_50495);
    p->value_50499 = kz_rd_u32(pl + PO_50499);
    for (int k = 0; k < 2; k++) {
        // A record takes 40 bytes. Bytes 7, 13 to 15, 26 and 27 have no field and are carried by
        // the payload copy.
        const uint8_t* r = pl + PO_RECORDS + 40 * k;
        memcpy(p->records[k].b0, r, 7);
        memcpy(p->records[k].b8, r + 8, 5);
        memcpy(p->records[k].b16, r + 16, 10);
        memcpy(p->records[k].b28, r + 28, 12);
    }
    p->value_50583 = kz_rd_u32(pl + PO_50583);
    p->value_50587 = kz_rd_u32(pl + PO_50587);
    p->value_50591 = kz_rd_u32(pl + PO_50591);
    p->byte_50595 = pl[PO_50595];
    p->value_50979 = kz_rd_u32(pl + PO_50979);
    p->save_flag_a = pl[PO_FLAG_A];
    p->save_flag_b = pl[PO_FLAG_B];
    memcpy(p->name, pl + PO_NAME, 32);
    memcpy(p->option_bytes2, pl + PO_OPT8B, 3);
    for (int k = 0; k < 5; k++) {
        p->values_53804[k] = kz_rd_u32(pl + PO_53804 + 4 * k);
        p->values_53824[k] = kz_rd_u32(pl + PO_53824 + 4 * k);
    }
    for (int k = 0; k < 6; k++) decode_pad(pl + PO_PADS + ST_PAD_BLOCK * k, &p->pads[k]);
}

// Produces the payload as it would be saved: it starts from the kept raw bytes and writes the
// decoded fields over them. A field decoded in decode_payload but left out here would lose its
// changes on saving.
void st_profile_snapshot(const save_profile* p, uint8_t out[ST_PROFILE_PAYLOAD]) {
    if (!p || !out) return;
    uint8_t* pl = out;
    memcpy(pl, p->payload, ST_PROFILE_PAYLOAD);
    for (int k = 0; k < 27; k++) {
        put_u32(pl + PO_MUSIC + 8 * k, p->music[k].id);
        pl[PO_MUSIC + 8 * k + 4] = p->music[k].flags;
    }
    for (int k = 0; k < 15; k++) put_u32(pl + PO_OPT32 + 4 * k, p->option_values[k]);
    memcpy(pl + PO_OPT8, p->option_bytes, 5);
    put_u32(pl + PO_50495, p->value_50495);
    put_u32(pl + PO_50499, p->value_50499);
    for (int k = 0; k < 2; k++) {
        uint8_t* r = pl + PO_RECORDS + 40 * k;
        memcpy(r, p->records[k].b0, 7);
        memcpy(r + 8, p->records[k].b8, 5);
        memcpy(r + 16, p->records[k].b16, 10);
        memcpy(r + 28, p->records[k].b28, 12);
    }
    put_u32(pl + PO_50583, p->value_50583);
    put_u32(pl + PO_50587, p->value_50587);
    put_u32(pl + PO_50591, p->value_50591);
    pl[PO_50595] = p->byte_50595;
    put_u32(pl + PO_50979, p->value_50979);
    pl[PO_FLAG_A] = p->save_flag_a;
    pl[PO_FLAG_B] = p->save_flag_b;
    memcpy(pl + PO_NAME, p->name, 32);
    // These eight bytes are written as zero whatever the loaded payload held.
    memset(pl + PO_ZERO8, 0, 8);
    memcpy(pl + PO_OPT8B, p->option_bytes2, 3);
    for (int k = 0; k < 5; k++) {
        put_u32(pl + PO_53804 + 4 * k, p->values_53804[k]);
        put_u32(pl + PO_53824 + 4 * k, p->values_53824[k]);
    }
    for (int k = 0; k < 6; k++) encode_pad(pl + PO_PADS + ST_PAD_BLOCK * k, &p->pads[k]);
}

// Compares the payload as it would be saved now with a snapshot taken earlier. When the answer
// cannot be worked out, for null arguments or lack of memory, it reports a change.
int32_t st_profile_modified(const save_profile* p, const uint8_t snapshot[ST_PROFILE_PAYLOAD]) {
    if (!p || !snapshot) return 1;
    uint8_t* now = (uint8_t*)malloc(ST_PROFILE_PAYLOAD);
    if (!now) return 1;
    st_profile_snapshot(p, now);
    int diff = memcmp(now, snapshot, ST_PROFILE_PAYLOAD) != 0;
    free(now);
    return diff ? 1 : 0;
}

// Clears the whole record first, so whatever is not set below is zero, including the pad blocks
// with their GUIDs, which then count as free.
void st_profile_defaults(save_profile* p, int flag) {
    if (!p) return;
    memset(p, 0, sizeof *p);
    for (int k = 0; k < 27; k++) {
        p->music[k].id = (uint32_t)k;
        p->music[k].flags = 3;
    }
    // The first ten options hold float bit patterns: index 2 gets 0.7 and the other nine 1.0.
    for (int k = 0; k < 10; k++) p->option_values[k] = f32_bits(k == 2 ? 0.7f : 1.0f);
    p->option_values[10] = 1;
    p->option_values[12] = 1;
    p->option_bytes[0] = 1;
    p->option_bytes[2] = flag ? 1 : 0;
    p->option_bytes[3] = 2;
    p->option_bytes[4] = 2;
    p->value_50495 = f32_bits(127.5f);
    p->value_50499 = f32_bits(127.5f);
    for (int k = 0; k < 2; k++) {
        st_option_record* r = &p->records[k];
        memset(r->b0, 1, 7);
        r->b16[0] = 3;        // bytes 16-19: u32 3
        r->b16[22 - 16] = 1;  // byte 22
        r->b16[24 - 16] = 1;  // byte 24
        put_u32(r->b28, f32_bits(1.0f));
        put_u32(r->b28 + 4, f32_bits(12.4f));
        put_u32(r->b28 + 8, f32_bits(1.0f));
    }
    p->value_50583 = f32_bits(0.5f);
    p->save_flag_a = 1;
    // Copies six letters without a terminator; the memset above supplies the zero after them.
    memcpy(p->name, "TARVEX", 6);
    p->option_bytes2[0] = 1;
    p->option_bytes2[1] = 1;
    // The kept payload mirrors the decoded defaults.
    uint8_t* pl = (uint8_t*)malloc(ST_PROFILE_PAYLOAD);
    // Without memory the kept payload stays zero. A later snapshot still writes the decoded fields
    // over it, so the saved defaults come out the same.
    if (pl) {
        st_profile_snapshot(p, pl);
        memcpy(p->payload, pl, ST_PROFILE_PAYLOAD);
        free(pl);
    }
}

static int32_t check_descriptor(const uint8_t* a, uint32_t size_a, uint32_t size_b) {
    // The size is tested first because the two words take eight bytes. A longer first part is
    // accepted and its extra bytes are ignored.
    if (size_a <= 7 || kz_rd_u32(a) != k_profile_desc[0] || kz_rd_u32(a + 4) != k_profile_desc[1] ||
        size_b != ST_PROFILE_PAYLOAD)
        return ST_BAD_PROFILE;
    return 0;
}

// The record is not touched until the container and the descriptor have both passed, so a failed
// parse leaves the previous profile in place.
int32_t st_profile_parse(const uint8_t* buf, size_t size, save_profile* p) {
    st_container_parts parts;
    int32_t r = st_container_parse(buf, size, &parts);
    if (r != 0) return r;
    if (!p) return ST_INVALID;
    r = check_descriptor(parts.a, parts.size_a, parts.size_b);
    if (r != 0) return r;
    decode_payload(parts.b, p);
    return 0;
}

// Returns the number of bytes written, or 0 on failure. The decoded fields are gathered by
// st_profile_snapshot, so edits to the record need no separate step before this call.
uint32_t st_profile_serialize(const save_profile* p, uint8_t* out, size_t capacity) {
    if (!p || !out || capacity < ST_PROFILE_FILE) return 0;
    uint8_t* pl = (uint8_t*)malloc(ST_PROFILE_PAYLOAD);
    if (!pl) return 0;
    st_profile_snapshot(p, pl);
    uint8_t a[8];
    put_u32(a, k_profile_desc[0]);
    put_u32(a + 4, k_profile_desc[1]);
    uint32_t n = st_container_build(out, capacity, a, 8, pl, ST_PROFILE_PAYLOAD);
    free(pl);
    return n;
}

// Reads exactly n bytes in blocks of at most 4096, feeding the checksum and
// keeping the first keep bytes in dst (dst may be null). 0 or -2.
static int32_t read_part(int fd, uint64_t n, st_crc* crc, uint8_t* dst, uint64_t keep) {
    uint8_t block[4096];
    uint64_t done = 0;
    while (done < n) {
        size_t want = (size_t)((n - done) < sizeof block ? (n - done) : sizeof block);
        ssize_t r = read(fd, block, want);
        if (r < 0 && errno == EINTR) continue;
        // A return of 0 means the file ended before n bytes arrived, which counts as a read error.
        if (r <= 0) return ST_IO;
        crc_feed(crc, block, (size_t)r);
        // The test on done must come first, since keep - done would wrap once done has passed
        // keep. With keep 8 and a first block of 4096 bytes, 8 are copied and the rest feeds the
        // checksum alone.
        if (dst && done < keep) {
            uint64_t take = keep - done < (uint64_t)r ? keep - done : (uint64_t)r;
            memcpy(dst + done, block, (size_t)take);
        }
        done += (uint64_t)r;
    }
    return 0;
}

// Does the checks of st_profile_parse while streaming from the file, so that just the payload and
// a few small blocks are held in memory. The record is changed at the very end, after the last
// check.
int32_t st_profile_load(const char* root, const char* name, save_profile* p) {
    // Only the folder's length is limited; the file adds "/" and the name.
    char folder[1024], file[1024 + 1 + 16];
    if (!root || !name || !p || !st_profile_name_valid(name)) return ST_INVALID;
    if (folder_path(root, name, folder, sizeof folder) != 0) return ST_INVALID;
    if (st_profile_path(root, name, file, sizeof file) != 0) return ST_INVALID;
    if (pfile_kind(folder) != 1) return ST_NOT_FOUND;
    int fd = pfile_open_read_nofollow(file);
    if (fd < 0) return ST_NOT_FOUND;
    // crc_feed uses the table without building it, so it must be ready before the parts are read.
    crc_init();
    // The variables that the code below needs are declared before the first goto, because C++ does
    // not allow a jump past an initialisation into their scope.
    int32_t result = 0;
    uint8_t* payload = nullptr;
    uint8_t head[ST_CONTAINER_HEAD], desc[8] = {0};
    struct stat st;
    uint64_t fsize = 0;
    uint32_t sa = 0, sb = 0;
    st_crc ca = {0, 0}, cb = {0, 0};
    ssize_t got = 0;
    if (fstat(fd, &st) != 0 || st.st_size < ST_CONTAINER_HEAD) {
        result = ST_IO;
        goto done;
    }
    fsize = (uint64_t)st.st_size;
    do got = read(fd, head, sizeof head);
    while (got < 0 && errno == EINTR);
    if (got != (ssize_t)sizeof head) {
        result = ST_IO;
        goto done;
    }
    // The recorded total must equal the real file size, so a file that was cut short or extended
    // is refused before its part sizes are used.
    if ((uint64_t)kz_rd_u32(head + ST_CONTAINER_TOTAL_AT) != fsize ||
        kz_rd_u32(head + ST_CONTAINER_MAGIC_AT) != ST_CONTAINER_MAGIC ||
        st_checksum(head, ST_CONTAINER_SUM_HEAD_AT) != kz_rd_u32(head + ST_CONTAINER_SUM_HEAD_AT)) {
        result = ST_BAD_FORMAT;
        goto done;
    }
    sa = kz_rd_u32(head + ST_CONTAINER_SIZE_A_AT);
    sb = kz_rd_u32(head + ST_CONTAINER_SIZE_B_AT);
    if (fsize - ST_CONTAINER_HEAD < (uint64_t)sa + sb) {
        result = ST_IO;
        goto done;
    }
    // Memory is taken for a payload of the expected size alone. With another size the part is
    // still read and summed, and check_descriptor then refuses it, so decode_payload does not see
    // a null payload.
    if (sb == ST_PROFILE_PAYLOAD) {
        payload = (uint8_t*)malloc(ST_PROFILE_PAYLOAD);
        if (!payload) {
            result = ST_NO_MEMORY;
            goto done;
        }
    }
    if ((result = read_part(fd, sa, &ca, desc, sizeof desc)) != 0) goto done;
    if ((result = read_part(fd, sb, &cb, payload, payload ? ST_PROFILE_PAYLOAD : 0)) != 0) goto done;
    // Sums are compared before the descriptor, so a damaged file reports ST_BAD_FORMAT and an
    // intact one of another kind ST_BAD_PROFILE.
    if (crc_done(&ca) != kz_rd_u32(head + ST_CONTAINER_SUM_A_AT) ||
        crc_done(&cb) != kz_rd_u32(head + ST_CONTAINER_SUM_B_AT)) {
        result = ST_BAD_FORMAT;
        goto done;
    }
    if ((result = check_descriptor(desc, sa, sb)) != 0) goto done;
    decode_payload(payload, p);
done:
    close(fd);
    free(payload);
    return result;
}

// Writes the profile to the folder named by the record itself, creating that folder when needed.
// The bytes are complete in memory before the disk is touched, so a failure to serialize leaves an
// existing file alone.
int32_t st_profile_save(const char* root, const save_profile* p) {
    char folder[1024], file[1024], name[33];
    if (!root || !p) return ST_INVALID;
    // The 32-byte name field need not end in a zero, so the copy has one byte more for the
    // terminator.
    memcpy(name, p->name, 32);
    name[32] = 0;
    if (!st_profile_name_valid(name)) return ST_INVALID;
    if (folder_path(root, name, folder, sizeof folder) != 0) return ST_INVALID;
    if (st_profile_path(root, name, file, sizeof file) != 0) return ST_INVALID;
    uint8_t* buf = (uint8_t*)malloc(ST_PROFILE_FILE);
    if (!buf) return ST_NO_MEMORY;
    if (st_profile_serialize(p, buf, ST_PROFILE_FILE) != ST_PROFILE_FILE) {
        free(buf);
        return ST_IO;
    }
    int32_t r = pfile_make_parents(folder);
    // Looks at the folder again after creating it, because something other than a directory may
    // already have that name.
    if (r == 0 && (pfile_make_dir(folder) != 0 || pfile_kind(folder) != 1)) r = ST_IO;
    // A link in place of the file is refused, so writing never reaches
    // another file through it; the new bytes then replace the old in one step.
    if (r == 0 && pfile_check_replaceable(file) != 0) r = ST_IO;
    if (r == 0 && pfile_replace(file, buf, ST_PROFILE_FILE) != 0) r = ST_IO;
    free(buf);
    return r;
}

// Lists a folder that must be a plain directory. Calls fn for each entry
// other than "." and ".."; fn returns 0 to stop. 0, -1 missing, -2 otherwise.
template <typename F>
static int32_t list_folder(const char* path, F fn) {
    int kind = pfile_kind(path);
    if (kind == 0) return ST_NOT_FOUND;
    if (kind != 1) return ST_IO;
    DIR* d = opendir(path);
    if (!d) return ST_IO;
    struct dirent* e;
    while ((e = readdir(d))) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        if (!fn(e->d_name)) break;
    }
    closedir(d);
    return 0;
}

// Tells whether the profile's folder holds at least one entry. It does not open or check the file,
// and an empty folder counts as missing. The callback returns 0 to stop the listing at the first
// entry.
int32_t st_profile_status(const char* root, const char* name) {
    char folder[1024];
    if (!root || !st_profile_name_valid(name)) return ST_INVALID;
    if (folder_path(root, name, folder, sizeof folder) != 0) return ST_INVALID;
    int found = 0;
    int32_t r = list_folder(folder, [&](const char*) {
        found = 1;
        return 0;
    });
    if (r != 0) return r;
    return found ? 0 : ST_NOT_FOUND;
}

int32_t st_profile_exists(const char* root, const char* name) { return st_profile_status(root, name) == 0 ? 1 : 0; }

// An entry of whatever kind in the root counts, not just a valid profile; errors and a missing
// root give 0.
int32_t st_profiles_exist(const char* root) {
    if (!root) return 0;
    int found = 0;
    if (list_folder(root, [&](const char*) {
            found = 1;
            return 0;
        }) != 0)
        return 0;
    return found;
}

// Removes the entries of the profile's folder and then the folder. A subfolder is not descended
// into: unlink fails on it and the result is ST_IO.
int32_t st_profile_delete(const char* root, const char* name) {
    char folder[1024];
    if (!root || !st_profile_name_valid(name)) return ST_INVALID;
    if (folder_path(root, name, folder, sizeof folder) != 0) return ST_INVALID;
    int kind = pfile_kind(folder);
    if (kind == 0) return ST_NOT_FOUND;
    if (kind != 1) return ST_IO;
    int failed = 0;
    std::string base(folder);
    // Collect first: removing entries while reading the folder may skip some.
    std::string names;
    int32_t r = list_folder(folder, [&](const char* n) {
        names.append(n);
        names.push_back('\0');
        return 1;
    });
    if (r != 0) return ST_NOT_FOUND;
    // Names are packed one after another with a zero between them, which cannot occur inside a
    // file name. For AB and C the starts are 0 and 3.
    for (size_t i = 0; i < names.size();) {
        const char* n = names.c_str() + i;
        size_t len = strlen(n);
        i += len + 1;
        std::string full = base + "/" + n;
        // A failure is noted and the loop goes on, so the remaining entries are still removed; the
        // folder itself is then kept.
        if (full.size() >= 1400 || unlink(full.c_str()) != 0) failed = 1;
    }
    if (failed) return ST_IO;
    return rmdir(folder) == 0 ? 0 : ST_IO;
}

// Flag a decides first, so mode 1 is reported whether or not flag b is set too.
int32_t st_save_mode(const save_profile* p) {
    if (!p) return 0;
    if (p->save_flag_a) return 1;
    if (p->save_flag_b) return 2;
    return 0;
}

// Mode 1 sets both flags, mode 2 sets flag b alone, and other values clear both.
void st_save_set_mode(save_profile* p, int mode) {
    if (!p) return;
    p->save_flag_a = mode == 1 ? 1 : 0;
    p->save_flag_b = (mode == 1 || mode == 2) ? 1 : 0;
}

// Steps through 0, 1, 2 and round again; adding 2 modulo 3 is a step back, so 0 goes to 2. When
// mode 1 is not allowed it is jumped over in the direction of travel: forward from 0 gives 2, and
// back from 2 gives 0.
int32_t st_save_cycle(save_profile* p, int direction, int allow_mode_1) {
    int mode = st_save_mode(p);
    int next = direction >= 0 ? (mode + 1) % 3 : (mode + 2) % 3;
    if (next == 1 && !allow_mode_1) next = direction >= 0 ? 2 : 0;
    st_save_set_mode(p, next);
    return next;
}

// Returns the pad block, 0 to 5, that holds the GUID, or -1. An all-zero GUID is refused because
// it would match an unused block.
int32_t st_input_find(const save_profile* p, const uint8_t guid[16]) {
    if (!p || !guid) return -1;
    static const uint8_t zero[16] = {0};
    if (!memcmp(guid, zero, 16)) return -1;
    for (int k = 0; k < 6; k++)
        if (!memcmp(p->pads[k].guid, guid, 16)) return k;
    return -1;
}

// Turns the entries into two bit sets indexed by id: flag bit 0 goes to mask a, bit 1 to mask b.
// An entry with id 5 and flags 2 sets 0x20 in mask b alone. Either output may be null, and null
// entries give empty masks.
void st_sonra_masks(const st_music_entry entries[27], uint32_t* mask_a, uint32_t* mask_b) {
    uint32_t a = 0, b = 0;
    if (entries) {
        for (int k = 0; k < 27; k++) {
            // Ids come from the save and may be out of range; skipping them keeps the shift below
            // 32.
            if (entries[k].id > 26) continue;
            if (entries[k].flags & 1) a |= 1u << entries[k].id;
            if (entries[k].flags & 2) b |= 1u << entries[k].id;
        }
    }
    if (mask_a) *mask_a = a;
    if (mask_b) *mask_b = b;
}

// ============================================================================
// Graphics settings
// ============================================================================

static const int32_t k_none = INT32_MAX;

static const char* const k_gfx_names[ST_GFX_COUNT] = {
    "VERSION", "SIZE", "g_CarEnvironmentMapEnable", "g_CarEnvironmentMapUpdateData", "g_CarShadowEnable",
    "g_CarHeadlightEnable", "g_CarLightingEnable", "g_CarDamageEnable", "g_CrowdEnable", "g_RoadReflectionEnable",
    "g_FogEnable", "g_MotionBlurEnable", "g_LightStreaksEnable", "g_LightGlowEnable", "g_AnimatedTextureEnable",
    "g_ParticleSystemEnable", "g_DepthOfFieldEnable", "g_WorldLodLevel", "g_CarLodLevel", "g_OverBrightEnable",
    "g_BleachByPassEnable", "g_TintingEnable", "g_FSAALevel", "g_HorizonFogEnable", "g_RainEnable", "",
    "g_TextureFiltering", "g_RacingResolution", "", "g_VSyncOn", "g_PerformanceLevel"};

static const int32_t k_gfx_default[ST_GFX_COUNT] = {1, 120, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};

// Index 22 is filled from the antialiasing levels.
static const int32_t k_gfx_limit[ST_GFX_COUNT] = {k_none, k_none, 3, 1, 2, 1, 0, 0, 1, 3, 1, 1, 1, 1, 1, 1,
                                                  1, 3, 1, 1, 1, 1, 0, 1, 1, 1, 2, k_none, k_none, k_none, k_none};

// The order in which values are loaded and saved. Indices 25 and 28 are left out, so neither
// function touches them.
static const int k_gfx_order[29] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 30, 29};

struct gfx_preset_row {
    // Index of the setting; the five columns run from the lowest preset to the highest.
    int index;
    int32_t col[5];
};

// Marks a cell whose value comes from the capability limits instead of the table. It lies outside
// the values that the table itself uses.
static const int32_t k_take_limit = -1000;

static const gfx_preset_row k_preset[22] = {
    {4, {0, 2, 2, 2, 2}},  {21, {0, 1, 1, 1, 1}}, {13, {0, 1, 1, 1, 1}}, {8, {0, 1, 1, 1, 1}},
    {5, {0, 1, 1, 1, 1}},  {17, {0, 1, 2, 2, 2}}, {9, {0, 0, 2, 3, 3}},  {23, {0, 0, 1, 1, 1}},
    {19, {0, 0, 1, 1, 1}}, {18, {0, 0, 1, 1, 1}}, {16, {0, 0, 1, 1, 1}}, {15, {0, 0, 1, 1, 1}},
    {12, {0, 0, 1, 1, 1}}, {11, {0, 0, 1, 1, 1}}, {10, {0, 0, 1, 1, 1}}, {3, {0, 0, 1, 1, 1}},
    {2, {0, 0, 1, 2, 3}},  {24, {0, 0, 0, 1, 1}}, {20, {0, 0, 0, 1, 1}}, {22, {0, 0, 0, 1, k_take_limit}},
    {26, {1, 1, 1, 1, 2}}, {29, {0, 0, 0, 0, 0}}};

enum { GFX_RES = 27, GFX_PERF = 30, GFX_FSAA = 22 };

const char* st_gfx_value_name(int index) {
    if (index < 0 || index >= ST_GFX_COUNT) return nullptr;
    return k_gfx_names[index];
}

void st_gfx_defaults(gfx_settings* g) {
    if (!g) return;
    memcpy(g->v, k_gfx_default, sizeof g->v);
}

// Fills in the limits for hardware that supports everything. Levels count from 0, so four
// antialiasing levels give a limit of 3. Entries from 31 on are availability flags for the
// resolutions and not limits.
void st_gfx_caps_full(gfx_caps* c, int fsaa_levels) {
    if (!c) return;
    memcpy(c->v, k_gfx_limit, sizeof k_gfx_limit);
    c->v[GFX_FSAA] = fsaa_levels > 0 ? fsaa_levels - 1 : 0;
    for (int i = 31; i < ST_GFX_CAPS; i++) c->v[i] = 1;
}

// A value missing from the store leaves the one in g as it is, so the caller fills g beforehand.
// Numbers are reinterpreted as signed: 0xFFFFFFFF arrives as -1.
void st_gfx_load(const settings_store* s, gfx_settings* g) {
    if (!s || !s->ops || !g) return;
    for (int idx : k_gfx_order) {
        uint32_t v;
        if (st_reg_get_dword(s, k_gfx_names[idx], &v)) g->v[idx] = (int32_t)v;
    }
}

int32_t st_gfx_save(const settings_store* s, const gfx_settings* g) {
    if (!s || !s->ops || !g) return ST_INVALID;
    for (int idx : k_gfx_order) {
        // The first two values are fixed at 1 and 120 on saving, whatever g holds.
        int32_t v = idx == 0 ? 1 : idx == 1 ? 120 : g->v[idx];
        int32_t r = st_reg_set_dword(s, k_gfx_names[idx], (uint32_t)v);
        // Stops at the first failure; values written before it stay in the store.
        if (r != 0) return r;
    }
    return 0;
}

// Resolutions 0 to 5 have their flags at capability entries 31 to 36.
static int res_available(const gfx_caps* c, int r) { return r >= 0 && r <= 5 && c->v[31 + r] != 0; }

// Lowers values that exceed their limit and leaves smaller ones, negative ones included. Entries
// limited by k_none cannot exceed it, so the resolution is handled separately below.
void st_gfx_clamp(gfx_settings* g, const gfx_caps* c) {
    if (!g || !c) return;
    for (int i = 0; i < ST_GFX_COUNT; i++)
        if (g->v[i] > c->v[i]) g->v[i] = c->v[i];
    int r = g->v[GFX_RES];
    if (r >= 1 && r <= 5 && !res_available(c, r)) {
        // Looks downwards for an available resolution: from 4, with 4 and 3 unavailable and 2
        // available, the result is 2. When no lower one is available the value stays.
        for (int k = r - 1; k >= 0; k--) {
            if (res_available(c, k)) {
                g->v[GFX_RES] = k;
                break;
            }
        }
    }
}

// Levels up to 1 use the first column, 2 to 5 the following ones, and higher levels the last.
// Level 3 takes column 2, which sets index 9 to 2. Settings without a row keep their value, and
// limits are not applied here apart from the marked cell, so callers clamp afterwards.
void st_gfx_apply_preset(gfx_settings* g, const gfx_caps* c, int level, double rating) {
    if (!g || !c) return;
    int col = level <= 1 ? 0 : level <= 5 ? level - 1 : 4;
    for (const gfx_preset_row& row : k_preset) {
        int32_t v = row.col[col];
        if (v == k_take_limit) v = c->v[row.index] == k_none ? 0 : c->v[row.index];
        g->v[row.index] = v;
    }
    // The resolution has no row in the table; a high level with a rating above 4 sets it here.
    if (level >= 4 && rating > 4.0) g->v[GFX_RES] = 1;
}

// Combines a base from the processor figure with a fifth of the rating and drops the fraction: a
// figure of 2000 and a rating of 4 give 2.4 + 0.8 = 3.2, so level 3.
int32_t st_perf_level(int cpu_figure, double rating) {
    double base = cpu_figure < 1400 ? 0.8 : cpu_figure < 1800 ? 1.6 : cpu_figure < 2400 ? 2.4000000000000004 : 3.2;
    double v = rating * 0.2 + base;
    // Converting a double outside the int range is undefined, so such values are pinned to the
    // ends. Written as a negated test it also catches NaN, which gives INT32_MIN.
    if (!(v > -2147483648.0 && v < 2147483648.0)) return v > 0 ? INT32_MAX : INT32_MIN;
    return (int32_t)v;
}

void st_gfx_autodetect(gfx_settings* g, const gfx_caps* c, int level, double rating) {
    if (!g || !c) return;
    g->v[GFX_PERF] = level;
    // Reset before the preset, because the preset may raise it to 1.
    g->v[GFX_RES] = 0;
    st_gfx_apply_preset(g, c, level, rating);
    st_gfx_clamp(g, c);
}

// Unlike st_gfx_autodetect it keeps the chosen resolution, unless the preset or the clamp changes
// it.
void st_gfx_set_level(gfx_settings* g, const gfx_caps* c, int level, double rating) {
    if (!g || !c) return;
    g->v[GFX_PERF] = level;
    st_gfx_apply_preset(g, c, level, rating);
    st_gfx_clamp(g, c);
}

// Returns 1 when the store has no NotFirstTime value, whether or not a reset was asked for. A
// later run uses the stored values after clamping, a reset applies the lowest preset and saves it,
// and a first run picks a level from the hardware figures without saving.
int32_t st_gfx_startup(const settings_store* s, gfx_settings* g, const gfx_caps* c, int reset, int cpu_figure,
                       double rating) {
    if (!g || !c) return 0;
    // Cleared before loading, so that a value absent from the store counts as 0 and not as
    // whatever g held.
    memset(g->v, 0, sizeof g->v);
    g->v[0] = 1;
    g->v[1] = 120;
    st_gfx_load(s, g);
    int seen = st_reg_exists(s, "NotFirstTime");
    if (seen && !reset) {
        st_gfx_clamp(g, c);
        return 0;
    }
    if (reset) {
        g->v[GFX_PERF] = 0;
        g->v[GFX_RES] = 0;
        st_gfx_apply_preset(g, c, 0, rating);
        st_gfx_clamp(g, c);
        st_gfx_save(s, g);
    } else {
        st_gfx_autodetect(g, c, st_perf_level(cpu_figure, rating), rating);
    }
    return seen ? 0 : 1;
}

// Moves to the next available resolution in the given direction, passing over unavailable ones,
// and returns 1 if it moved. It does not wrap at the ends. The 64-bit index lets a stored
// INT32_MIN or INT32_MAX be stepped without overflow.
int32_t st_resolution_step(gfx_settings* g, const gfx_caps* c, int direction) {
    if (!g || !c) return 0;
    // Only values above 5 are refused: a stored -1 steps up to the first
    // available index, and the loop bound ends any other step out of range.
    int64_t r = g->v[GFX_RES];
    if (r > 5) return 0;
    int step = direction >= 0 ? 1 : -1;
    for (int64_t k = r + step; k >= 0 && k <= 5; k += step) {
        if (res_available(c, (int)k)) {
            g->v[GFX_RES] = (int32_t)k;
            return 1;
        }
    }
    return 0;
}

int32_t st_resolution_size(int index, int* width, int* height) {
    static const int k_sizes[6][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 960}, {1280, 1024}, {1600, 1200}};
    if (index < 0 || index > 5) return 0;
    if (width) *width = k_sizes[index][0];
    if (height) *height = k_sizes[index][1];
    return 1;
}

// ============================================================================
// Option converters
// ============================================================================

float st_jump_camera_toggle(float x) { return x == 0.0f ? 127.0f : 0.0f; }

// Runs backwards: slider 0 gives 20, 0.5 gives 11 and 1 gives 2. Positions outside 0 to 1 are held
// at the nearest end.
float st_road_feedback_from_slider(float s) {
    if (s < 0.0f) return 20.0f;
    return 20.0f - (s < 1.0f ? s : 1.0f) * 18.0f;
}

// Inverse of the function above over 2 to 20: 11 gives 1 - 9 / 18 = 0.5.
float st_road_feedback_to_slider(float v) {
    if (v < 2.0f) return 1.0f;
    return 1.0f - ((v < 20.0f ? v : 20.0f) - 2.0f) / 18.0f;
}

// Values above 2 are returned unchanged, and negative ones count as 0 before the step. Adding 2
// modulo 3 steps back without a negative remainder.
int32_t st_career_difficulty_step(int32_t value, int direction) {
    if (value > 2) return value;
    if (value < 0) value = 0;
    return direction >= 0 ? (value + 1) % 3 : (value + 2) % 3;
}

// The range test looks at the low byte alone. The upper bits drop out of the result, since 256 is
// a multiple of 4: 0x102 steps forward to 3.
int32_t st_sonra_mode_step(int32_t value, int direction) {
    if ((value & 0xFF) > 3) return value;
    uint32_t v = (uint32_t)value;
    return (int32_t)(direction >= 0 ? (v + 1) % 4 : (v + 3) % 4);
}

// Matches the full name without regard to case. Several names share an index, so the name cannot
// be recovered from it; an unknown name gives -1.
int32_t st_language_index(const char* name) {
    static const struct {
        const char* name;
        int index;
    } k_languages[] = {{"English US", 0}, {"English UK", 0}, {"French", 1}, {"German", 2},
                       {"Italian", 3},    {"Spanish", 4},    {"Dutch", 5},  {"Swedish", 6},
                       {"Danish", 7},     {"Korean", 8},     {"Chinese (Traditional)", 9},
                       {"English China", 9}, {"Japanese", 10}, {"Thai", 11}};
    if (!name) return -1;
    for (const auto& l : k_languages)
        if (name_eq(l.name, name)) return l.index;
    return -1;
}

// Reads the leading number and ignores what follows, so 64MB gives 64. Text without a number gives
// 0, and values beyond 32 bits are held at the limits.
static int32_t text_number(const char* s) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (end == s) return 0;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

// Fills the record from the store, with the cleared fields and streaming on as the starting point.
// Without an open store those defaults are the result.
void st_install_read(const settings_store* s, install_info* out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    out->streaming = 1;
    if (!s || !s->ops) {
        out->language = 0;
        return;
    }
    char text[512];
    st_reg_get_string(s, "Install Dir", out->install_dir, sizeof out->install_dir);
    st_reg_get_string(s, "CD Drive", out->cd_drive, sizeof out->cd_drive);
    out->not_first_time = st_reg_exists(s, "NotFirstTime");
    if (st_reg_get_string(s, "CacheSize", text, sizeof text)) out->cache_size = text_number(text);
    if (st_reg_get_string(s, "SwapSize", text, sizeof text)) out->swap_size = text_number(text);
    // Three outcomes are kept apart: a missing value gives 0, a known name its index, and a value
    // that is unknown or cannot be read as text stays at -1.
    out->language = -1;
    if (st_reg_get_string(s, "Language", text, sizeof text)) out->language = st_language_index(text);
    else if (!st_reg_exists(s, "Language")) out->language = 0;
    if (st_reg_get_string(s, "StreamingInstall", text, sizeof text) && name_eq(text, "off")) out->streaming = 0;
}

// Makes st_gfx_startup treat the next run as a later one, so the stored graphics values are used
// instead of detection.
int32_t st_install_mark_started(const settings_store* s) {
    if (!s || !s->ops) return ST_INVALID;
    return st_reg_set_dword(s, "NotFirstTime", 1);
}

int32_t st_audio_rate_hz(int quality) { return quality < 2 ? 22050 : 44100; }

// Looks at the first argument alone, so the switch has no effect in a later position.
int32_t st_parse_safe_mode(int argc, char** argv) {
    if (argc < 2 || !argv || !argv[1]) return 0;
    return (!strcmp(argv[1], "/s") || !strcmp(argv[1], "/S")) ? 1 : 0;
}
