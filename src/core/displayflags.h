#pragma once
// Which log lines are shown: debug lines, and with them the transmit and
// receive dumps.

struct DisplayFlags {
    bool debug = false;
    bool transmit = false;
    bool receive = false;
};
