# The shader programs of both rendering backends, from one GLSL body each.
#
# A program's sources live in src/shaders/ by default: <stem>.vert and
# <stem>.frag, with an optional <stem>.common.glsl that both stages start
# with (its parameter block, samplers and varyings), written with the macros
# of src/shaders/prelude_gl.glsl and src/shaders/prelude_vk.glsl. VERT, FRAG
# and COMMON name other files (relative to the source tree) where a program's
# files must sit elsewhere. At build time every program becomes
#   - its OpenGL forms (GLSL 1.20 without the version line) as char arrays
#     named after the files, src/shaders/kz9.vert -> src_shaders_kz9_vert and
#     src_shaders_kz9_vert_len, in the library tarvex_glsl that the scene
#     renderer and the world link; checked by glslangValidator, and
#   - SPIR-V 1.3 modules vk_<stem>_vert and vk_<stem>_frag (glslangValidator,
#     checked by spirv-val) in the library tarvex_spirv, which tarvex_rhi_vk
#     finds by the label
#     (cmake/part_rhi_vk.cmake, from src/rhi/).
# A program is added with one line in the list below.
set(TARVEX_SHADER_DIR ${CMAKE_SOURCE_DIR}/src/shaders)
set(TARVEX_SHADER_OUT ${CMAKE_BINARY_DIR}/generated/shaders)
find_program(TARVEX_GLSLANG glslangValidator)
find_program(TARVEX_SPIRV_VAL spirv-val)
set(TARVEX_SPIRV_OK OFF)
if(TARVEX_GLSLANG AND TARVEX_SPIRV_VAL)
  set(TARVEX_SPIRV_OK ON)
else()
  message(STATUS "Shader programs: no SPIR-V and no build-time check (needs glslangValidator and spirv-val)")
endif()
set(TARVEX_SHADER_PROGRAMS "")
set(TARVEX_GLSL_SOURCES "")

# tarvex_shader_program(<stem> LABEL "<shader label>" CUBE_MASK <bits of units sampled as cubes>
#                       [VERT <file>] [FRAG <file>] [COMMON <file>] [GL_VERT <file> GL_FRAG <file>])
# GL_VERT and GL_FRAG give a program whose OpenGL text is fixed as written
# (no preludes, no version line; the arrays are named after these files);
# VERT, FRAG and COMMON then make its Vulkan form only.
function(tarvex_shader_program stem)
  cmake_parse_arguments(P "" "LABEL;CUBE_MASK;VERT;FRAG;COMMON;GL_VERT;GL_FRAG" "" ${ARGN})
  if(NOT P_VERT)
    set(P_VERT src/shaders/${stem}.vert)
  endif()
  if(NOT P_FRAG)
    set(P_FRAG src/shaders/${stem}.frag)
  endif()
  if(NOT P_COMMON AND EXISTS ${TARVEX_SHADER_DIR}/${stem}.common.glsl)
    set(P_COMMON src/shaders/${stem}.common.glsl)
  endif()
  set(inputs ${CMAKE_SOURCE_DIR}/${P_VERT} ${CMAKE_SOURCE_DIR}/${P_FRAG}
             ${TARVEX_SHADER_DIR}/prelude_gl.glsl ${TARVEX_SHADER_DIR}/prelude_vk.glsl
             ${CMAKE_SOURCE_DIR}/cmake/shader_program.cmake)
  if(P_COMMON)
    list(APPEND inputs ${CMAKE_SOURCE_DIR}/${P_COMMON})
  endif()
  set(as_written "")
  if(P_GL_VERT)
    list(APPEND inputs ${CMAKE_SOURCE_DIR}/${P_GL_VERT} ${CMAKE_SOURCE_DIR}/${P_GL_FRAG})
    set(as_written -DGL_VERT=${P_GL_VERT} -DGL_FRAG=${P_GL_FRAG})
  endif()
  set(outputs ${TARVEX_SHADER_OUT}/${stem}_gl.cpp)
  set(tools "")
  if(TARVEX_SPIRV_OK)
    list(APPEND outputs ${TARVEX_SHADER_OUT}/${stem}_spirv.cpp)
    set(tools -DGLSLANG=${TARVEX_GLSLANG} -DSPIRV_VAL=${TARVEX_SPIRV_VAL})
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -DNAME=${stem} -DROOT=${CMAKE_SOURCE_DIR} -DVERT=${P_VERT} -DFRAG=${P_FRAG}
            -DCOMMON=${P_COMMON} -DPRELUDES=${TARVEX_SHADER_DIR} -DOUT_DIR=${TARVEX_SHADER_OUT} ${tools} ${as_written}
            -P ${CMAKE_SOURCE_DIR}/cmake/shader_program.cmake
    DEPENDS ${inputs}
    COMMENT "Shader program ${stem}"
    VERBATIM)
  set(TARVEX_GLSL_SOURCES ${TARVEX_GLSL_SOURCES} ${TARVEX_SHADER_OUT}/${stem}_gl.cpp PARENT_SCOPE)
  set(TARVEX_SHADER_PROGRAMS ${TARVEX_SHADER_PROGRAMS} "${stem}|${P_LABEL}|${P_CUBE_MASK}" PARENT_SCOPE)
