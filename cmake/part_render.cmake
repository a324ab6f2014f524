# The scene renderer's GLSL programs live as files in src/shaders/ and are
# built into tarvex_core as byte arrays (src/shaders/kz9.vert becomes
# src_shaders_kz9_vert, declared in src/render_shaders.h), so the program
# needs no shader files at run time and another backend can compile the same
# files.
file(GLOB TARVEX_SHADER_FILES CONFIGURE_DEPENDS
  RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src/shaders/*.vert ${CMAKE_SOURCE_DIR}/src/shaders/*.frag)
list(SORT TARVEX_SHADER_FILES)
set(TARVEX_SHADER_ABS)
foreach(f ${TARVEX_SHADER_FILES})
  list(APPEND TARVEX_SHADER_ABS ${CMAKE_SOURCE_DIR}/${f})
endforeach()
string(REPLACE ";" "|" tarvex_shader_arg "${TARVEX_SHADER_FILES}")
set(TARVEX_SHADER_CPP ${CMAKE_BINARY_DIR}/generated/render_shaders.cpp)
add_custom_command(
  OUTPUT ${TARVEX_SHADER_CPP}
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DOUT=${TARVEX_SHADER_CPP} -DFILES=${tarvex_shader_arg}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  DEPENDS ${TARVEX_SHADER_ABS} ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  COMMENT "Embedding the renderer's shader sources"
  VERBATIM)
target_sources(tarvex_core PRIVATE ${TARVEX_SHADER_CPP})
