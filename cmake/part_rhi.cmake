# Rendering interface backends bound to one program kind: the OpenGL backend
# (with its state cache) and the recording backend used by tests. Each
# library exists only when its sources do.
if(EXISTS ${CMAKE_SOURCE_DIR}/src/rhi_gl.cpp AND EXISTS ${CMAKE_SOURCE_DIR}/src/rhi_gl_state.cpp)
  find_package(OpenGL REQUIRED)
  find_package(GLEW REQUIRED)
  file(GLOB TARVEX_RHI_GL_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/rhi_gl*.cpp)
  add_library(tarvex_rhi_gl STATIC ${TARVEX_RHI_GL_SRC})
  target_include_directories(tarvex_rhi_gl PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(tarvex_rhi_gl PUBLIC tarvex_core GLEW::GLEW OpenGL::GL)
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/src/rhi_record.cpp)
  file(GLOB TARVEX_RHI_RECORD_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/rhi_record*.cpp)
  add_library(tarvex_rhi_record STATIC ${TARVEX_RHI_RECORD_SRC})
  target_include_directories(tarvex_rhi_record PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(tarvex_rhi_record PUBLIC tarvex_core)
endif()
