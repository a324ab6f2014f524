# Writes the whole sample data folder: every sample step is linked in.
target_link_libraries(${name} PRIVATE tarvex_samples)
# The recording backend; SDL's dummy video driver gives the window.
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "SDL_VIDEODRIVER=dummy")
