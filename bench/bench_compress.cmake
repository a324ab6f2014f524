target_link_libraries(${name} PRIVATE lz4 ZLIB::ZLIB)
