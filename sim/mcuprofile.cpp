#include "mcuprofile.h"

namespace devsim::detail {

namespace {
// Plausible figures from the parts' data sheets; the boot program only uses
// them to accept or refuse the new bit rate selection and to answer inquiries.
const McuProfile kProfiles[] = {
    {5, "8a02", "RX231", 0x46, 0x06, false, true, 0, 0, 5400, 3200,
     0x00100000u, 0x00101FFFu, {1, 2, 4, 8}, {100, 100}, {5400, 3200}},
    {6, "7505", "RX630", 0x06, 0x26, true, false, 800, 1400, 10000, 5000,
     0x00100000u, 0x00107FFFu, {1, 2, 4, 8}, {800, 800}, {10000, 5000}},
    {7, "7n05", "RX63T", 0x06, 0x26, true, false, 800, 1400, 10000, 5000,
     0x00100000u, 0x00107FFFu, {1, 2, 4, 8}, {800, 800}, {10000, 5000}},
};
} // namespace

bool isKnownCpuType(int cpuType)
{
    return cpuType >= 5 && cpuType <= 7;
}

const McuProfile &mcuProfile(int cpuType)
{
    for (const McuProfile &p : kProfiles)
        if (p.cpuType == cpuType)
            return p;
    return kProfiles[0];
}

} // namespace devsim::detail
