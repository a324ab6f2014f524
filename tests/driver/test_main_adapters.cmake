# The driver library on the recording backend: no display needed.
target_link_libraries(${name} PRIVATE tarvex_driver tarvex_rhi_record)
