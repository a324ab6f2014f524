# The driver library on the recording backend; the sample city for the
# route test.
tarvex_backend(${name} tarvex_rhi_record)
# Writes the whole sample data folder: every sample step is linked in.
target_link_libraries(${name} PRIVATE tarvex_samples)
