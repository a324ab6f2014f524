# Headless frames on the library's own context: no window, no GL.
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
