// Linux stand-ins for the file services the game's data expects from Windows:
// read-only mapping, folder listing, and name lookup that forgives ASCII case
// the way NTFS does, so data copied from a Windows install opens as it is.
#pragma once
#include <cstdint>
#include <cstdio>

// Strict UTF-8 check (no overlong forms, no surrogates, nothing past U+10FFFF).
bool pfs_utf8_valid(const char* s);

// Writes into out the path of an existing entry that matches path, taking each
// component exactly when it exists and else the first entry of its folder (in
// byte order) that differs only in ASCII case. Returns 1 when found, else 0.
int pfs_resolve_ci(const char* path, char* out, size_t cap);

// fopen that falls back to the case-forgiving lookup when the exact name is
// missing. Only for reading modes; refuses folders and other non-regular files.
FILE* pfs_fopen_read(const char* path);

// Read-only view of a whole regular file of 1 to 0x7FFFFFFF bytes, or null.
const void* pfs_map_readonly(const char* path, int64_t* out_size);
void pfs_unmap(const void* view, int64_t size);

// Folder listing in the platform's order; entry names only, "." and ".."
// included as the Windows search returns them.
struct pfs_dir;
pfs_dir* pfs_dir_open(const char* path);
// Null at the end, or on a read error with errno set: clear errno first to
// tell the two apart.
const char* pfs_dir_next(pfs_dir* d);
void pfs_dir_close(pfs_dir* d);
