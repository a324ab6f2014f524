tarvex_backend(${name} tarvex_rhi_record)
# No GPU and no display needed: SDL's dummy video driver gives the window.
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "SDL_VIDEODRIVER=dummy")
# Large frames are deflated on several threads.
tarvex_tsan_suite(${name})
