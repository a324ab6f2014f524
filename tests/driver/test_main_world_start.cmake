# The driver library on the recording backend; the sample city for the
# route test.
target_link_libraries(${name} PRIVATE tarvex_driver tarvex_rhi_record)
