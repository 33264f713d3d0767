// The entry sink: the expansion asks for a sink per entry, with the entry's header, writes its
// bytes to Out(), and commits it only after the checksum passed; every other end discards it.
#include <memory>

#include "tests/engine/engine_test_helpers.h"

namespace {

using oktest::ArchiveBytes;
using oktest::RawEntry;

// What one sink saw.
struct SinkLog {
    // Copied in by the OnBeginEntry handler before the sink is built; MemoryOut::Write and
    // MemoryOut::Path read it back from here.
    ok::TEntryBegin header;
    std::string bytes;
    int32_t date = 0;
    uint16_t attributes = 0;
    // Leaves Open once: Commit and Discard both expect to find Open, so a sink ended twice fails
    // the test.
    enum { Open, Committed, Discarded } end = Open;
    std::string error;
};

// Keeps an entry's bytes in its SinkLog instead of on disk, and records the date and attributes
// set through the stream.
class MemoryOut final : public ok::FileStream {
public:
    explicit MemoryOut(SinkLog& log) : log_(log) {}
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void* b, size_t n) override {
        // Thrown before the append, so a "full.bin" entry leaves bytes empty.
        if (log_.header.storedName == "full.bin") throw ok::EInOutError("No space left on device");
        log_.bytes.append(static_cast<const char*>(b), n);
    }
    // Ignores both arguments and returns the count written so far: the position of a stream that
    // only appends.
    int64_t Seek(int64_t, ok::SeekOrigin) override { return static_cast<int64_t>(log_.bytes.size()); }
    void Truncate() override {}
    int32_t GetFileDate() override { return -1; }
    bool SetFileDate(int32_t d) override {
        log_.date = d;
        return true;
    }
    bool SetAttributes(uint16_t a) override {
        log_.attributes = a;
        return true;
    }
    void Close() override {}
    const std::string& Path() const override { return log_.header.target; }

private:
    SinkLog& log_;
};

// Refers to a log owned by the fixture, so the record can still be read after the sink is
// destroyed.
class LoggingSink final : public ok::TEntrySink {
public:
    explicit LoggingSink(SinkLog& log) : log_(log), out_(log) {}
    ok::FileStream& Out() override { return out_; }
    void Commit() override {
        EXPECT_EQ(log_.end, SinkLog::Open);
        log_.end = SinkLog::Committed;
    }
    void Discard(const std::exception* e) noexcept override {
        EXPECT_EQ(log_.end, SinkLog::Open);
        log_.end = SinkLog::Discarded;
        // The text is copied because the exception need not outlive this call; a null pointer
        // leaves an empty error.
        log_.error = e ? e->what() : "";
    }

private:
    SinkLog& log_;
    MemoryOut out_;
};

class SinkTest : public ::testing::Test {
protected:
    ok::TArchiver arc;
    // Sinks hold references to these logs, so each is allocated separately: growth of the vector
    // moves the pointers, not the SinkLog objects.
    std::vector<std::unique_ptr<SinkLog>> logs;
    SinkTest() {
        arc.SetTargetPath("/nowhere/out");
        arc.OnBeginEntry = [this](const ok::TEntryBegin& h) -> std::unique_ptr<ok::TEntrySink> {
            // Returns before a log is added, so indexes into logs count only the entries that got
            // a sink.
            if (h.storedName == "skip.txt") return nullptr;
            logs.push_back(std::make_unique<SinkLog>());
            logs.back()->header = h;
            return std::make_unique<LoggingSink>(*logs.back());
        };
        arc.OnEntryError = [](const std::string&, const ok::Exception&) {};
    }
    void Expand(const std::vector<uint8_t>& bytes) {
        ok::MemoryStream s(bytes);
        arc.ExpandStream(s, nullptr);
    }
};

