# USB stack: IRPs, URBs, the host controller with pluggable devices
