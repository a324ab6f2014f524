# Runs the program itself; links nothing of it.
add_dependencies(${name} tarvex)
target_compile_definitions(${name} PRIVATE TARVEX_EXE="$<TARGET_FILE:tarvex>")
