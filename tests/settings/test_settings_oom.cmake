# The allocations of the linked modules go through the suite's counting
# wrappers, which can refuse one chosen allocation.
target_link_options(${name} PRIVATE -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc)
