#pragma once
// Secrets in memory: a passphrase and the keys made from it live in memory that libsodium
// guards (locked so it is never swapped out, with guard pages around it) and is wiped when it is
// freed; while any key is held the process gives no core dump. A passphrase comes from a file
// descriptor, the terminal or an environment variable that is removed at once (children never
// inherit it), never from the command line.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ok {

// libsodium is ready for use (sodium_init); raises Exception when it cannot be.
void InitSodium();

// Bytes kept in guarded memory, wiped when freed. Move-only.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(size_t size);
    SecretBytes(const void* data, size_t size);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Keeps the first n bytes (n <= size); the rest is wiped.
    void Shrink(size_t n);

private:
    void Release();
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

using SharedSecret = std::shared_ptr<const SecretBytes>;

// While one of these lives the process cannot dump core and cannot be attached to by other
// processes of the user (PR_SET_DUMPABLE 0); the state before the first is put back after the
// last. Any number may live at once, on any thread.
class NoCoreDumps {
public:
    NoCoreDumps();
    ~NoCoreDumps();
    NoCoreDumps(const NoCoreDumps&) = delete;
    NoCoreDumps& operator=(const NoCoreDumps&) = delete;
    // Whether the process is kept from dumping core now.
    static bool Active();
};

// The secret from a line of fd (without its line end; at most maxBytes). Raises EReadError.
SecretBytes ReadSecretLine(int fd, size_t maxBytes = 4096);
// The secret typed on the controlling terminal without echo, after prompt; false when there is
// no terminal.
bool ReadSecretFromTerminal(const std::string& prompt, SecretBytes& out, size_t maxBytes = 4096);
// The value of the environment variable name, which is removed from the environment (and its
// text wiped); false when it is not set.
bool TakeSecretFromEnvironment(const char* name, SecretBytes& out);
// A copy of text in guarded memory; the caller wipes its own copy (WipeText).
SecretBytes SecretFromText(const std::string& text);
// Overwrites the characters of text with zeros (the compiler may not leave the stores out).
void WipeText(std::string& text);

}  // namespace ok
