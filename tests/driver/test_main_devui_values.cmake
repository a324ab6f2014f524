# The driver library on the recording backend: no display needed.
tarvex_backend(${name} tarvex_rhi_record)
