// The built-in shader programs of the Vulkan backend: a vertex and a
// fragment SPIR-V module per shader label, compiled from src/shaders/ at
// build time (cmake/part_glsl.cmake lists them, one line each).
#pragma once
#include <cstddef>
#include <cstdint>

struct rhi_vk_spirv_program {
    const char* label;  // the rhi_shader_desc label that selects it
    const uint32_t* vert;
    size_t vert_bytes;
    const uint32_t* frag;
    size_t frag_bytes;
    uint32_t cube_mask;  // bit u: texture unit u is sampled as a cube map
};

extern const rhi_vk_spirv_program RHI_VK_SPIRV_PROGRAMS[];
extern const uint32_t RHI_VK_SPIRV_PROGRAM_COUNT;
