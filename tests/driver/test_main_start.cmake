# Runs the program on a virtual X server that the suite starts itself.
add_dependencies(${name} tarvex)
target_compile_definitions(${name} PRIVATE TARVEX_EXE="$<TARGET_FILE:tarvex>")
