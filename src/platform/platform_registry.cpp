/*
 * Stores typed values in one text file that is loaded whole on every call; nothing is cached
 * between calls. Queries go from preg_file_path through preg_read and preg_parse to find, and take
 * no lock because the file is replaced by rename. preg_set does the same load under the folder
 * lock, changes one value, formats all of them and replaces the file. A file that does not parse
 * makes queries answer 0 and preg_set fail without touching it.
 */
#include "platform/platform_registry.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform_files.h"

// File layout (text, one record a line):
//   "tarvex-registry 1"
//   "[<key>]"                     a key; its values follow
//   "d <hex name> <8 hex digits>" a DWORD
//   "s <hex name> <hex bytes>"    a string, its terminating NUL included
// Names are hex-encoded so any name the registry accepts round-trips.

static const char k_preg_magic[] = "tarvex-registry 1";
// 16 MiB. A larger file reads as an error, not as empty, so preg_set will not overwrite it.
static const size_t k_preg_limit = 16u << 20;

// One record of the file. The key is repeated in each value, and data holds raw bytes: four for a
// DWORD in the caller's memory order, or a string with its NUL.
struct preg_value {
    std::string key;
    std::string name;
    uint32_t type;
    std::string data;
};

// The lengths must agree first, so a stored name with a zero byte inside never equals a C string.
static bool ieq(const std::string& a, const char* b) {
    size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
        if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
        if (x != y) return false;
    }
    return true;
}

static int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "4a6f" gives "Jo", and empty text gives an empty string. After a bad digit, out holds the bytes
// decoded so far.
static bool unhex(const char* s, size_t n, std::string* out) {
    if (n % 2) return false;
    out->clear();
    for (size_t i = 0; i < n; i += 2) {
        int h = hexval(s[i]), l = hexval(s[i + 1]);
        if (h < 0 || l < 0) return false;
        out->push_back((char)(h * 16 + l));
    }
    return true;
}

static void put_hex(std::string* out, const std::string& bytes) {
    static const char d[] = "0123456789abcdef";
    // Unsigned, so that bytes from 0x80 up give a table index of 0 to 15 and not a negative one.
    for (unsigned char c : bytes) {
        out->push_back(d[c >> 4]);
        out->push_back(d[c & 15]);
    }
}

int preg_file_path(char* buf, size_t size) {
    char dir[1024];
    int r = pfile_config_dir(dir, sizeof dir);
    if (r != 0) return r;
    size_t n = strlen(dir);
    // sizeof of the literal counts its NUL, so the test covers the terminator.
    if (!buf || n + sizeof("/registry.txt") > size) return -5;
    memcpy(buf, dir, n);
    memcpy(buf + n, "/registry.txt", sizeof("/registry.txt"));
    return 0;
}

// Parses the file's text. 0, or -2 when malformed (out is then empty).
static int preg_parse(const char* t, size_t n, std::vector<preg_value>* out) {
    out->clear();
    // An empty file counts as an empty hive, although it lacks the first line required below.
    if (n == 0) return 0;
    size_t pos = 0, line_no = 0;
    std::string key;
    bool have_key = false;
    int result = 0;
    while (pos < n) {
        const char* nl = (const char*)memchr(t + pos, '\n', n - pos);
        if (!nl) {
            result = -2;  // every record ends with a newline
            break;
        }
        size_t len = (size_t)(nl - (t + pos));
        std::string line(t + pos, len);
        pos += len + 1;
        if (line_no++ == 0) {
            if (line != k_preg_magic) {
                result = -2;
                break;
            }
            continue;
        }
        // Only values are kept in out, so a key with no values disappears at the next rewrite.
        if (line.size() >= 2 && line[0] == '[' && line.back() == ']') {
            key = line.substr(1, line.size() - 2);
            have_key = true;
            continue;
        }
        // The first space must follow the one-letter type. In "d 5370 01000000" the spaces are at
        // 1 and 6, so the name is the four digits between them. An empty name shows as two spaces
        // in a row.
        size_t sp1 = line.find(' '), sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
        if (!have_key || sp1 != 1 || sp2 == std::string::npos || (line[0] != 'd' && line[0] != 's')) {
            result = -2;
            break;
        }
        preg_value v;
        v.key = key;
        v.type = line[0] == 'd' ? PREG_DWORD : PREG_SZ;
        if (!unhex(line.data() + 2, sp2 - 2, &v.name) ||
            !unhex(line.data() + sp2 + 1, line.size() - sp2 - 1, &v.data) ||
            (v.type == PREG_DWORD && v.data.size() != 4)) {
            result = -2;
            break;
        }
        out->push_back(v);
    }
    // Callers never see the records that came before a bad line.
    if (result != 0) out->clear();
    return result;
}

// 0 parsed (a missing file is an empty hive), -2 unreadable or malformed.
static int preg_read(const char* path, std::vector<preg_value>* out) {
    out->clear();
    uint8_t* buf = nullptr;
    size_t n = 0;
    int r = pfile_read_all(path, &buf, &n, k_preg_limit);
    if (r == -1) return 0;
    if (r != 0) return -2;
    r = preg_parse((const char*)buf, n, out);
    free(buf);
    return r;
}

