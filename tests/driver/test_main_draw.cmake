# The frame's drawing on the recording backend and SDL's dummy video driver.
target_link_libraries(${name} PRIVATE tarvex_driver tarvex_rhi_record)
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "SDL_VIDEODRIVER=dummy")
