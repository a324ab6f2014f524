# The OpenGL context and off-screen target of the renderer's suite.
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
