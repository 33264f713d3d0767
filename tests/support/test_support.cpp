/*
 * Gives tests scratch folders, whole-file reads and writes, repeatable corpora, kept failure
 * inputs and a child process without root's rights. ProgramBytes and SourceText each draw from a
 * single Rng, so the sequence of draws fixes the output: adding, dropping or moving one changes
 * what follows for a given seed. Both append whole pieces until the wanted size is reached, then
 * cut to it. KeepFailingInput and KeptInputs meet only through file names, so both must build them
 * from the same folder, test name and suffix.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace oktest {

// An unset or empty TMPDIR falls back to /tmp. The parent is created first because mkdtemp makes
// only the last folder of the path.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/oktest-XXXXXX";
    std::filesystem::create_directories(std::filesystem::path(tmpl).parent_path());
    // mkdtemp overwrites the six X's in place, so it needs the string's own buffer, and path_ may
    // be set only afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

// Errors go to ec throughout, so that clean-up throws nothing out of a destructor.
TempDir::~TempDir() {
    std::error_code ec;
    // Read-only files and folders made by a test must not keep the folder alive.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // A folder gets its rights here before the increment that descends into it. A failure here
        // does not end the walk, because increment sets ec anew before the loop tests it.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

// An empty file gives an empty vector; only a file that cannot be opened throws.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The parent folder must exist, since opening a stream creates none.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("short write to " + path);
}

void WriteAll(const std::string& path, const std::string& text) { WriteAll(path, Bytes(text)); }

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The seed alters only the low 32 bits of the start value, so the state cannot be zero, which
// xorshift would never leave. For one seed, a shorter result is the beginning of a longer one.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

namespace {

// xorshift64: the same numbers for the same seed everywhere.
class Rng {
public:
    // The final "| 1" keeps the state from being zero, from which Next would return zeros for
    // ever. The multiplication and the eight discarded steps keep neighbouring seeds from starting
    // alike.
    explicit Rng(uint64_t seed) : x_((0x9E3779B97F4A7C15ull ^ (seed * 0xD1B54A32D192ED03ull)) | 1) {
        for (int i = 0; i < 8; ++i) Next();
    }
    uint64_t Next() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 7;
        x_ ^= x_ << 17;
        return x_;
    }
    // 0 <= value < n.
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
    // 0 <= value < n, the small ones far more often (about as word frequencies fall off).
    size_t Skewed(size_t n) { return Below(Below(Below(n) + 1) + 1); }
    // Below(100) gives 0 to 99, so 0 percent never holds and 100 always does. One draw is used
    // either way.
    bool Chance(unsigned percent) { return Below(100) < percent; }

private:
    uint64_t x_;
};

// Lowest byte first, whatever the host's order; bytes may be at most 8. Higher bits are dropped,
// so 0x2000 in 4 bytes becomes 00 20 00 00, and a negative number cast to uint64_t keeps its two's
// complement form.
void PutLE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Words that names of a program are made of.
const char* const kNameParts[] = {
    "Archive", "Segment", "Stream", "Read", "Write", "File", "List", "Builder", "Code", "Expand",
    "Compress", "Header", "Block", "Scan", "Entry", "Path", "Name", "Size", "Date", "Key", "Buffer",
    "Table", "Tree", "Node", "Match", "Window", "Count", "Index", "Open", "Close", "Seek", "Volume",
    "Disk", "Free", "Space", "Check", "Sum", "Set", "Get", "Add", "Remove", "Find", "Next", "Last",
    "First", "Length", "Offset", "Error", "Message", "State", "Mode", "Flag", "Item", "Line", "Text",
    "Event", "Handler", "Progress", "Temp", "Dir", "Base", "Info", "Result", "Value", "Limit", "Run"};
// Also the modulus of the draw in NameFrom, so adding a word changes the corpora of existing
// seeds.
constexpr size_t kNamePartCount = sizeof(kNameParts) / sizeof(kNameParts[0]);

// With at least one part the name starts with a capital letter, which SourceText relies on when it
// lowers the first one.
std::string NameFrom(Rng& r, int parts) {
    std::string name;
    for (int i = 0; i < parts; ++i) name += kNameParts[r.Below(kNamePartCount)];
    return name;
}

// A mangled symbol name, as the string tables of a C++ program hold them.
std::string MangledName(Rng& r) {
    std::string out = "_ZN2ok";
    // One to three components of one or two words, each preceded by its length: "ReadFile" is
    // added as "8ReadFile".
    for (int k = static_cast<int>(r.Below(3)) + 1; k > 0; --k) {
        const std::string part = NameFrom(r, static_cast<int>(r.Below(2)) + 1);
        out += std::to_string(part.size()) + part;
    }
    static const char* const kArgs[] = {"Ev", "ERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE", "Ei",
                                        "EPKvm", "ERSt6vectorIhSaIhEE", "Eb", "Ej", "ERNS_6StreamE", "El"};
    // Each ending starts with the E that closes the nested name, so "_ZN2ok8ReadFile" with "Ev"
    // gives "_ZN2ok8ReadFileEv". Skewed makes the first endings the commonest.
    return out + kArgs[r.Skewed(sizeof(kArgs) / sizeof(kArgs[0]))];
}

// One x86-64 instruction from a table of common ones, with its operands: register bytes from a
// few favourites, small displacements, relative offsets and constants.
void Instruction(Rng& r, std::vector<uint8_t>& out) {
    // Placeholders: 'r' a register operand byte, 'm' a memory operand byte with an 8-bit
    // displacement after it, 'M' one with a 32-bit displacement, 'R' a 32-bit relative offset,
    // 'b' an 8-bit one, 'i' an 8-bit constant, 'I' a 32-bit constant, 'P' a 32-bit offset from
    // the instruction pointer.
    static const char* const kForms[] = {
        "\x48\x89r", "\x48\x8bm", "\x48\x8b" "M", "\x8bm", "\x89m", "\x48\x8dm", "\xe8R", "\x48\x85r",
        "\x74" "b", "\x75" "b", "\xeb" "b", "\x0f\x84R", "\x0f\x85R", "\x31r", "\x83\xf8i", "\x48\x83\xc4i",
        "\x48\x83\xeci", "\x39r", "\x48\x39r", "\x48\x3bm", "\x0f\xb6m", "\x48\x63r", "\x48\x8b\x05P",
        "\x48\x8d\x3dP", "\x48\x8d\x35P", "\xff\x15P", "\xc7mI", "\x48\xc7mI", "\xe9R", "\x7e" "b", "\x7f" "b",
        "\x48\x01r", "\x48\x29r", "\x83\xc0i", "\x48\xc1\xe0i", "\x66\x0f\x6fm", "\xf3\x0f\x6fm", "\x88m",
        "\x0f\xb7m", "\x48\x8b\x7dm", "\x48\x89\x45m", "\xba" "I", "\xbe" "I", "\xbf" "I", "\x41\x89r"};
    static const uint8_t kRegs[] = {0xc0, 0xc7, 0xc6, 0xd8, 0xe5, 0xdf, 0xfe, 0xc3, 0xd6, 0xf8, 0xc2};
    // These must stay within 0x40 to 0x7f: case 'M' adds 0x40 to turn the 8-bit displacement form
    // into the 32-bit one, as 0x45 becomes 0x85.
    static const uint8_t kMems[] = {0x45, 0x47, 0x43, 0x46, 0x44, 0x7d, 0x75, 0x5d};
    // Skewed favours low indexes, so the order of kForms is also its ranking by frequency.
    const char* form = kForms[r.Skewed(sizeof(kForms) / sizeof(kForms[0]))];
    // The walk ends at the first zero byte, and a byte equal to a placeholder letter is taken as
    // one. A form with an opcode byte of 0x00, or of 0x49 ('I') for example, therefore cannot be
    // written in kForms.
    for (const char* p = form; *p; ++p) {
        switch (*p) {
            case 'r': out.push_back(kRegs[r.Skewed(sizeof(kRegs))]); break;
            case 'm':
                out.push_back(kMems[r.Skewed(sizeof(kMems))]);
                // Multiplying by 0xff negates the low byte: 24 * 255 is 6120, whose low byte 0xe8
                // reads as -24. About three in ten displacements are made so.
                out.push_back(static_cast<uint8_t>(8 * r.Skewed(32) * (r.Chance(30) ? 0xff : 1)));
                break;
            case 'M':
                out.push_back(static_cast<uint8_t>(kMems[r.Below(sizeof(kMems))] + 0x40));
                PutLE(out, 8 * r.Skewed(1024), 4);
                break;
            // The draw is made signed before subtracting, for offsets from -524288 to 524287. A
            // draw of 0 gives -524288, written as 00 00 f8 ff.
            case 'R': PutLE(out, static_cast<uint64_t>(static_cast<int64_t>(r.Below(1 << 20)) - (1 << 19)), 4); break;
            case 'P': PutLE(out, r.Below(1 << 18) + 0x2000, 4); break;
            // From 2 to 121, so the signed byte stays positive and the jump goes forward.
            case 'b': out.push_back(static_cast<uint8_t>(r.Below(120) + 2)); break;
            case 'i': out.push_back(static_cast<uint8_t>(8 * r.Skewed(16))); break;
            case 'I': PutLE(out, r.Skewed(4096), 4); break;
            default: out.push_back(static_cast<uint8_t>(*p));
        }
    }
}

// Functions: a prologue, a body, an epilogue and padding to 16 bytes; now and then a copy of a
// recent function with a few bytes changed, as templates and inlined code give.
void CodeSection(Rng& r, std::vector<uint8_t>& out, size_t end) {
    // Holds positions rather than pointers, because out may move its storage as it grows.
    std::vector<std::pair<size_t, size_t>> recent;  // functions written so far: start, length
    // end is a position in out, not a length. It is tested only between functions, so the last one
    // may run past it.
    while (out.size() < end) {
        const size_t start = out.size();
        if (!recent.empty() && r.Chance(15)) {
            // Counts back from the newest entry, so near functions are copied most often. The pair
            // is copied out, and its length includes the padding.
            const auto [from, length] = recent[recent.size() - 1 - r.Skewed(recent.size())];
            for (size_t i = 0; i < length; ++i) {
                const uint8_t b = out[from + i];
                out.push_back(b);
            }
            // Up to five bytes change, fewer when a place is hit twice or gets its old value.
            // length is never zero, as a function written below has at least three instructions
            // and a ret.
            for (int k = static_cast<int>(r.Below(6)); k > 0; --k)
                out[start + r.Below(length)] = static_cast<uint8_t>(r.Next());
        } else {
            // endbr64, push rbp, mov rbp,rsp, and some of push r15, push r14, push rbx
            static const uint8_t kPrologue[] = {0xf3, 0x0f, 0x1e, 0xfa, 0x55, 0x48, 0x89,
                                                0xe5, 0x41, 0x57, 0x41, 0x56, 0x53};
            // Takes 4 to 13 bytes: 4 + 0 + 0 at the least and 4 + 4 + 5 at the most, which is
            // exactly the table's size. Enlarging either draw would read past it.
            out.insert(out.end(), kPrologue, kPrologue + 4 + 4 * r.Below(2) + r.Below(6));
            // 3 to 202 instructions, mostly near the low end.
            for (size_t k = r.Skewed(200) + 3; k > 0; --k) Instruction(r, out);
            // some of pop rbx, pop r14, pop r15, pop rbp, and ret
            static const uint8_t kEpilogue[] = {0x5b, 0x41, 0x5e, 0x41, 0x5f, 0x5d, 0xc3};
            // Starts at offset 0 to 5 of 7, so at least the last two bytes, pop rbp and ret, are
            // written.
            out.insert(out.end(), kEpilogue + r.Below(6), kEpilogue + 7);
        }
        while (out.size() % 16) out.push_back(r.Chance(50) ? 0xcc : 0x90);
        recent.emplace_back(start, out.size() - start);
        // Only the last 64 functions can be copied, which bounds how far back a repeat reaches
        // within a section.
        if (recent.size() > 64) recent.erase(recent.begin());
    }
}

}  // namespace

std::vector<uint8_t> ProgramBytes(size_t n, uint32_t seed) {
    Rng r(seed);
    std::vector<uint8_t> out = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0};
    // Fills up to 64 bytes, the size of a 64-bit ELF header, with zeros.
    out.resize(64, 0);
    // Kept outside the loop so that relocation offsets go on rising from one table to the next.
    uint64_t address = 0x401000;
    while (out.size() < n) {
        // Shares by number of pieces, not by bytes: code 60, symbol names 12, relocations 10,
        // addresses 8, small numbers 5, padding 5.
        const size_t kind = r.Below(100);
        if (kind < 60) {
            CodeSection(r, out, out.size() + 2048 + r.Below(30000));
        } else if (kind < 72) {  // a string table of symbol names
            // end is fixed once, before the first name. Names are written whole with their closing
            // zero, so the table can pass it.
            for (size_t end = out.size() + 512 + r.Below(8000); out.size() < end;) {
                const std::string name = r.Chance(80) ? MangledName(r) : "." + NameFrom(r, 1);
                out.insert(out.end(), name.begin(), name.end());
                out.push_back(0);
            }
        } else if (kind < 82) {  // relocations: offset, symbol and type, addend
            // 16 to 315 entries of three 8-byte fields, 24 bytes each.
            for (size_t k = 16 + r.Below(300); k > 0; --k) {
                address += 8 * (1 + r.Skewed(4));
                PutLE(out, address, 8);
                // The symbol number takes the high 32 bits and the type the low ones: symbol 5
                // with type 7 is written 07 00 00 00 05 00 00 00.
                PutLE(out, (uint64_t{r.Skewed(2000)} << 32) | (r.Chance(70) ? 7 : 6), 8);
                PutLE(out, r.Chance(60) ? 0 : r.Below(1 << 16), 8);
            }
        } else if (kind < 90) {  // a table of addresses
            uint64_t a = 0x400000 + r.Below(1 << 20);
            // The address advances inside the call, by 16 to 256 each time, so the table is in
            // ascending order.
            for (size_t k = 16 + r.Below(256); k > 0; --k) PutLE(out, a += 16 * (1 + r.Skewed(16)), 8);
        } else if (kind < 95) {  // a table of small numbers
            for (size_t k = 16 + r.Below(256); k > 0; --k) PutLE(out, r.Skewed(300), 4);
        } else {  // padding between sections
            out.resize(out.size() + 16 + r.Skewed(4096), 0);
        }
    }
    // The loop ends at or past n, so this only shortens; for n below 64 it cuts the header itself.
    out.resize(n);
    return out;
}

std::vector<uint8_t> SourceText(size_t n, uint32_t seed) {
    Rng r(seed);
    static const char* const kTypes[] = {"int", "size_t", "bool", "auto", "const auto&", "std::string",
                                         "int32_t", "uint8_t", "int64_t", "std::vector<uint8_t>",
                                         "const std::string&", "uint32_t", "TStringList"};
    static const char* const kWords[] = {"the", "a", "of", "and", "to", "is", "in", "that", "file", "it",
                                         "when", "each", "one", "block", "segment", "not", "for", "as",
                                         "archive", "be", "what", "its", "with", "read", "written", "by"};
    static const char* const kOps[] = {" == ", " + ", " < ", " != ", " - ", " && ", " >= ", " * ", " / "};
    // Takes the table by reference so that it stays an array and std::size can count it.
    auto pick = [&](const auto& table) { return std::string(table[r.Skewed(std::size(table))]); };
    // Names of this text: in CamelCase for functions and types, lower camelCase for variables.
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        std::string name = NameFrom(r, static_cast<int>(r.Below(3)) + 1);
        // Every second name gets a small first letter, as "ReadFile" becomes "readFile". The
        // arithmetic needs a capital letter there.
        if (i % 2) name[0] = static_cast<char>(name[0] - 'A' + 'a');
        names.push_back(name);
    }
    // Half the draws favour the first names and half are even, so a few names recur constantly
    // while the rest still turn up.
    auto name = [&] { return names[r.Chance(50) ? r.Skewed(names.size()) : r.Below(names.size())]; };
    auto expression = [&]() -> std::string {
        switch (r.Below(6)) {
            case 0: return name() + pick(kOps) + std::to_string(r.Skewed(300));
            case 1: return name() + "(" + name() + ", " + name() + ")";
            case 2: return name() + "." + name() + "()";
            case 3: return name() + pick(kOps) + name();
            case 4: return "\"" + pick(kWords) + " " + pick(kWords) + " " + name() + "\"";
            default: return name();
        }
    };
    std::vector<std::string> lines;
    std::string out;
    // Open blocks according to freshly made lines. A repeated line keeps its old indentation and
    // leaves depth alone, so braces need not balance.
    int depth = 0;
    while (out.size() < n) {
        std::string line;
        if (lines.size() > 20 && r.Chance(8)) {  // a line again, near or far, now and then changed
            line = lines[lines.size() - 1 - (r.Chance(70) ? r.Below(40) : r.Below(lines.size()))];
            if (r.Chance(40)) {
                // The name goes before the first small letter: "size" put into "ReadFile();" gives
                // "RsizeeadFile();". Blank lines and lone braces have no such letter and stay as
                // they are.
                const size_t at = line.find_first_of("abcdefghijklmnopqrstuvwxyz");
                if (at != std::string::npos) line.insert(at, name());
            }
        } else {
            const std::string indent(static_cast<size_t>(4 * depth), ' ');
            const size_t kind = r.Below(100);
            if (kind < 4) {
                line = "#include \"" + pick(kNameParts) + "/" + name() + ".h\"";
            } else if (kind < 16) {
                line = indent + "//";
                for (size_t k = r.Below(12) + 3; k > 0; --k) line += " " + (r.Chance(15) ? name() : pick(kWords));
                if (r.Chance(50)) line += ".";
            } else if (kind < 22) {
                line = "";
            } else if (kind < 30 && r.Chance(90 - 20 * static_cast<unsigned>(std::min(depth, 4)))) {
                // The chance to open a block falls from 90 percent at depth 0 to 10 at depth 4 and
                // beyond. A refused draw falls through to the next branch, which closes a block if
                // one is open, so nesting stays shallow.
                line = indent + (r.Chance(50) ? "if (" + expression() + ") {"
                                              : "for (" + pick(kTypes) + " " + name() + " : " + name() + ") {");
                ++depth;
            } else if (depth > 0 && kind < 30 + 4 * static_cast<size_t>(depth)) {
                --depth;
                // The indentation is built again because indent was made before depth went down;
                // the brace must line up with its opening line.
                line = std::string(static_cast<size_t>(4 * depth), ' ') + (r.Chance(20) ? "} else {" : "}");
                // "} else {" closes one block and opens another, so the depth is restored.
                if (line.back() == '{') ++depth;
            } else if (kind < 46) {
                line = indent + "return " + expression() + ";";
            } else if (kind < 70) {
                line = indent + pick(kTypes) + " " + name() + " = " + expression() + ";";
            } else if (kind < 74 && depth == 0) {
                line = (r.Chance(50) ? "class " : "struct ") + name() + " {";
                ++depth;
            } else {
                line = indent + name() + (r.Chance(40) ? "." + name() : "") + "(" + expression() + ");";
            }
        }
        lines.push_back(line);
        out += line;
        out += '\n';
    }
    // The last line may be cut in the middle, without a newline.
    out.resize(n);
    return std::vector<uint8_t>(out.begin(), out.end());
}

namespace {

// Letters, digits and ".-_" stay; anything else (the "/" of parameterised tests) becomes "-".
std::string FileNamePart(std::string text) {
    // isalnum is undefined for negative values, hence the cast. "Sizes/Case.Run/3" becomes
    // "Sizes-Case.Run-3".
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '-';
    return text;
}

// "<suite>.<test>" of the running test, fit for a file name.
std::string RunningTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return FileNamePart(info ? std::string(info->test_suite_name()) + "." + info->name() : "outside-a-test");
}

// The folder of the test program: its build folder.
std::filesystem::path ProgramFolder() {
    std::error_code ec;
    // On Linux this link names the running executable, so the folder does not depend on where the
    // test was started. The working folder is used only if the link cannot be read.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

constexpr const char* kKeptSuffix = ".input";

}  // namespace

std::string KeepFailingInput(const std::string& what, const std::vector<uint8_t>& bytes) {
    const auto path = ProgramFolder() / (RunningTestName() + "." + FileNamePart(what) + kKeptSuffix);
    try {
        // Replaces an input kept earlier for the same test and what. A failure becomes part of the
        // returned text, so it does not hide the assertion's own message.
        WriteAll(path.string(), bytes);
    } catch (const std::exception& e) {
        return std::string("the input could not be kept: ") + e.what();
    }
    return "the input (" + std::to_string(bytes.size()) + " bytes) is kept in " + path.string() +
           "; the test runs it again first until that file is deleted";
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> KeptInputs() {
    // The closing dot keeps a test "A.b" from picking up the inputs of "A.bc".
    const std::string prefix = RunningTestName() + ".";
    const std::string suffix = kKeptSuffix;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(ProgramFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // "<=" demands a what of at least one character and keeps prefix and suffix from
        // overlapping. For "A.b.x.input" the sizes are 11 against 4 + 6, and "x" remains.
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        out.emplace_back(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()),
                         ReadAll(it->path().string()));
    }
    // Folder order is unspecified; sorting replays the inputs in the same order each time.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::string> RunUnprivileged(const std::function<std::string()>& work) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    // The child leaves through _exit, so it neither runs the test program's exit handlers nor
    // flushes stream buffers inherited from the parent.
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0) {
            const gid_t nogroup = 65534;
            // The groups must go first: after setuid the process no longer has the right to change
            // them.
            if (::setgroups(1, &nogroup) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        }
        // Runs on the child's copy of memory, so what work changes in captured variables is lost
        // to the caller; only the string goes back.
        const std::string out = work();
        size_t done = 0;
        while (done < out.size()) {
            // A pipe may take only part of the data, so the loop goes on from what was written.
            const ssize_t n = ::write(pipeFds[1], out.data() + done, out.size() - done);
            if (n <= 0) ::_exit(98);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    // Reading comes before waitpid because a child with more output than the pipe holds would
    // block while the parent waited. The end is seen only once no write end is open, hence the
    // close above.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Any nonzero status or a signal discards even partial output. An empty string is thus a real
    // result, distinct from nullopt.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

void ShareWithEveryone(const std::string& path) {
    namespace fs = std::filesystem;
    auto share = [](const fs::path& p) {
        std::error_code ec;
        const bool dir = fs::is_directory(fs::symlink_status(p, ec));
        // Setting permissions follows links, which could change a target outside the folder.
        if (fs::is_symlink(fs::symlink_status(p, ec))) return;
        // Replaces the mode, so files also lose their execute bits.
        fs::permissions(p, dir ? fs::perms::all : fs::perms(0666), fs::perm_options::replace, ec);
    };
    // The top folder comes first, and each folder below is shared before the walk enters it.
    // Folders above path are not changed.
    share(path);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        share(it->path());
}

std::string FirstDifference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    const size_t n = std::min(got.size(), want.size());
    for (size_t i = 0; i < n; ++i)
        if (got[i] != want[i]) return "event " + std::to_string(i) + ": " + got[i] + " / " + want[i];
    // Reached only when the common part is equal: three events against two give "3 events against
    // 2". Event numbers above count from 0.
    if (got.size() != want.size())
        return std::to_string(got.size()) + " events against " + std::to_string(want.size());
    return "";
}

}  // namespace oktest
