# The rows are read back by Python's csv module (tests/table_csv.py, under
# /usr/bin/python3); the driver on the recording backend and SDL's dummy
# video driver: no display.
tarvex_backend(${name} tarvex_rhi_record)
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "SDL_VIDEODRIVER=dummy")
