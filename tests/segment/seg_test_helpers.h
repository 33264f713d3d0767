#pragma once
// Helpers for the segmented-archive tests: a prompter answering from a script, the logical
// stream of a set of segment files and a parser for its records, and a scratch layout of
// folders (sources, segments, temporaries, restore target).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/archiver.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "segment/seg_archiver.h"
#include "tests/support/test_support.h"

namespace oktest {

inline const std::string kAborted = "(TSegArchiver) Operation aborted by user";
inline const std::string kCorrect = "\n\rCorrect and then press OK, or Cancel to abort";
inline const std::string kNoSpace =
    "Not Enough free space exists on selected drive.\n\rA minimum of 1024 bytes is required." + kCorrect;
inline const std::string kWrongSegment = "Incorrect segmented mounted!" + kCorrect;
inline std::string Missing(const std::string& name) { return "Unable to locate \"" + name + "\" on this segment!" + kCorrect; }

// Answers the volume prompt and the volume messages from handlers; without one a question is
// cancelled. Every question is recorded.
class ScriptedPrompter : public ok::TSegPrompter {
public:
    struct Call {
        std::string kind;  // "input" or "okcancel"
        std::string text;  // caption (input) or message
        std::string detail;  // prompt and proposed text (input)
        bool error = false;
    };
    std::vector<Call> calls;
    std::function<bool(const std::string& caption, std::string& text)> onInput;
    std::function<bool(const std::string& message, bool error)> onOkCancel;
    int processed = 0;

    bool InputBox(const std::string& caption, const std::string& prompt, std::string& text) override {
        calls.push_back({"input", caption, prompt + "|" + text, false});
        return onInput ? onInput(caption, text) : false;
    }
    bool OkCancel(const std::string& message, bool error) override {
        calls.push_back({"okcancel", message, "", error});
        return onOkCancel ? onOkCancel(message, error) : false;
    }
    void ProcessMessages() override { ++processed; }

    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.kind == "okcancel") out.push_back(c.text);
        return out;
    }
};

inline std::string SegFile(const std::string& dir, const std::string& base, int n) {
    char ext[16];
    std::snprintf(ext, sizeof ext, ".%03d", n);
    return dir + "/" + base + ext;
}

// The segment files base.001, base.002, ... that exist in dir, in order.
inline std::vector<std::string> SegmentFiles(const std::string& dir, const std::string& base) {
    std::vector<std::string> out;
    for (int n = 1; std::filesystem::exists(SegFile(dir, base, n)); ++n) out.push_back(SegFile(dir, base, n));
    return out;
}

// The logical stream: every segment without its 8-byte ID header (checked on the way).
inline std::vector<uint8_t> LogicalStream(const std::vector<std::string>& segments) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto bytes = ReadAll(segments[i]);
        EXPECT_GE(bytes.size(), 8u);
        if (bytes.size() < 8) continue;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SSeg");
        EXPECT_EQ(bytes[4] | (bytes[5] << 8), 501);
        EXPECT_EQ(static_cast<size_t>(bytes[6] | (bytes[7] << 8)), i + 1);
        out.insert(out.end(), bytes.begin() + 8, bytes.end());
    }
    return out;
}

inline uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
inline int32_t I32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b.at(at + i)) << (8 * i);
    return static_cast<int32_t>(u);
}

// The records of a logical stream, parsed independently of the component.
struct ParsedStream {
    struct Scan {
        size_t offset = 0;
        std::string tmpl;
        uint8_t buildMode = 0;
        int32_t recordLength = 0;
        std::vector<uint8_t> list;  // the compressed scan list (a whole archive)
    };
    struct Block {
        size_t offset = 0;
        uint16_t index = 0;
        int32_t fileCount = 0;
        std::vector<uint8_t> archive;
    };
    uint16_t version = 0;
    uint16_t count = 0;
    uint8_t method = 0;
    double created = 0;
    int32_t segSize = 0;
    std::vector<Scan> scans;
    std::vector<Block> blocks;
    size_t end = 0;
};

