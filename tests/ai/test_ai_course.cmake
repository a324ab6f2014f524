# Race courses on the AI test city, built on the sample data folder.
target_link_libraries(${name} PRIVATE tarvex_samples)
