# The world debug view's two shader files stay at src/world_debug_120.vert
# and .frag (the program also reads them from the working directory, where
# a copy takes precedence); built into tarvex_core as the byte arrays
# src_world_debug_120_vert and src_world_debug_120_frag.
set(TARVEX_WORLD_DEBUG_CPP ${CMAKE_BINARY_DIR}/generated/world_debug_shaders.cpp)
add_custom_command(
  OUTPUT ${TARVEX_WORLD_DEBUG_CPP}
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DOUT=${TARVEX_WORLD_DEBUG_CPP}
          "-DFILES=src/world_debug_120.vert|src/world_debug_120.frag" -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/src/world_debug_120.vert ${CMAKE_SOURCE_DIR}/src/world_debug_120.frag
          ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  COMMENT "Embedding the world debug shader sources"
  VERBATIM)
target_sources(tarvex_core PRIVATE ${TARVEX_WORLD_DEBUG_CPP})
