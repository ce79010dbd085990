#pragma once
// zp4update --scan: lists the X-Ports on the PC's networks.

// Prints one line per X-Port (or a JSON array with `json`) to stdout.
// Returns 0 when something answered, 1 when nothing did.
int runScan(bool json, int argc, char **argv);
