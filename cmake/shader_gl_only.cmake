# Build step of an OpenGL-only shader program (run with cmake -P):
#   NAME      the program's stem;  ROOT  the source tree
#   VERT, FRAG  its stage files, relative to ROOT
#   OUT_DIR   where OUT_DIR/NAME_gl.cpp goes
#   GLSLANG   glslangValidator (empty: not checked)
# Each stage becomes a NUL-terminated char array named after its file
# (src/shaders/fqui.vert -> src_shaders_fqui_vert, with
# src_shaders_fqui_vert_len, the length without the NUL), its text exactly
# as written: the program compiles it as it is.
cmake_minimum_required(VERSION 3.25)

function(hex_bytes text out_var)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
  string(REPEAT "0x..," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " body "${body}")
  set(${out_var} "${body}" PARENT_SCOPE)
endfunction()

set(gl "// Generated from ${VERT} and ${FRAG}: edit those.\n#include <cstddef>\n\n")
foreach(stage vert frag)
  if(stage STREQUAL "vert")
    set(rel "${VERT}")
  else()
    set(rel "${FRAG}")
  endif()
  file(READ "${ROOT}/${rel}" body)
  if(GLSLANG)
    # Without a version line the driver compiles desktop GLSL 1.10 (-d); the
    # text also keeps to what OpenGL ES 1.00 accepts.
    foreach(form -d "")
      execute_process(COMMAND ${GLSLANG} ${form} -S ${stage} "${ROOT}/${rel}"
                      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "glslangValidator ${form} failed for ${rel}:\n${out}${err}")
      endif()
    endforeach()
  endif()
  string(MAKE_C_IDENTIFIER "${rel}" id)
  string(LENGTH "${body}" len)
  hex_bytes("${body}" bytes)
  string(APPEND gl "extern const char ${id}[];\nextern const size_t ${id}_len;\n")
  string(APPEND gl "const char ${id}[] = {\n    ${bytes}0x00};\nconst size_t ${id}_len = ${len};\n\n")
endforeach()
file(MAKE_DIRECTORY "${OUT_DIR}")
file(WRITE "${OUT_DIR}/${NAME}_gl.cpp" "${gl}")
