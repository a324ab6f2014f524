# Runs the program itself on bundle folders written for it.
add_dependencies(${name} tarvex)
target_compile_definitions(${name} PRIVATE TARVEX_EXE="$<TARGET_FILE:tarvex>")
