// Vulkan-only functions of the Vulkan backend of the rendering interface:
// read-backs, counters and test hooks for the smoke test. The game uses only
// the functions of rhi.h.
#pragma once
#include <cstdint>

#include "rhi/rhi.h"

// Validation messages of severity warning or above since the program
// started, and frame splits caused by a full parameter arena. Never reset.
extern uint32_t rhi_vk_validation_messages;
extern uint32_t rhi_vk_arena_flushes;
// Further deferred destructions inside a frame that are to behave as if the
// pending-free list could not grow (set through rhi_vk_test_fail_pending_alloc).
extern uint32_t g_test_fail_pending_alloc;

// Copies size bytes at offset of the buffer's current contents into dst:
// 1, or 0 for a bad handle or range or a failed copy.
int rhi_vk_buffer_readback(rhi_handle buffer, uint64_t offset, uint64_t size, void* dst);
// Copies one level of one face into dst (width x height x 4 bytes of that
// level): RGBA8 texels in image row order, or floats for DEPTH textures.
// 1 or 0; compressed and D16 textures give 0.
int rhi_vk_texture_readback(rhi_handle texture, int32_t face, int32_t level, void* dst);

// Replaces the parameter (or stream) arena at once by one of exactly size
// bytes; 1, or 0 when it cannot be made or a frame already placed data in it.
int rhi_vk_test_force_arena(uint64_t size);
int rhi_vk_test_force_stream_arena(uint64_t size);
uint64_t rhi_vk_test_arena_size(void);
// Sets g_test_fail_pending_alloc to n and returns n.
uint32_t rhi_vk_test_fail_pending_alloc(uint32_t n);
// Records two clears of the main colour image with no barrier between them;
// 1 when recorded, 0 outside a frame, inside a pass or without a recording.
int rhi_vk_test_sync_hazard(void);
// Stride the last draw bound for stream 0 to 3: -1 not used by its pipeline,
// 0 absent, else the stride; any other stream gives -1.
int32_t rhi_vk_test_last_stride(uint32_t stream);
// Largest attribute offset the last pipeline variant built gave an
// attribute of an absent stream (such attributes read at offset 0).
uint32_t rhi_vk_test_last_absent_offset(void);
