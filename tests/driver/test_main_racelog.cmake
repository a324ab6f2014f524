# The race log's files are read back by Python's csv module
# (tests/racelog_csv.py, under /usr/bin/python3).
