// okcode: codes standard input to standard output as one raw coded stream, with no headers.
//
//   okcode -m METHOD [-k KEY] < plain > coded            compress
//   okcode -d -m METHOD -s SIZE [-k KEY] [-c SUM] < coded > plain   expand SIZE bytes
//
// METHOD is none, rle, lzh or lzh5. KEY applies the archive key XOR. SUM is the byte sum of the
// plain data (as an archive entry stores it, without the key); a mismatch is an error.
// Exit status: 0 success, 1 a coding or checksum error, 2 bad arguments, 3 compressing did not
// shrink the data (what was written is incomplete; store the data instead).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "codecs/coded_stream.h"
#include "platform/std_streams.h"

namespace {

constexpr const char* kUsage =
    "usage: okcode [-d] -m none|rle|lzh|lzh5 [-s SIZE] [-k KEY] [-c SUM] [-v]\n"
    "  Codes standard input to standard output as one raw coded stream.\n"
    "  -m METHOD  the coding method (required)\n"
    "  -d         expand instead of compress; needs -s\n"
    "  -s SIZE    expanded size in bytes (with -d)\n"
    "  -k KEY     archive key, a signed 32-bit number (decimal or 0x hex)\n"
    "  -c SUM     expected byte sum of the plain data; a mismatch is an error\n"
    "  -v         print sizes and the checksum to standard error\n"
    "  Exit status: 0 done, 1 coding error, 2 bad arguments, 3 data did not shrink.\n";

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "okcode: %s\n", message.c_str());
    return code;
}

bool ParseNumber(const char* text, int64_t lo, int64_t hi, int64_t& out) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 0);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool ParseMethod(const std::string& name, ok::TCompressionMethod& m) {
    if (name == "none") m = ok::coNone;
    else if (name == "rle") m = ok::coRLE;
    else if (name == "lzh") m = ok::coLZH;
    else if (name == "lzh5") m = ok::coLZH5;
    else return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool expand = false, verbose = false, haveMethod = false, haveSize = false, haveSum = false;
    ok::TCompressionMethod method = ok::coNone;
    int64_t size = 0, key = 0, sum = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "-d") {
            expand = true;
        } else if (a == "-v") {
            verbose = true;
        } else if (a == "-m") {
            const char* v = value();
            if (!v || !ParseMethod(v, method)) return Fail(2, std::string("unknown method: ") + (v ? v : "(none)") + "\n" + kUsage);
            haveMethod = true;
        } else if (a == "-s") {
            if (!ParseNumber(value(), 0, std::numeric_limits<int32_t>::max(), size))
                return Fail(2, "-s needs a size from 0 to 2147483647");
            haveSize = true;
        } else if (a == "-k") {
            if (!ParseNumber(value(), std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(), key))
                return Fail(2, "-k needs a 32-bit number");
        } else if (a == "-c") {
            if (!ParseNumber(value(), 0, std::numeric_limits<uint32_t>::max(), sum))
                return Fail(2, "-c needs a checksum from 0 to 4294967295");
            haveSum = true;
        } else {
            return Fail(2, "unknown argument: " + a + "\n" + kUsage);
        }
    }
    if (!haveMethod) return Fail(2, std::string("-m is required\n") + kUsage);
    if (expand && !haveSize) return Fail(2, "-d needs -s SIZE, the expanded size");

    try {
        ok::FdStream& in = ok::StandardInput();
        ok::FdStream& out = ok::StandardOutput();
        // A regular file is read as it stands; a pipe is gathered first, since the coded stream
        // needs the source size up front (it is also the budget that detects growth).
        ok::MemoryStream gathered;
        ok::Stream* source = &in;
        int64_t sourceSize = in.RegularFileSize();
        if (sourceSize >= 0) {
            sourceSize -= in.Position();
        } else {
            std::vector<uint8_t> chunk(1 << 16);
            for (size_t n; (n = in.Read(chunk.data(), chunk.size())) > 0;) {
                if (gathered.Bytes().size() + n > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
                    return Fail(1, "input is 2 GiB or more; the coded stream holds at most 2147483647 bytes");
                gathered.Write(chunk.data(), n);
            }
            gathered.Seek(0, ok::SeekOrigin::Begin);
            source = &gathered;
            sourceSize = static_cast<int64_t>(gathered.Bytes().size());
        }
        if (sourceSize > std::numeric_limits<int32_t>::max())
            return Fail(1, "input is 2 GiB or more; the coded stream holds at most 2147483647 bytes");

        ok::TCodingState state;
        uint32_t checksum = 0;
        const auto codedKey = static_cast<int32_t>(static_cast<uint32_t>(key));
        const auto inSize = static_cast<int32_t>(sourceSize);
        const auto request = expand ? ok::CodeRequest::Expand(method, *source, inSize, out, static_cast<int32_t>(size))
                                          .WithKey(codedKey)
                                          .WithKeyedInput(key != 0)
                                    : ok::CodeRequest::Compress(method, *source, inSize, out).WithKey(codedKey);
        const int32_t written = ok::CodeStream(state, request, checksum);
        if (verbose)
            std::fprintf(stderr, "okcode: %lld bytes in, %d bytes out, checksum %u\n",
                         static_cast<long long>(sourceSize), written, checksum);
        if (expand && written != size)
            return Fail(1, "coded data expanded to " + std::to_string(written) + " bytes, expected " +
                               std::to_string(size));
        if (haveSum && checksum != static_cast<uint32_t>(sum))
            return Fail(1, "checksum mismatch: the data is damaged or the key is wrong (expected " +
                               std::to_string(sum) + ", got " + std::to_string(checksum) + ")");
        return 0;
    } catch (const ok::EUnableToCompress&) {
        return Fail(3, "the coded data would be larger than the input; store it instead "
                       "(the output written so far is incomplete)");
    } catch (const std::exception& e) {
        return Fail(1, e.what());
    }
}
