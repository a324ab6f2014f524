// A file-backed stand-in for the Windows registry's local-machine hive in its
// 32-bit view: typed DWORD and string values under named keys, kept in one
// file under the user's configuration folder ("<config>/registry.txt").
// Every write replaces the file atomically under an advisory lock, so values
// that another process sets in between are kept.
#pragma once
#include <cstddef>
#include <cstdint>

enum { PREG_NONE = 0, PREG_SZ = 1, PREG_DWORD = 4 };

// Path of the backing file; 0, or -1 / -5 as pfile_config_dir.
int preg_file_path(char* buf, size_t size);

// 1 when the value exists under the key, else 0.
int preg_exists(const char* key, const char* name);

// Copies the value's data (a string's data holds its terminating NUL) into
// buf when it fits in cap bytes. Returns 1 with *type and *len set, 0 when
// missing, unreadable or larger than cap.
int preg_query(const char* key, const char* name, uint32_t* type, void* buf, size_t cap, size_t* len);

// Creates the key when needed and stores the value. 0, or -2 when the file
// cannot be read back safely or written.
int preg_set(const char* key, const char* name, uint32_t type, const void* data, size_t n);

// Checks the backing file's text: the number of values, or -2 when malformed.
int preg_parse_count(const void* data, size_t n);
