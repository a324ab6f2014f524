/*
 * Locates user folders and creates, replaces, locks and reads files through POSIX calls. A
 * replacement is built as a complete temporary beside the target and then renamed over it, so
 * whoever opens the target gets the old bytes or the new ones. pfile_replace takes no lock itself:
 * a caller that reads, changes and writes back must hold pfile_lock_parent around the whole
 * sequence. The one piece of shared state is a process-wide counter that feeds the temporary
 * names.
 */
#include "platform/platform_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static const char* env_nonempty(const char* name) {
    const char* v = getenv(name);
    return (v && v[0]) ? v : nullptr;
}

// Lengths are checked before the first copy, so buf is untouched on failure. With max_len 900 the
// longest result is 899 characters, which needs a 900-byte buffer.
static int join_into(char* buf, size_t size, const char* a, const char* b, size_t max_len) {
    if (!buf || size == 0) return -5;
    size_t la = strlen(a), lb = strlen(b);
    if (la + lb >= max_len || la + lb + 1 > size) return -5;
    memcpy(buf, a, la);
    memcpy(buf + la, b, lb);
    buf[la + lb] = 0;
    return 0;
}

// The first variable that is set decides: when its text is too long the result is -5, and later
// variables are not tried.
int pfile_user_base(char* buf, size_t size) {
    const char* v;
    if ((v = env_nonempty("LOCALAPPDATA"))) return join_into(buf, size, v, "", 900);
    if ((v = env_nonempty("USERPROFILE"))) return join_into(buf, size, v, "/AppData/Local", 900);
    if ((v = env_nonempty("XDG_DATA_HOME"))) return join_into(buf, size, v, "", 900);
    if ((v = env_nonempty("HOME"))) return join_into(buf, size, v, "/.local/share", 900);
    return -1;
}

int pfile_config_dir(char* buf, size_t size) {
    const char* v;
    if ((v = env_nonempty("XDG_CONFIG_HOME"))) return join_into(buf, size, v, "/tarvex", 900);
    if ((v = env_nonempty("HOME"))) return join_into(buf, size, v, "/.config/tarvex", 900);
    return -1;
}

int pfile_make_dir(const char* path) {
    if (!path || !path[0]) return -2;
    if (mkdir(path, 0700) == 0) return 0;
    // EEXIST is also reported for files and links. stat follows links, so a link to a folder
    // passes and a plain file fails.
    if (errno == EEXIST) {
        struct stat st;
        if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    }
    return -2;
}

int pfile_make_parents(const char* path) {
    if (!path) return -2;
    std::string p(path);
    // Only '/' separates folders here; a backslash is part of a name.
    for (size_t i = 1; i < p.size(); i++) {
        if (p[i] != '/') continue;
        if (p[i - 1] == '/') continue;
        // For "/a//b/c" this creates "/a" and then "/a//b"; the last component is left alone.
        // Starting at index 1 keeps a leading '/' from giving an empty prefix.
        std::string prefix = p.substr(0, i);
        if (pfile_make_dir(prefix.c_str()) != 0) return -2;
    }
    return 0;
}

// The folder that holds path ("." for a bare name).
static std::string parent_of(const char* path) {
    const char* cut = strrchr(path, '/');
    if (!cut) return std::string(1, '.');
    if (cut == path) return std::string(1, '/');
    return std::string(path, (size_t)(cut - path));
}

