# On llvmpipe under Xvfb, on a hidden SDL window.
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
