# The driver library on the recording backend, SDL's dummy video driver for its window.
target_link_libraries(${name} PRIVATE tarvex_driver tarvex_rhi_record)
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "SDL_VIDEODRIVER=dummy")
