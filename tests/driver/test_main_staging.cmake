# The driver on OpenGL (llvmpipe under the virtual X server the test script starts).
target_link_libraries(${name} PRIVATE tarvex_driver tarvex_rhi_gl)