// A rename is durable only once its folder's entry is on disk. Failures are ignored because the
// new content is already in place.
static void fsync_parent(const char* path) {
    std::string dir = parent_of(path);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

static unsigned g_pfile_tmp_counter = 0;

int pfile_create_new(const char* path) {
    if (!path || !path[0]) {
        // Set by hand because pfile_replace reads errno to tell a taken name from other failures.
        errno = EINVAL;
        return -1;
    }
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int pfile_replace(const char* path, const void* data, size_t n) {
    if (!path || !path[0] || (!data && n)) return -2;
    // The longest suffix is ".tmp." (5), a 20-digit pid, a dot, a 10-digit counter and the NUL: 37
    // bytes, within the 48.
    size_t cap = strlen(path) + 48;
    char* tmp = (char*)malloc(cap);
    if (!tmp) return -6;
    int fd = -1;
    // Each try advances the counter, so a name left over by another run is stepped past; an error
    // other than EEXIST ends the loop at once.
    for (int attempt = 0; attempt < 32; attempt++) {
        snprintf(tmp, cap, "%s.tmp.%lu.%u", path, (unsigned long)getpid(), g_pfile_tmp_counter++);
        fd = pfile_create_new(tmp);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) {
        free(tmp);
        return -2;
    }
    const uint8_t* p = (const uint8_t*)data;
    size_t done = 0;
    int ok = 1;
    while (done < n) {
        ssize_t w = write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, since retrying it could loop forever.
        if (w <= 0) {
            ok = 0;
            break;
        }
        done += (size_t)w;
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (ok && fsync(fd) != 0) ok = 0;
    // Runs after a failed write too, to release the descriptor; some file systems report delayed
    // write errors only here.
    if (close(fd) != 0) ok = 0;
    if (ok && rename(tmp, path) != 0) ok = 0;
    if (!ok) {
        unlink(tmp);
        free(tmp);
        return -2;
    }
    free(tmp);
    fsync_parent(path);
    return 0;
}

int pfile_kind(const char* path) {
    struct stat st;
    if (!path) return -2;
    // ENOTDIR means a middle component is not a folder, so nothing can exist at path.
    if (lstat(path, &st) != 0) return (errno == ENOENT || errno == ENOTDIR) ? 0 : -2;
    if (S_ISLNK(st.st_mode)) return 3;
    if (S_ISDIR(st.st_mode)) return 1;
    if (S_ISREG(st.st_mode)) return 2;
    return 4;
}

int pfile_open_read_nofollow(const char* path) {
    if (!path) return -1;
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    // Checks the open descriptor rather than the path, so the file examined is the one that will
    // be read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    // Non-blocking only mattered for the open itself (a FIFO must not hang).
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

int pfile_check_replaceable(const char* path) {
    struct stat st;
    if (!path) return -2;
    if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : -2;
    // A rename over one name of a hard-linked file would leave its other names on the old content.
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return -2;
    return 0;
}

int pfile_lock_parent(const char* path) {
    if (!path) return -1;
    std::string dir = parent_of(path);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

void pfile_unlock(int handle) {
    // Lets a caller pass on the -1 of a failed pfile_lock_parent unchecked.
    if (handle < 0) return;
    flock(handle, LOCK_UN);
    close(handle);
}

int pfile_read_all(const char* path, uint8_t** out, size_t* out_size, size_t limit) {
    if (!out || !out_size) return -5;
    *out = nullptr;
    *out_size = 0;
    // This lookup only singles out a missing file; links, folders and failed lookups are turned
    // into -2 by the open below.
    int kind = pfile_kind(path);
    if (kind == 0) return -1;
    int fd = pfile_open_read_nofollow(path);
    if (fd < 0) return -2;
    struct stat st;
    if (fstat(fd, &st) != 0 || (uint64_t)st.st_size > (uint64_t)limit) {
        close(fd);
        return -2;
    }
    size_t n = (size_t)st.st_size;
    // The spare byte holds a NUL that out_size does not count, and keeps an empty file from asking
    // malloc for zero bytes.
    uint8_t* buf = (uint8_t*)malloc(n + 1);
    if (!buf) {
        close(fd);
        return -6;
    }
    size_t done = 0;
    while (done < n) {
        ssize_t r = read(fd, buf + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            free(buf);
            close(fd);
            return -2;
        }
        if (r == 0) break;  // shrank while reading: take what is there
        done += (size_t)r;
    }
    if (close(fd) != 0) {
        free(buf);
        return -2;
    }
    buf[done] = 0;
    *out = buf;
    *out_size = done;
    return 0;
}

int pfile_close_stream(FILE* f) {
    errno = 0;
    // ferror catches a write that failed earlier, which a successful fflush would not report.
    int err = fflush(f) != 0 || ferror(f) ? (errno ? errno : EIO) : 0;
    errno = 0;
    if (fclose(f) != 0 && !err) err = errno ? errno : EIO;
    return err;
}
