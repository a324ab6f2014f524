# Runs the program itself, and the drive runs in process on the recording backend.
tarvex_backend(${name} tarvex_rhi_record)
add_dependencies(${name} tarvex)
target_compile_definitions(${name} PRIVATE TARVEX_EXE="$<TARGET_FILE:tarvex>")
