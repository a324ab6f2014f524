// OpenGL-only functions of the OpenGL backend of the rendering interface.
#pragma once
#include <cstdint>

#include "rhi/rhi.h"

// The buffer's or texture's OpenGL name; 0 for handle 0 (silently) or a
// stale handle (with the stale-handle line, named "bind").
uint32_t rhi_gl_buffer_name(rhi_handle buffer);
uint32_t rhi_gl_texture_name(rhi_handle texture);
// The shader's OpenGL program, 0 for a stale handle; never prints.
uint32_t rhi_gl_shader_program(rhi_handle shader);
// Sends the changed fields of every parameter block of the shader whose
// program is current; the draws call it just before drawing.
void rhi_gl_flush_params(void);

// The capabilities an extension string grants: bc1, bc2, bc3 and wireframe
// are set in caps; the result tells which queried extensions are present.
enum { RHI_GL_EXT_ANISOTROPIC = 1, RHI_GL_EXT_TIMER_QUERY = 2 };
uint32_t rhi_gl_extension_caps(const char* ext, rhi_device_caps* caps);

// State changes the backend left out because the state cache said they
// already held (a running total, for measuring the cache).
uint64_t rhi_gl_skipped_calls(void);
