# The frame's drawing on llvmpipe under Xvfb.
target_link_libraries(${name} PRIVATE tarvex_driver tarvex_rhi_gl)
