# The scripted drivers live in the driver.
target_link_libraries(${name} PRIVATE tarvex_driver)
