# In-process cases on the recording backend; the program's runs on a
# virtual X server that the suite starts itself.
tarvex_backend(${name} tarvex_rhi_record)
add_dependencies(${name} tarvex)
target_compile_definitions(${name} PRIVATE TARVEX_EXE="$<TARGET_FILE:tarvex>")
# Writes the whole sample data folder: every sample step is linked in.
target_link_libraries(${name} PRIVATE tarvex_samples)
