# The scripted drivers live in the driver.