endfunction()

# tarvex_gl_program(<stem> [VERT <file>] [FRAG <file>]): a program only the
# OpenGL code draws with (outside the rendering interface, so no Vulkan form):
# its stage files exactly as written, without preludes and without a version
# line, as the same char arrays in tarvex_glsl; checked by glslangValidator
# when it is installed.
function(tarvex_gl_program stem)
  cmake_parse_arguments(P "" "VERT;FRAG" "" ${ARGN})
  if(NOT P_VERT)
    set(P_VERT src/shaders/${stem}.vert)
  endif()
  if(NOT P_FRAG)
    set(P_FRAG src/shaders/${stem}.frag)
  endif()
  set(tools "")
  if(TARVEX_GLSLANG)
    set(tools -DGLSLANG=${TARVEX_GLSLANG})
  endif()
  set(out ${TARVEX_SHADER_OUT}/${stem}_gl.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DNAME=${stem} -DROOT=${CMAKE_SOURCE_DIR} -DVERT=${P_VERT} -DFRAG=${P_FRAG}
            -DOUT_DIR=${TARVEX_SHADER_OUT} ${tools} -P ${CMAKE_SOURCE_DIR}/cmake/shader_gl_only.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/${P_VERT} ${CMAKE_SOURCE_DIR}/${P_FRAG} ${CMAKE_SOURCE_DIR}/cmake/shader_gl_only.cmake
    COMMENT "OpenGL shader program ${stem}"
    VERBATIM)
  set(TARVEX_GLSL_SOURCES ${TARVEX_GLSL_SOURCES} ${out} PARENT_SCOPE)
endfunction()

# --- the programs, one line each ---------------------------------------------
tarvex_shader_program(flat LABEL "flat" CUBE_MASK 0)
tarvex_shader_program(kz9 LABEL "kz9" CUBE_MASK 0x20)
tarvex_shader_program(headlight_shadow LABEL "headlight shadow" CUBE_MASK 0)
tarvex_shader_program(hud LABEL "hud" CUBE_MASK 0)
tarvex_shader_program(frontend LABEL "frontend" CUBE_MASK 0 VERT src/shaders/frontend_vk.vert FRAG src/shaders/frontend_vk.frag
                      GL_VERT src/shaders/frontend.vert GL_FRAG src/shaders/frontend.frag)
tarvex_shader_program(world_debug LABEL "world_debug" CUBE_MASK 0 VERT src/world_debug_120.vert FRAG src/world_debug_120.frag)
# OpenGL only: the UI toolkit's canvas renderer.
tarvex_gl_program(fqui)

add_library(tarvex_glsl STATIC ${TARVEX_GLSL_SOURCES})
# The SPIR-V modules, for the Vulkan backend: a library of their own here,
# beside the rule that makes them.
if(TARVEX_SPIRV_OK)
  set(spirv_sources "")
  foreach(entry ${TARVEX_SHADER_PROGRAMS})
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 stem)
    list(APPEND spirv_sources ${TARVEX_SHADER_OUT}/${stem}_spirv.cpp)
  endforeach()
  add_library(tarvex_spirv STATIC ${spirv_sources})
endif()
