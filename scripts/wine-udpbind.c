/*
 * Preloaded into the Wine server of a test session (scripts/wine-run).
 *
 * Wine 8's server binds a UDP socket that a program binds to a specific
 * IPv4 address other than 127.0.0.1 to 0.0.0.0 instead: it means to do so
 * only for an interface's own address (so that the socket also receives
 * the interface's broadcasts, as on Windows), but its look through the
 * interfaces reports success when no interface has the address. A simulated
 * X-Port on 127.0.0.2 then holds the port on every address, and its replies
 * leave from 127.0.0.1, not from the address the program talks to.
 *
 * With no interface list the server binds every such socket where the
 * program asked, as Windows does. The interfaces' broadcasts to a socket
 * bound to an interface's address are what is lost, which no test uses (a
 * test session has only its loopback interface). The programs themselves
 * (network adapters, the X-Port search) list the interfaces through their
 * own processes, which this library is not loaded into.
 */
#include <errno.h>
#include <ifaddrs.h>

int getifaddrs(struct ifaddrs **ifap)
{
    (void)ifap;
    errno = ENOSYS;
    return -1;
}
