# Plain tables; the driver library still names a rendering backend.
tarvex_backend(${name} tarvex_rhi_record)
