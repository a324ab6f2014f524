# The inspector itself: the program links it only through the driver's seam.
target_link_libraries(${name} PRIVATE tarvex_devui)
