// Starts "albaro" from the loader's own folder with the launch marker as its first
// argument, followed by the loader's arguments, waits for it and passes its exit code on.
// A TERM or HUP for the loader (the end of a desktop session) goes on to the program,
// which ends in its own way; the loader waits for it still.
#include "app/LaunchMarker.h"
#include "platform/process/Process.h"

#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t programPid = 0;

void PassOn(int signal) {
    if (programPid > 0)
        ::kill(programPid, signal);
}

}  // namespace

int main(int argc, char** argv) {
    platform::process::SetCommandLine(argc, argv);
    std::vector<std::string> arguments = platform::process::CommandLineArguments();
    // Started by the program itself the marker is there already: pass it on once.
    if (arguments.empty() || arguments.front() != LaunchMarker)
        arguments.insert(arguments.begin(), LaunchMarker);
    const auto program = platform::process::ProgramFolder() / "albaro";
    try {
        struct sigaction action {};
        action.sa_handler = PassOn;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGHUP, &action, nullptr);
        int pid = platform::process::StartProgram(program, arguments);
        programPid = pid;
        return platform::process::WaitForProgram(pid);
    } catch (const std::exception& e) {
        std::cerr << "Loader: " << e.what() << std::endl;
        return 1;
    }
}
