# The recording backend; SDL's dummy video driver gives the window.
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "SDL_VIDEODRIVER=dummy")
# The sample data steps, for the case on the sample.
target_link_libraries(${name} PRIVATE tarvex_samples)
