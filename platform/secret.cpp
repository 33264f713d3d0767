/*
 * Secrets reach guarded memory by three routes here: a line from a descriptor, a line typed on the
 * terminal and an environment variable. Each ends in a SecretBytes, which owns one sodium_malloc
 * block and hands it on by move, so that a block has one owner to free it. NoCoreDumps objects
 * share a counter and the saved dump state under one mutex; the first to come turns dumps off and
 * the last to go puts the old state back.
 */
#include "platform/secret.h"

#include <sodium.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/errors.h"
#include "platform/std_streams.h"

namespace ok {

void InitSodium() {
    if (sodium_init() < 0) throw Exception("The cryptography library (libsodium) could not be started");
}

// sodium_init has to come before sodium_malloc, and calling it again does no harm. A size of 0
// allocates nothing and leaves data_ null.
SecretBytes::SecretBytes(size_t size) {
    InitSodium();
    if (size == 0) return;
    data_ = static_cast<uint8_t*>(sodium_malloc(size));
    if (data_ == nullptr) throw Exception("Not enough locked memory for a secret");
    size_ = size;
    sodium_memzero(data_, size_);
}

SecretBytes::SecretBytes(const void* data, size_t size) : SecretBytes(size) {
    if (size > 0) std::memcpy(data_, data, size);
}

SecretBytes::~SecretBytes() { Release(); }

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void SecretBytes::Release() {
    // sodium_free wipes the bytes before it gives the pages back.
    if (data_ != nullptr) sodium_free(data_);
    data_ = nullptr;
    size_ = 0;
}

void SecretBytes::Shrink(size_t n) {
    if (n >= size_) return;
    // The block itself stays as large as it was: with size_ 10, Shrink(4) wipes bytes 4 to 9 and
    // size() then gives 4.
    sodium_memzero(data_ + n, size_ - n);
    size_ = n;
}

namespace {

std::mutex gDumpMutex;
int gDumpHolders = 0;
int gDumpableBefore = 1;

}  // namespace

NoCoreDumps::NoCoreDumps() {
    std::lock_guard<std::mutex> lock(gDumpMutex);
    // Only the first holder saves the state; a second would read the 0 just set, and the old value
    // would be lost.
    if (gDumpHolders++ == 0) {
        const int before = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
        gDumpableBefore = before < 0 ? 1 : before;
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    }
}

NoCoreDumps::~NoCoreDumps() {
    std::lock_guard<std::mutex> lock(gDumpMutex);
    if (--gDumpHolders == 0) ::prctl(PR_SET_DUMPABLE, gDumpableBefore, 0, 0, 0);
}

bool NoCoreDumps::Active() { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0; }

SecretBytes ReadSecretLine(int fd, size_t maxBytes) {
    SecretBytes line(maxBytes);
    size_t n = 0;
    while (n < maxBytes) {
        char c;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw EReadError(std::string("Read error: ") + std::strerror(errno));
        }
        if (got == 0 || c == '\n') break;
        // Bytes go straight into guarded memory, one per read, so nothing after the line end is
        // taken from fd.
        line.data()[n++] = static_cast<uint8_t>(c);
    }
    if (n > 0 && line.data()[n - 1] == '\r') --n;
    line.Shrink(n);
    return line;
}

bool ReadSecretFromTerminal(const std::string& prompt, SecretBytes& out, size_t maxBytes) {
    std::string typed;
    if (!ReadLineFromTerminalWithoutEcho(prompt, maxBytes, typed)) return false;
    out = SecretFromText(typed);
    WipeText(typed);
    return true;
}

bool TakeSecretFromEnvironment(const char* name, SecretBytes& out) {
    char* value = std::getenv(name);
    if (value == nullptr) return false;
    const size_t n = std::strlen(value);
    // value points into the environment itself, so the copy has to be made before the wipe.
    out = SecretBytes(value, n);
    sodium_memzero(value, n);
    ::unsetenv(name);
    return true;
}

SecretBytes SecretFromText(const std::string& text) { return SecretBytes(text.data(), text.size()); }

void WipeText(std::string& text) {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

}  // namespace ok
