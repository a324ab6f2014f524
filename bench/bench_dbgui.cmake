# The inspector (the program links it only through the driver's seam), the
# headless helper and the OpenGL context of the suites.
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(${name} PRIVATE tarvex_devui ${CMAKE_DL_LIBS})
