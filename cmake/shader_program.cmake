# Build step of one shared shader program (run with cmake -P):
#   NAME      file stem of shaders/NAME.vert, shaders/NAME.frag and the
#             optional shaders/NAME.common.glsl both stages start with
#   SRC_DIR   the shaders/ folder;  OUT_DIR   where the results go
#   GLSLANG   glslangValidator (empty: the OpenGL form is not checked and no
#             SPIR-V is made);  SPIRV_VAL  spirv-val
# Writes OUT_DIR/rhi_glsl_NAME.h (the OpenGL forms as C strings) and, with
# GLSLANG, OUT_DIR/rhi_vk_spirv_NAME.cpp (the Vulkan forms as SPIR-V 1.3
# words, each checked by spirv-val).
cmake_minimum_required(VERSION 3.25)

set(common "")
if(EXISTS "${SRC_DIR}/${NAME}.common.glsl")
  file(READ "${SRC_DIR}/${NAME}.common.glsl" common)
endif()
file(READ "${SRC_DIR}/prelude_gl.glsl" prelude_gl)
file(READ "${SRC_DIR}/prelude_vk.glsl" prelude_vk)
file(MAKE_DIRECTORY "${OUT_DIR}/shaders")

function(run_tool what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed for shader program ${NAME}:\n${out}${err}")
  endif()
endfunction()

set(header "// Generated from shaders/${NAME}.*: the OpenGL forms of the program.\n#pragma once\n")
set(spirv "// Generated from shaders/${NAME}.*: the Vulkan forms of the program as SPIR-V.\n#include <cstddef>\n#include <cstdint>\n")
foreach(stage vert frag)
  file(READ "${SRC_DIR}/${NAME}.${stage}" body)
  if(stage STREQUAL "vert")
    set(define "#define RHI_STAGE_VERTEX 1\n")
  else()
    set(define "#define RHI_STAGE_FRAGMENT 1\n")
  endif()
  set(gl_text "#version 120\n${define}${prelude_gl}${common}${body}")
  set(vk_text "#version 450\n${define}${prelude_vk}${common}${body}")
  set(gl_file "${OUT_DIR}/shaders/${NAME}.gl.${stage}")
  set(vk_file "${OUT_DIR}/shaders/${NAME}.vk.${stage}")
  set(spv_file "${OUT_DIR}/shaders/${NAME}.${stage}.spv")
  file(WRITE "${gl_file}" "${gl_text}")
  file(WRITE "${vk_file}" "${vk_text}")
  string(APPEND header "static const char rhi_glsl_${NAME}_${stage}[] = R\"rhi_glsl(${gl_text})rhi_glsl\";\n")
  if(GLSLANG)
    run_tool("glslangValidator (OpenGL form)" "${GLSLANG}" -S ${stage} "${gl_file}")
    run_tool("glslangValidator" "${GLSLANG}" -V --target-env spirv1.3 -S ${stage} -o "${spv_file}" "${vk_file}")
    run_tool("spirv-val" "${SPIRV_VAL}" --target-env vulkan1.3 "${spv_file}")
    file(READ "${spv_file}" hex HEX)
    string(LENGTH "${hex}" nhex)
    math(EXPR bytes "${nhex} / 2")
    # Little-endian words, eight to a line.
    string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1," words "${hex}")
    set(w "0x........,")
    string(REGEX REPLACE "(${w}${w}${w}${w}${w}${w}${w}${w})" "\\1\n    " words "${words}")
    string(APPEND spirv "extern const uint32_t vk_${NAME}_${stage}[] = {\n    ${words}\n};\n")
    string(APPEND spirv "extern const size_t vk_${NAME}_${stage}_bytes = ${bytes};\n")
  endif()
endforeach()
file(WRITE "${OUT_DIR}/rhi_glsl_${NAME}.h" "${header}")
if(GLSLANG)
  file(WRITE "${OUT_DIR}/rhi_vk_spirv_${NAME}.cpp" "${spirv}")
endif()
