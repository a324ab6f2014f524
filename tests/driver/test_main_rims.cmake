# The driver library on the recording backend, SDL's dummy video driver for its window.
tarvex_backend(${name} tarvex_rhi_record)
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "SDL_VIDEODRIVER=dummy")
