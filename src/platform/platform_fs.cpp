/*
 * Opens, maps and lists files by path, retrying with a lookup that ignores ASCII case when the
 * exact name is reported missing. File opens go through open_ci, which tries open_regular, then
 * pfs_resolve_ci, then open_regular again; pfs_dir_open has the same fallback around opendir. A
 * mapped view must go back to pfs_unmap with the size it was given, and a listing to
 * pfs_dir_close.
 */
#include "platform/platform_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

bool pfs_utf8_valid(const char* s) {
    const uint8_t* p = (const uint8_t*)s;
    while (*p) {
        uint32_t c = *p;
        int n;
        uint32_t min;
        if (c < 0x80) {
            p++;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // n is the number of continuation bytes and min the smallest value that needs this
            // length. The bytes C0 AF decode to 0x2F, below 0x80, and are refused as overlong.
            n = 1, min = 0x80, c &= 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, min = 0x800, c &= 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, min = 0x10000, c &= 0x07;
        } else {
            return false;
        }
        p++;
        for (int i = 0; i < n; i++, p++) {
            // The terminating NUL fails this test as well, so a sequence cut short never reads
            // past the end of the string.
            if ((*p & 0xC0) != 0x80) return false;
            c = (c << 6) | (*p & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    }
    return true;
}

// Folds only a to z; other bytes, those of non-ASCII characters included, must be identical.
static bool ci_equal(const char* a, const char* b) {
    for (;; a++, b++) {
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return false;
        if (!x) return true;
    }
}

// lstat looks at a link itself, so a link whose target is gone still counts as existing.
static bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 || stat(p.c_str(), &st) == 0;
}

// Builds the result component by component in cur, so each search happens in the folder already
// matched. "Data//CARS" beside a folder "data" holding "cars" gives "data/cars": runs of slashes
// shrink to one and a trailing slash is dropped. out is written only on success.
int pfs_resolve_ci(const char* path, char* out, size_t cap) {
    if (!path || !out || cap == 0) return 0;
    std::string cur;
    const char* p = path;
    if (*p == '/') {
        cur.push_back('/');
        while (*p == '/') p++;
    }
    while (*p) {
        const char* q = p;
        while (*q && *q != '/') q++;
        std::string comp(p, q);
        while (*q == '/') q++;
        p = q;
        std::string base = cur;
        std::string exact = base;
        exact.append(comp);
        if (comp == "." || comp == ".." || exists(exact)) {
            cur.swap(exact);
        } else {
            DIR* d = opendir(base.empty() ? "." : base.c_str());
            if (!d) return 0;
            std::vector<std::string> hits;
            while (dirent* e = readdir(d)) {
                if (ci_equal(e->d_name, comp.c_str())) hits.push_back(e->d_name);
            }
            closedir(d);
            if (hits.empty()) return 0;
            // readdir has no fixed order; sorting makes the choice repeatable. Upper case sorts
            // first, so "DATA" wins over "Data".
            std::sort(hits.begin(), hits.end());
            cur = base;
            cur.append(hits[0]);
        }
        if (*p) cur.push_back('/');
    }
    if (cur.empty()) cur.push_back('.');
    if (cur.size() + 1 > cap) return 0;
    memcpy(out, cur.c_str(), cur.size() + 1);
    return 1;
}

// Opens a regular file read-only, or -1. Opened without blocking, so a FIFO
// or a device in the data folder cannot hang the caller, then switched back
// to blocking reads once it is known to be a regular file.
static int open_regular(const char* path, struct stat* st) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    int fl = fcntl(fd, F_GETFL);
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        close(fd);
        // open_ci falls back only on ENOENT, so a refused folder or device must not leave that
        // value behind.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Every data-folder open: path, or its case-forgiving match when the exact
// name is missing, as a regular file; -1 otherwise.
static int open_ci(const char* path, struct stat* st) {
    int fd = open_regular(path, st);
    if (fd >= 0 || errno != ENOENT) return fd;
    // A match has as many characters as the name it replaces; the result is longer only for an
    // empty path, which becomes ".".
    std::vector<char> alt(strlen(path) + 4096);
    if (!pfs_resolve_ci(path, alt.data(), alt.size())) return -1;
    return open_regular(alt.data(), st);
}

FILE* pfs_fopen_read(const char* path) {
    if (!path) return nullptr;
    struct stat st;
    int fd = open_ci(path, &st);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "rb");
    // fdopen takes the descriptor over only when it succeeds.
    if (!f) close(fd);
    return f;
}

const void* pfs_map_readonly(const char* path, int64_t* out_size) {
    if (!path || !pfs_utf8_valid(path)) return nullptr;
    struct stat st;
    int fd = open_ci(path, &st);
    if (fd < 0) return nullptr;
    // mmap refuses a length of zero, so an empty file is turned away here.
    if (st.st_size < 1 || st.st_size > 0x7FFFFFFF) {
        close(fd);
        return nullptr;
    }
    void* v = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping keeps its own reference to the file, so the descriptor is no longer needed.
    close(fd);
    if (v == MAP_FAILED) return nullptr;
    if (out_size) *out_size = st.st_size;
    return v;
}

void pfs_unmap(const void* view, int64_t size) {
    if (!view || size <= 0) return;
    munmap((void*)view, (size_t)size);
}

struct pfs_dir {
    DIR* d;
};

pfs_dir* pfs_dir_open(const char* path) {
    if (!path) return nullptr;
    DIR* d = opendir(path);
    if (!d && errno == ENOENT) {
        std::vector<char> alt(strlen(path) + 4096);
        if (pfs_resolve_ci(path, alt.data(), alt.size())) d = opendir(alt.data());
    }
    if (!d) return nullptr;
    pfs_dir* r = new pfs_dir;
    r->d = d;
    return r;
}

const char* pfs_dir_next(pfs_dir* d) {
    if (!d) return nullptr;
    dirent* e = readdir(d->d);
    // The name lives in the directory stream: copy it before the next call or the close if it must
    // last.
    return e ? e->d_name : nullptr;
}

void pfs_dir_close(pfs_dir* d) {
    if (!d) return;
    closedir(d->d);
    delete d;
}
