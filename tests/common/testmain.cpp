// The main function of a test executable: runs the test file named by the
// first argument (see testmain.h).
//
//     <kind>_tests NAME [Qt Test arguments...]   one file's tests
//     <kind>_tests --list                        the names, one a line
//     <kind>_tests                               every file's tests, each in
//                                                a process of its own

#include "testmain.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zp4test {
namespace {

std::map<std::string, MainFunction> &registry()
{
    static std::map<std::string, MainFunction> tests;
    return tests;
}

std::string current;

std::string baseName(const char *path)
{
    std::string name(path);
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// Every test in turn, each in a child process with the same output.
int runAll(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (const auto &entry : registry()) {
        std::printf("=== %s\n", entry.first.c_str());
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromStdString(entry.first)});
        if (!child.waitForStarted() || !child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit
            || child.exitCode() != 0) {
            std::printf("=== %s FAILED\n", entry.first.c_str());
            ++failed;
        }
    }
    std::printf("=== %d of %zu test files failed\n", failed, registry().size());
    return failed == 0 ? 0 : 1;
}

} // namespace

Registration::Registration(const char *sourceFile, MainFunction main)
{
    const std::string name = baseName(sourceFile);
    if (!registry().emplace(name, main).second) {
        std::fprintf(stderr, "two test files are named %s\n", name.c_str());
        std::abort();
    }
}

QStringList selfArguments()
{
    return {QString::fromStdString(current)};
}

} // namespace zp4test

int main(int argc, char **argv)
{
    using namespace zp4test;
    if (argc < 2)
        return runAll(argc, argv);
    if (std::strcmp(argv[1], "--list") == 0) {
        for (const auto &entry : registry())
            std::printf("%s\n", entry.first.c_str());
        return 0;
    }
    const auto found = registry().find(argv[1]);
    if (found == registry().end()) {
        std::fprintf(stderr, "%s: no test file named %s (--list names them)\n", argv[0], argv[1]);
        return 2;
    }
    current = found->first;
    // The test sees its own arguments after the program's name.
    std::vector<char *> args;
    args.push_back(argv[0]);
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    const int status = found->second(int(args.size()) - 1, args.data());
#ifdef _WIN32
    // The verdict is in and printed. A MinGW program can hang for good
    // after main returns, in libstdc++'s DLL unloading (a lock that a thread
    // ending at the same moment held when the process killed it: seen under
    // Wine in the window tests and in zp4update-cli): the test process ends
    // here instead, so that its passes and failures stand as they are.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(status));
#endif
    return status;
}
