# The driver on the recording backend and SDL's dummy video driver: no display.
tarvex_backend(${name} tarvex_rhi_record)
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "SDL_VIDEODRIVER=dummy")
# Writes the whole sample data folder: every sample step is linked in.
target_link_libraries(${name} PRIVATE tarvex_samples)
# The worker's job against the frame's own builds (a race armed while it runs).
tarvex_tsan_suite(${name})
