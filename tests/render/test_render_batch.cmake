tarvex_backend(${name} tarvex_rhi_record)
# No GPU and no display needed: SDL's dummy video driver gives the window.
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "SDL_VIDEODRIVER=dummy")
# Large uploads fill their batches on worker threads: the suite runs under
# ThreadSanitizer as well (scripts/test).
tarvex_tsan_suite(${name})
