# The rows are read back by Python's csv module (tests/table_csv.py, under
# /usr/bin/python3); the driver links the recording backend.
tarvex_backend(${name} tarvex_rhi_record)
