# USB configuration and control requests
