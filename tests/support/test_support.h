#pragma once
// Small helpers shared by the tests: a temporary folder that removes itself, whole-file reads and
// writes, deterministic generators of bytes for corpora, and a place to keep an input that made a
// check fail.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace oktest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The folder's path, without a trailing separator.
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<uint8_t> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteAll(const std::string& path, const std::string& text);
std::vector<uint8_t> Bytes(const std::string& text);
// Pseudo-random bytes, the same for the same seed on every machine.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed);
// Bytes shaped like a program file, the same for the same seed on every machine and build: machine
// code with its recurring opcodes and idioms, short relative offsets and little-endian constants,
// functions that repeat with small changes, zero padding, tables of 8-byte addresses and string
// tables of symbol names. Compresses about as a real program does.
std::vector<uint8_t> ProgramBytes(size_t n, uint32_t seed);
// Text shaped like C++ source files, the same for the same seed: indented lines of keywords,
// identifiers, numbers and punctuation, comments, include lines, blank lines, and lines that come
// back near and far with small changes.
std::vector<uint8_t> SourceText(size_t n, uint32_t seed);

// Keeps an input that made a check fail, for replaying it: writes it beside the test program as
// "<suite>.<test>.<what>.input" and returns a sentence naming that file, to end the failure
// message with. Meant for the message of an assertion, which is only built when it fails:
//   ASSERT_TRUE(back == plain) << oktest::KeepFailingInput(name, plain);
std::string KeepFailingInput(const std::string& what, const std::vector<uint8_t>& bytes);
// The inputs kept for the running test by earlier failing runs, with their "what" (as a file name
// has it), so that the test runs them again first; empty when there are none. Delete the files
// once the fault is mended.
std::vector<std::pair<std::string, std::vector<uint8_t>>> KeptInputs();

// Runs work in a child process without root's privileges (user and group 65534 when the tests
// run as root, as CI does), so that file permissions hold there as they do for a user. Returns
// what work returned, or nullopt when the child could not run it. Make the files work needs
// reachable first (ShareWithEveryone).
std::optional<std::string> RunUnprivileged(const std::function<std::string()>& work);
// Gives every user access to the folder and everything below it (folders 0777, files 0666).
void ShareWithEveryone(const std::string& path);

// Where two sequences (the events of two runs) first differ, as "event N: A / B" (or their
// lengths when one is the other's beginning); "" when they are the same.
std::string FirstDifference(const std::vector<std::string>& got, const std::vector<std::string>& want);

}  // namespace oktest
