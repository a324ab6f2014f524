# The view's draws on the recording backend and SDL's dummy video driver.
tarvex_backend(${name} tarvex_rhi_record)
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "SDL_VIDEODRIVER=dummy")
