# The recording backend; SDL's dummy video driver gives the window.
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "SDL_VIDEODRIVER=dummy")
