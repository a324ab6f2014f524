# Runs the program on a virtual X server that the suite starts itself; the
# files are read back by Python's csv module (tests/table_csv.py) and the
# pictures by Pillow, under /usr/bin/python3.
add_dependencies(${name} tarvex)
target_compile_definitions(${name} PRIVATE TARVEX_EXE="$<TARGET_FILE:tarvex>")
# Writes the whole sample data folder: every sample step is linked in.
target_link_libraries(${name} PRIVATE tarvex_samples)
