// Linux stand-ins for the Windows file services of the settings store and the
// save profiles: the user's local application-data folder, folder creation,
// atomic file replacement, link-aware opening and an advisory lock.
// Results use the settings store's codes: 0, -1 not found, -2 I/O, -5 bad
// argument or too long, -6 out of memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// User base folder: LOCALAPPDATA when set and not empty, else USERPROFILE +
// "/AppData/Local", else XDG_DATA_HOME, else HOME + "/.local/share".
// -1 when none is set, -5 when the text reaches 900 characters or does not fit.
int pfile_user_base(char* buf, size_t size);

// Configuration folder of our own files: XDG_CONFIG_HOME, else HOME +
// "/.config", followed by "/tarvex". -1 when neither is set, -5 when too long.
int pfile_config_dir(char* buf, size_t size);

// Creates the parent folders of path (every prefix ending before a '/',
// skipping empty components). 0 or -2.
int pfile_make_parents(const char* path);

// Creates one folder; an existing folder is fine. 0 or -2.
int pfile_make_dir(const char* path);

// Creates path as a new file (mode 0600) and opens it for writing; an
// existing file or link there is never opened (errno EEXIST), so two writers
// can never share one name. fd, or -1 with errno set.
int pfile_create_new(const char* path);

// Replaces path with the given bytes in one step: exclusive temporary file
// "<path>.tmp.<pid>.<n>" (mode 0600), write, fsync, rename over the target,
// fsync of the folder. The temporary never survives a failure. 0, -2 or -6.
int pfile_replace(const char* path, const void* data, size_t n);

// lstat-based kinds: 0 missing, 1 plain directory, 2 plain regular file,
// 3 symbolic link, 4 anything else; -2 when the lookup fails otherwise.
int pfile_kind(const char* path);

// Opens an existing regular file for reading without following a final
// symbolic link; refuses directories and other kinds. fd or -1.
int pfile_open_read_nofollow(const char* path);

// Checks that path may be replaced: missing, or a regular file with a single
// link that is not a symbolic link. 0 or -2.
int pfile_check_replaceable(const char* path);

// Advisory exclusive lock on the folder that holds path, held until
// pfile_unlock. Returns a handle >= 0, or -1 when it cannot be taken (the
// caller goes on without it).
int pfile_lock_parent(const char* path);
void pfile_unlock(int handle);

// Reads a whole regular file (opened without following links) into a new
// buffer that the caller frees. 0, -1 missing, -2 I/O or too large, -6.
int pfile_read_all(const char* path, uint8_t** out, size_t* out_size, size_t limit);

// Flushes and closes a stream written with stdio; 0, or (unlike the codes
// above) the errno of the first step that failed, EIO when the library left
// errno unset. The stream is closed either way.
int pfile_close_stream(FILE* f);
