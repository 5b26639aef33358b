// Starts "albaro" from the loader's own folder with the launch marker as its first
// argument, followed by the loader's arguments, waits for it and passes its exit code on.
#include "app/LaunchMarker.h"
#include "platform/process/Process.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    platform::process::SetCommandLine(argc, argv);
    std::vector<std::string> arguments = platform::process::CommandLineArguments();
    // Started by the program itself the marker is there already: pass it on once.
    if (arguments.empty() || arguments.front() != LaunchMarker)
        arguments.insert(arguments.begin(), LaunchMarker);
    const auto program = platform::process::ProgramFolder() / "albaro";
    try {
        int pid = platform::process::StartProgram(program, arguments);
        return platform::process::WaitForProgram(pid);
    } catch (const std::exception& e) {
        std::cerr << "Loader: " << e.what() << std::endl;
        return 1;
    }
}
