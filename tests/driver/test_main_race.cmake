# The race flow lives in the driver (on the recording backend, no display); the
# race log it writes is read back by Python's csv module (tests/racelog_csv.py,
# under /usr/bin/python3).
tarvex_backend(${name} tarvex_rhi_record)
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "SDL_VIDEODRIVER=dummy")
# Race courses on the AI test city, built on the sample data folder.
target_link_libraries(${name} PRIVATE tarvex_samples)
