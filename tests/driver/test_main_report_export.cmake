# Runs the program on the whole sample data (every sample step linked in)
# and reads its exports with assimp (assimp-utils) and tests/obj_check.py.
tarvex_backend(${name} tarvex_rhi_record)
add_dependencies(${name} tarvex)
target_compile_definitions(${name} PRIVATE TARVEX_EXE="$<TARGET_FILE:tarvex>")
target_link_libraries(${name} PRIVATE tarvex_samples)
