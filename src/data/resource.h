// Access to the game's data folder: whole-file reads, read-only mapping and
// the folder listings of region bundles, cars and circuit routes.
#pragma once
#include <cstdint>

enum { RES_NAME_LEN = 64, RES_CIRCUIT_LEN = 256 };

uint8_t* kz_read_file(const char* path, int32_t* out_len);
const void* res_map_file(const char* path, int32_t* out_size);
void res_unmap_file(const void* view, int32_t size);

int res_list_tracks(const char* folder, char (*names)[RES_NAME_LEN], int max, const char* current, int* out_index);
int res_list_cars(const char* data_dir, char (*names)[RES_NAME_LEN], int max, const char* current, int* out_index);
int res_list_circuits(const char* tracks_folder, const char* track, char (*names)[RES_CIRCUIT_LEN], int max);

int kz_icontains(const char* text, int n, const char* word);
