# The sample screens drawn on llvmpipe under Xvfb: the whole sample data
# folder, and the scene renderer's PNG writer (a lower layer) for the
# captures.
target_link_libraries(${name} PRIVATE tarvex_ui_gl tarvex_samples tarvex_render)