// Null data with a size of zero is an empty file and counts 0 values.
int preg_parse_count(const void* data, size_t n) {
    if (!data && n) return -2;
    std::vector<preg_value> vals;
    int r = preg_parse((const char*)data, n, &vals);
    return r == 0 ? (int)vals.size() : -2;
}

// Folds the same letters as ieq, so grouping and lookup agree on which keys are one.
static std::string lower_key(const std::string& k) {
    std::string l = k;
    for (char& c : l)
        if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
    return l;
}

static std::string preg_format(const std::vector<preg_value>& vals) {
    // Keys in the order of their first value, each with all its values; a
    // map keeps this linear for files with very many keys.
    std::vector<std::vector<size_t>> groups;
    std::unordered_map<std::string, size_t> group_of;
    for (size_t i = 0; i < vals.size(); i++) {
        // emplace leaves an existing entry alone and returns its group number. Values under A, B
        // and a form the groups {0, 2} and {1}, and the first is written with the spelling "A".
        auto ins = group_of.emplace(lower_key(vals[i].key), groups.size());
        if (ins.second) groups.emplace_back();
        groups[ins.first->second].push_back(i);
    }
    std::string s = std::string(k_preg_magic) + "\n";
    for (const std::vector<size_t>& g : groups) {
        s += "[" + vals[g[0]].key + "]\n";
        for (size_t j : g) {
            s += vals[j].type == PREG_DWORD ? "d " : "s ";
            put_hex(&s, vals[j].name);
            s += " ";
            put_hex(&s, vals[j].data);
            s += "\n";
        }
    }
    return s;
}

// A key is written as plain text between brackets, so a newline or a bracket in it would break its
// line. Names need no such test because they are stored in hex.
static bool key_ok(const char* key) {
    if (!key || !key[0]) return false;
    for (const char* p = key; *p; p++)
        if ((unsigned char)*p < 32 || *p == ']' || *p == '[') return false;
    return true;
}

// The pointer is into vals and holds only while the vector is unchanged.
static const preg_value* find(const std::vector<preg_value>& vals, const char* key, const char* name) {
    for (const preg_value& v : vals)
        if (ieq(v.key, key) && ieq(v.name, name)) return &v;
    return nullptr;
}

int preg_exists(const char* key, const char* name) {
    if (!key_ok(key) || !name) return 0;
    // The folder has at most 899 characters, so with "/registry.txt" (13) and the NUL the path
    // needs 913 bytes.
    char path[1100];
    if (preg_file_path(path, sizeof path) != 0) return 0;
    std::vector<preg_value> vals;
    if (preg_read(path, &vals) != 0) return 0;
    return find(vals, key, name) ? 1 : 0;
}

int preg_query(const char* key, const char* name, uint32_t* type, void* buf, size_t cap, size_t* len) {
    if (!key_ok(key) || !name) return 0;
    char path[1100];
    if (preg_file_path(path, sizeof path) != 0) return 0;
    std::vector<preg_value> vals;
    if (preg_read(path, &vals) != 0) return 0;
    const preg_value* v = find(vals, key, name);
    // Tested before anything is written, so buf, type and len keep their contents when the answer
    // is 0.
    if (!v || v->data.size() > cap) return 0;
    if (v->data.size()) memcpy(buf, v->data.data(), v->data.size());
    if (type) *type = v->type;
    if (len) *len = v->data.size();
    return 1;
}

int preg_set(const char* key, const char* name, uint32_t type, const void* data, size_t n) {
    if (!key_ok(key) || !name || (type != PREG_SZ && type != PREG_DWORD) || (!data && n)) return -2;
    if (type == PREG_DWORD && n != 4) return -2;
    char path[1100];
    if (preg_file_path(path, sizeof path) != 0) return -2;
    if (pfile_make_parents(path) != 0) return -2;
    // The folder must exist before it can be locked, and the lock must come before the read, or a
    // value stored by another process in between would be lost. A failed lock is tolerated.
    int lock = pfile_lock_parent(path);
    std::vector<preg_value> vals;
    int r = preg_read(path, &vals);
    if (r == 0) {
        // A value keeps the spelling of its first use, as registry names do.
        preg_value* hit = nullptr;
        // The first of repeated values is the one reads answer.
        for (preg_value& v : vals)
            if (ieq(v.key, key) && ieq(v.name, name)) {
                hit = &v;
                break;
            }
        if (!hit) {
            // push_back may move the elements, so the pointer is taken only afterwards.
            vals.push_back(preg_value{key, name, type, std::string()});
            hit = &vals.back();
        }
        hit->type = type;
        hit->data.assign((const char*)data, n);
        std::string text = preg_format(vals);
        r = pfile_replace(path, text.data(), text.size()) == 0 ? 0 : -2;
    }
    pfile_unlock(lock);
    return r;
}
