# Build step of one shader program (run with cmake -P):
#   NAME       the program's stem (vk_NAME_vert, vk_NAME_frag)
#   ROOT       the source tree;  VERT, FRAG, COMMON  its stage files and the
#              optional file both stages start with, relative to ROOT
#   PRELUDES   the folder of prelude_gl.glsl and prelude_vk.glsl
#   OUT_DIR    where the results go
#   GLSLANG    glslangValidator (empty: the OpenGL form is not checked and no
#              SPIR-V is made);  SPIRV_VAL  spirv-val
#   GL_VERT, GL_FRAG  optional: the OpenGL form of each stage exactly as these
#              files are written (no preludes, compiled without a version
#              line), the arrays named after them
# Writes OUT_DIR/NAME_gl.cpp: each stage's OpenGL form (GLSL 1.20 without
# the version line, which the caller puts first) as a NUL-terminated char
# array named after its file (src/shaders/kz9.vert -> src_shaders_kz9_vert,
# with src_shaders_kz9_vert_len, the length without the NUL); and, with
# GLSLANG, OUT_DIR/NAME_spirv.cpp: the Vulkan forms as SPIR-V 1.3 words,
# each checked by spirv-val.
cmake_minimum_required(VERSION 3.25)

set(common "")
if(COMMON)
  file(READ "${ROOT}/${COMMON}" common)
endif()
file(READ "${PRELUDES}/prelude_gl.glsl" prelude_gl)
file(READ "${PRELUDES}/prelude_vk.glsl" prelude_vk)
file(MAKE_DIRECTORY "${OUT_DIR}/${NAME}")

function(run_tool what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed for shader program ${NAME}:\n${out}${err}")
  endif()
endfunction()

# Bytes as C initialisers, sixteen to a line, from their hex digits.
function(hex_bytes hex out_var)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
  string(REPEAT "0x..," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " body "${body}")
  set(${out_var} "${body}" PARENT_SCOPE)
endfunction()

if(GL_VERT)
  set(gl "// Generated from ${GL_VERT} and ${GL_FRAG}: edit those.\n#include <cstddef>\n\n")
else()
  set(gl "// Generated from ${VERT}, ${FRAG} and the OpenGL prelude: edit those.\n#include <cstddef>\n\n")
endif()
set(spirv "// Generated from ${VERT}, ${FRAG} and the Vulkan prelude: edit those.\n#include <cstddef>\n#include <cstdint>\n\n")
foreach(stage vert frag)
  if(stage STREQUAL "vert")
    set(rel "${VERT}")
    set(define "#define RHI_STAGE_VERTEX 1\n")
  else()
    set(rel "${FRAG}")
    set(define "#define RHI_STAGE_FRAGMENT 1\n")
  endif()
  file(READ "${ROOT}/${rel}" body)
  set(gl_text "${define}${prelude_gl}${common}${body}")
  set(vk_text "#version 450\n${define}${prelude_vk}${common}${body}")
  set(gl_rel "${rel}")
  if(GL_VERT)
    if(stage STREQUAL "vert")
      set(gl_rel "${GL_VERT}")
    else()
      set(gl_rel "${GL_FRAG}")
    endif()
    # Read as bytes: a text read would drop carriage returns.
    file(READ "${ROOT}/${gl_rel}" gl_hex HEX)
  else()
    string(HEX "${gl_text}" gl_hex)
  endif()

  string(MAKE_C_IDENTIFIER "${gl_rel}" id)
  string(LENGTH "${gl_hex}" gl_len)
  math(EXPR gl_len "${gl_len} / 2")
  hex_bytes("${gl_hex}" gl_bytes)
  string(APPEND gl "extern const char ${id}[];\nextern const size_t ${id}_len;\n")
  string(APPEND gl "const char ${id}[] = {\n    ${gl_bytes}0x00};\nconst size_t ${id}_len = ${gl_len};\n\n")

  if(GLSLANG)
    set(gl_file "${OUT_DIR}/${NAME}/gl.${stage}")
    set(vk_file "${OUT_DIR}/${NAME}/vk.${stage}")
    set(spv_file "${OUT_DIR}/${NAME}/${stage}.spv")
    file(WRITE "${vk_file}" "${vk_text}")
    if(GL_VERT)
      # No version line: desktop GLSL 1.10.
      run_tool("glslangValidator (OpenGL form of ${gl_rel})" "${GLSLANG}" -d -S ${stage} "${ROOT}/${gl_rel}")
    else()
      file(WRITE "${gl_file}" "#version 120\n${gl_text}")
      run_tool("glslangValidator (OpenGL form of ${rel})" "${GLSLANG}" -S ${stage} "${gl_file}")
    endif()
    run_tool("glslangValidator (Vulkan form of ${rel})" "${GLSLANG}" -V --target-env spirv1.3 -S ${stage}
             -o "${spv_file}" "${vk_file}")
    run_tool("spirv-val (${rel})" "${SPIRV_VAL}" --target-env vulkan1.3 "${spv_file}")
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
file(WRITE "${OUT_DIR}/${NAME}_gl.cpp" "${gl}")
if(GLSLANG)
  file(WRITE "${OUT_DIR}/${NAME}_spirv.cpp" "${spirv}")
endif()
