# The game program tarvex: the driver files src/main_*.cpp as a library (the
# tests and benchmarks link it too) and src/main.cpp as the program, on the
# OpenGL backend (tarvex_rhi_gl, declared by part_rhi.cmake).
file(GLOB TARVEX_DRIVER_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/main_*.cpp)
if(TARVEX_DRIVER_SRC)
  add_library(tarvex_driver STATIC ${TARVEX_DRIVER_SRC})
  target_include_directories(tarvex_driver PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(tarvex_driver PUBLIC tarvex_core)
endif()
if(TARVEX_DRIVER_SRC AND EXISTS ${CMAKE_SOURCE_DIR}/src/main.cpp AND EXISTS ${CMAKE_SOURCE_DIR}/src/rhi_gl.cpp
   AND NOT TARVEX_FUZZ)
  find_package(OpenGL REQUIRED)
  find_package(GLEW REQUIRED)
  add_executable(tarvex ${CMAKE_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(tarvex PRIVATE tarvex_driver tarvex_rhi_gl PkgConfig::SDL2 ZLIB::ZLIB GLEW::GLEW OpenGL::GL)
endif()
