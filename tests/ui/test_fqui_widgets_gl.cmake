# The widget screens drawn on llvmpipe under Xvfb with the sample front
# end's skin and face; the scene renderer's PNG writer (a lower layer)
# writes the captures.
target_link_libraries(${name} PRIVATE tarvex_samples tarvex_ui_gl tarvex_render)