TEST_F(SinkTest, EachEntryBeginsWithItsHeaderAndIsCommittedOnlyWhenSound) {
    RawEntry good{"sub\\a.txt", oktest::Bytes("alpha")};
    good.date = ok::kFatDate1980 + 77;
    good.attributes = ok::faArchive | ok::faReadOnly;
    RawEntry bad{"b.txt", oktest::Bytes("beta")};
    // Does not match the bytes of "beta", so the entry gets a sink and then fails its check.
    bad.checksum = 1;
    RawEntry locked{"l.txt", oktest::Bytes("l")};
    locked.lock = 2;
    // Five entries give three logs: a.txt at 0, b.txt at 1 and c.txt at 2.
    Expand(ArchiveBytes("NON", {good, bad, {"skip.txt", oktest::Bytes("s")}, locked, {"c.txt", oktest::Bytes("gamma")}}));

    // The locked entry without a key fails before any sink is asked for; the skipped one gets none.
    ASSERT_EQ(logs.size(), 3u);
    const SinkLog& a = *logs[0];
    EXPECT_EQ(a.header.storedName, "sub\\a.txt");
    // The stored backslash has become a folder separator below the target path.
    EXPECT_EQ(a.header.target, "/nowhere/out/sub/a.txt");
    EXPECT_EQ(a.header.expandedSize, 5);
    EXPECT_EQ(a.header.fileDate, ok::kFatDate1980 + 77);
    EXPECT_EQ(a.header.attributes, ok::faArchive | ok::faReadOnly);
    EXPECT_FALSE(a.header.locked);
    EXPECT_EQ(a.bytes, "alpha");
    // Unlike the header fields above, this value arrived through SetFileDate on the stream from
    // Out().
    EXPECT_EQ(a.date, ok::kFatDate1980 + 77);
    EXPECT_EQ(a.attributes, ok::faArchive | ok::faReadOnly);
    EXPECT_EQ(a.end, SinkLog::Committed);

    const SinkLog& b = *logs[1];
    EXPECT_EQ(b.header.storedName, "b.txt");
    EXPECT_EQ(b.end, SinkLog::Discarded);
    EXPECT_NE(b.error.find("Bad checksum"), std::string::npos) << b.error;

    // Finding c.txt here shows that the expansion went on past the bad, skipped and locked
    // entries.
    EXPECT_EQ(logs[2]->header.storedName, "c.txt");
    EXPECT_EQ(logs[2]->bytes, "gamma");
    EXPECT_EQ(logs[2]->end, SinkLog::Committed);
}

// A sink that cannot be made is a target that cannot be created: that entry is not written, the
// others are.
TEST_F(SinkTest, ASinkThatCannotBeMadeCostsItsEntryOnly) {
    // Replaces the fixture's handler and throws before adding a log, so only b.txt leaves one.
    arc.OnBeginEntry = [this](const ok::TEntryBegin& h) -> std::unique_ptr<ok::TEntrySink> {
        if (h.storedName == "a.txt") throw ok::EFCreateError("Cannot create file \"a.txt\"");
        logs.push_back(std::make_unique<SinkLog>());
        logs.back()->header = h;
        return std::make_unique<LoggingSink>(*logs.back());
    };
    ok::MemoryStream s(ArchiveBytes("NON", {{"a.txt", oktest::Bytes("alpha")}, {"b.txt", oktest::Bytes("beta")}}));
    // Goes in as the stored names to expand and comes back as the target paths of the entries
    // written.
    ok::TStringList sel{"a.txt", "b.txt"};
    arc.ExpandStream(s, &sel);
    EXPECT_EQ(sel, ok::TStringList{"/nowhere/out/b.txt"});
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]->end, SinkLog::Committed);
    // With ExceptionOnFileError it ends the expansion.
    arc.ExceptionOnFileError = true;
    ok::MemoryStream again(ArchiveBytes("NON", {{"a.txt", oktest::Bytes("alpha")}}));
    EXPECT_THROW(arc.ExpandStream(again, nullptr), ok::EFCreateError);
}

// A write that fails mid-entry discards the entry's sink with the error, and ends the expansion.
TEST_F(SinkTest, AnEntryWhoseWriteFailsIsDiscardedWithItsError) {
    // The name "full.bin" triggers the throw in MemoryOut::Write. Here the error reaches the
    // caller although OnEntryError is set, and c.txt never gets a sink, hence the single log.
    EXPECT_THROW(Expand(ArchiveBytes("NON", {{"full.bin", oktest::RandomBytes(3000, 5)}, {"c.txt", oktest::Bytes("c")}})),
                 ok::EInOutError);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]->end, SinkLog::Discarded);
    EXPECT_NE(logs[0]->error.find("No space left on device"), std::string::npos) << logs[0]->error;
}

}  // namespace