inline ParsedStream Parse(const std::vector<uint8_t>& s) {
    ParsedStream p;
    EXPECT_EQ(std::string(s.begin(), s.begin() + 4), "SHdr");
    p.version = U16(s, 4);
    p.count = U16(s, 6);
    p.method = s.at(8);
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(s.at(9 + i)) << (8 * i);
    std::memcpy(&p.created, &bits, sizeof bits);
    p.segSize = I32(s, 17);
    size_t at = 21;
    for (int i = 0; i < p.count; ++i) {
        ParsedStream::Scan sc;
        sc.offset = at;
        EXPECT_EQ(std::string(s.begin() + at, s.begin() + at + 4), "Scan");
        const uint16_t tl = U16(s, at + 6);
        sc.buildMode = s.at(at + 8);
        sc.recordLength = I32(s, at + 9);
        const int32_t size = I32(s, at + 13);
        at += 17;
        sc.tmpl.assign(s.begin() + at, s.begin() + at + tl);
        at += tl;
        sc.list.assign(s.begin() + at, s.begin() + at + size);
        at += size;
        p.scans.push_back(sc);
    }
    while (at + 16 <= s.size()) {
        ParsedStream::Block b;
        b.offset = at;
        EXPECT_EQ(std::string(s.begin() + at, s.begin() + at + 4), "SArc");
        b.index = U16(s, at + 6);
        b.fileCount = I32(s, at + 8);
        const int32_t size = I32(s, at + 12);
        at += 16;
        b.archive.assign(s.begin() + at, s.begin() + at + size);
        at += size;
        p.blocks.push_back(b);
    }
    p.end = at;
    return p;
}

// Folders of one test: sources, segments, temporaries and a restore target.
class SegFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto* d : {"src", "segs", "tmp", "out"}) std::filesystem::create_directories(dir / d);
        src = dir / "src";
        segs = dir / "segs";
        tmp = dir / "tmp";
        out = dir / "out";
    }
    void Configure(ok::TSegArchiver& a, int32_t segSize = 16384) {
        a.SegPopUp = false;
        a.SetSegBaseName("arc");
        a.SetSegDir(segs);
        a.SetSegTmpDir(tmp);
        a.SetSegSize(segSize);
        a.Prompter = &prompter;
    }
    void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteAll(path, bytes);
    }
    // Writes count archives of one file each (src/dN/f.bin, bytes random bytes from seed + N,
    // stored) in segments of segSize; data gets each file's bytes.
    void WriteOneFileArchives(int count, size_t bytes, uint32_t seed, int32_t segSize,
                              std::vector<std::vector<uint8_t>>& data) {
        data.clear();
        ok::TSegArcList list;
        for (int i = 0; i < count; ++i) {
            const std::string d = src + "/d" + std::to_string(i);
            data.push_back(RandomBytes(bytes, seed + static_cast<uint32_t>(i)));
            Write(d + "/f.bin", data.back());
            ok::TSegArc arc;
            arc.Template = d + "/*.*";
            arc.BaseDir = d + "/";
            arc.FileList = {d + "/f.bin"};
            list.push_back(arc);
        }
        ok::TSegArchiver a;
        Configure(a, segSize);
        a.SegCompressArcList(list, ok::coNone);
    }
    std::vector<std::string> Segments(const std::string& base = "arc") { return SegmentFiles(segs, base); }
    std::vector<uint8_t> Logical(const std::string& base = "arc") { return LogicalStream(Segments(base)); }
    // Expands every archive of the set r reads into folder.
    static void ExpandAllInto(ok::TSegArchiver& r, const std::string& folder) {
        r.OnSegBeforeExpand = [&](ok::TSegArcList& l) {
            for (auto& arc : l) arc.BaseDir = folder;
        };
        ok::TSegArcList list;
        r.SegExpandArcList(list);
    }
    // Nothing of a step stays in the temporary folder.
    void ExpectNoTemporaries() {
        for (const auto& e : std::filesystem::directory_iterator(tmp)) ADD_FAILURE() << "left behind: " << e.path();
    }

    TempDir dir;
    std::string src, segs, tmp, out;
    ScriptedPrompter prompter;
};

inline std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ok::Exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace oktest
