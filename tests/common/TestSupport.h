#pragma once
// Per-test sandbox: the test main gives every test a fresh folder with its own
// $ALBARO_HOME, $TMPDIR and data folder, removed again when the test ends.
#include <filesystem>
#include <string>

namespace testsupport {

std::filesystem::path SandboxFolder();  // the current test's folder
std::filesystem::path HomeFolder();     // $ALBARO_HOME
std::filesystem::path TempFolder();     // $TMPDIR
std::filesystem::path DataFolder();     // an empty data folder for the test to fill
std::filesystem::path SourceFolder();   // the checkout, for tests/fixtures/
std::filesystem::path FixturesFolder();

void WriteFile(const std::filesystem::path& file, const std::string& content);
std::string ReadFile(const std::filesystem::path& file);

// Installs the listener that makes the sandbox; called by the test mains.
void InstallSandbox();

}  // namespace testsupport
