// A program with one deliberate fault of each kind the sanitizer trees look
// for. CTest runs it under the same sanitizer options as the tests and
// expects it to fail with the sanitizer's report (canarycheck.cmake): if a
// change to the build or the scripts stopped the sanitizers from reporting,
// or a report from ending the test with a failure, this fails.
//
//     sanitizercanary overflow | leak | undefined | race

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

volatile int sink;
void *volatile kept;

int overflow()
{
    int *block = new int[4];
    const int value = block[std::rand() >= 0 ? 4 : 0]; // one past the end
    delete[] block;
    return value;
}

int leak()
{
    // Through a volatile pointer, so the compiler cannot drop the block.
    kept = std::malloc(64);
    std::memset(kept, 1, 64);
    sink = static_cast<char *>(kept)[3];
    kept = nullptr; // the last pointer to it
    return 0;
}

int undefined()
{
    int big = 0x7fffffff - (std::rand() > RAND_MAX ? 1 : 0);
    return big + (std::rand() >= 0 ? 1 : 0); // signed overflow
}

int shared;

int race()
{
    std::thread other([] { shared = 1; });
    shared = 2;
    other.join();
    return shared;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sanitizercanary overflow|leak|undefined|race\n");
        return 2;
    }
    const char *what = argv[1];
    if (!std::strcmp(what, "overflow"))
        sink = overflow();
    else if (!std::strcmp(what, "leak"))
        sink = leak();
    else if (!std::strcmp(what, "undefined"))
        sink = undefined();
    else if (!std::strcmp(what, "race"))
        sink = race();
    else
        return 2;
    // Reached only when the sanitizer did not stop the program.
    std::printf("no report\n");
    return 0;
}
