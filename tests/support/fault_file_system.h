#pragma once
// A file system for tests that passes every call to a real one (ForwardingFileSystem) and fails
// the n-th open, read, write or close on request. A failed write first writes half of what it was
// given (a disk that fills up mid-way), then raises EWriteError. Put it in force with
// ok::ScopedFileSystem.
//
//   oktest::FaultFileSystem faults;
//   ok::ScopedFileSystem scope(faults);
//   faults.FailAt(oktest::FaultFileSystem::Op::Write, 3);   // the third write fails
//   ... run ...; faults.Hit() tells whether the fault was reached.
//
// ForEachFault (below) runs an operation once with each of its opens, reads, writes or closes
// failing in turn.
#include <gtest/gtest.h>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/errors.h"
#include "platform/file_system.h"
#include "tests/support/forwarding_file_system.h"

namespace oktest {

class FaultFileSystem : public ForwardingFileSystem {
public:
    enum class Op { Open, Read, Write, Close };

    explicit FaultFileSystem(ok::FileSystem& base = ok::NativeFileSystem()) : ForwardingFileSystem(base) {}

    // Fails the n-th operation of that kind from now on (1-based); 0 fails none. Counters restart.
    void FailAt(Op op, int n) {
        Reset();
        failOp_ = op;
        failAt_ = n;
    }
    void Reset() {
        counts_ = {};
        hit_ = false;
        failAt_ = 0;
    }
    // Only streams whose path contains this text are counted and failed ("" = all).
    std::string pathFilter;
    // Makes Rename report failure.
    bool failRename = false;
    // Replaces the free-space answer when >= -1 (use -2 for the real one).
    int64_t freeSpace = -2;

    bool Hit() const { return hit_; }
    int Count(Op op) const { return counts_[static_cast<size_t>(op)]; }

    // True when this operation is the one to fail (and counts it).
    bool Tick(Op op, const std::string& path) {
        if (!pathFilter.empty() && path.find(pathFilter) == std::string::npos) return false;
        const int n = ++counts_[static_cast<size_t>(op)];
        if (failAt_ > 0 && op == failOp_ && n == failAt_) {
            hit_ = true;
            return true;
        }
        return false;
    }

    std::unique_ptr<ok::FileStream> OpenRead(const std::string& path, ok::ShareMode share) override {
        if (Tick(Op::Open, path)) throw ok::EFOpenError("Cannot open file \"" + path + "\". (injected fault)");
        return Wrap(ForwardingFileSystem::OpenRead(path, share), false);
    }
    std::unique_ptr<ok::FileStream> OpenReadWrite(const std::string& path, ok::ShareMode share) override {
        if (Tick(Op::Open, path)) throw ok::EFOpenError("Cannot open file \"" + path + "\". (injected fault)");
        return Wrap(ForwardingFileSystem::OpenReadWrite(path, share), true);
    }
    std::unique_ptr<ok::FileStream> Create(const std::string& path) override {
        if (Tick(Op::Open, path)) throw ok::EFCreateError("Cannot create file \"" + path + "\". (injected fault)");
        return Wrap(ForwardingFileSystem::Create(path), true);
    }

    // A trial open is an open like any other: it meets the faults.
    ok::OpenProbe ProbeExclusiveOpen(const std::string& path, ok::FileInfo* info = nullptr,
                                     std::string* failure = nullptr) override {
        return ok::FileSystem::ProbeExclusiveOpen(path, info, failure);
    }
    bool Rename(const std::string& a, const std::string& b) override {
        return !failRename && ForwardingFileSystem::Rename(a, b);
    }
    int64_t FreeSpace(const std::string& p) override {
        return freeSpace >= -1 ? freeSpace : ForwardingFileSystem::FreeSpace(p);
    }

private:
    class FaultStream final : public ForwardingFileStream {
    public:
        FaultStream(FaultFileSystem& owner, std::unique_ptr<ok::FileStream> inner, bool writable)
            : ForwardingFileStream(std::move(inner)), owner_(owner), writable_(writable) {}
        size_t Read(void* buffer, size_t count) override {
            if (owner_.Tick(Op::Read, Path())) throw ok::EReadError("Read error on \"" + Path() + "\" (injected fault)");
            return Inner().Read(buffer, count);
        }
        void Write(const void* buffer, size_t count) override {
            if (writable_ && owner_.Tick(Op::Write, Path())) {
                if (count > 1) Inner().Write(buffer, count / 2);
                throw ok::EWriteError("Write error on \"" + Path() + "\": No space left on device (injected fault)");
            }
            Inner().Write(buffer, count);
        }
        void Close() override {
            const bool fail = owner_.Tick(Op::Close, Path());
            Inner().Close();
            if (fail) {
                const std::string text = "Error closing \"" + Path() + "\" (injected fault)";
                if (writable_) throw ok::EWriteError(text);
                throw ok::EInOutError(text);
            }
        }
        void Truncate() override {
            if (writable_ && owner_.Tick(Op::Write, Path()))
                throw ok::EWriteError("Write error on \"" + Path() + "\" (injected fault)");
            Inner().Truncate();
        }

    private:
        FaultFileSystem& owner_;
        bool writable_;
    };

    std::unique_ptr<ok::FileStream> Wrap(std::unique_ptr<ok::FileStream> s, bool writable) {
        return std::make_unique<FaultStream>(*this, std::move(s), writable);
    }

    std::array<int, 4> counts_{};
    Op failOp_ = Op::Write;
    int failAt_ = 0;
    bool hit_ = false;
};

inline const char* OpName(FaultFileSystem::Op op) {
    switch (op) {
        case FaultFileSystem::Op::Open: return "open";
        case FaultFileSystem::Op::Read: return "read";
        case FaultFileSystem::Op::Write: return "write";
        case FaultFileSystem::Op::Close: return "close";
    }
    return "?";
}

// One run of ForEachFault: which operation failed, whether the run reached it, and what it threw.
struct FaultRun {
    FaultFileSystem::Op op = FaultFileSystem::Op::Write;
    int n = 0;                  // the n-th operation of that kind failed (1-based)
    bool hit = false;           // the run reached it
    std::string where;          // "write #3", for failure messages
    std::string error;          // the message of what the run threw; "" when it returned
    std::exception_ptr thrown;  // what the run threw (an ok::Exception); null when it returned

    bool Threw() const { return thrown != nullptr; }
    // True when the run threw an E.
    template <class E>
    bool Threw() const {
        if (!thrown) return false;
        try {
            std::rethrow_exception(thrown);
        } catch (const E&) {
            return true;
        } catch (...) {
            return false;
        }
    }
};

// The fault-at-every-step loop. Runs `run` with the n-th operation of kind `op` failing, for
// n = 1, 2, ... until a run no longer reaches its fault: by then every operation of that kind the
// run makes has failed once. `faults` must be in force (ok::ScopedFileSystem); its pathFilter
// chooses the files. What run throws of the program's own exceptions (ok::Exception) is caught
// and handed on; then, with the fault disarmed (so that the check itself meets none), `check`
// looks at what the run left, under a trace that names the fault. Stops at a fatal failure, and
// fails the test when the fault is still met after `limit` runs (an operation without end).
// Returns the number of runs that met their fault.
inline int ForEachFault(FaultFileSystem& faults, FaultFileSystem::Op op, const std::function<void()>& run,
                        const std::function<void(const FaultRun&)>& check, int limit = 1000) {
    for (int n = 1; n <= limit; ++n) {
        FaultRun r;
        r.op = op;
        r.n = n;
        r.where = std::string(OpName(op)) + " #" + std::to_string(n);
        SCOPED_TRACE(r.where);
        faults.FailAt(op, n);
        try {
            run();
        } catch (const ok::Exception& e) {
            r.thrown = std::current_exception();
            r.error = e.what();
        }
        r.hit = faults.Hit();
        faults.Reset();
        check(r);
        if (::testing::Test::HasFatalFailure() || !r.hit) return n - 1;
    }
    ADD_FAILURE() << "the " << OpName(op) << " fault was still met after " << limit << " runs";
    return limit;
}

// The check of a run whose fault must raise an E: true when it did so after meeting its fault;
// false when it returned normally without meeting one (the end of the loop). Anything else fails
// the test and gives false: a normal return after the fault, a throw without one, another error.
template <class E>
bool ThrewForTheFault(const FaultRun& r) {
    if (!r.Threw()) {
        EXPECT_FALSE(r.hit) << "returned normally after a failed " << OpName(r.op);
        return false;
    }
    EXPECT_TRUE(r.hit) << "threw without meeting the fault: " << r.error;
    if (!r.Threw<E>()) {
        ADD_FAILURE() << "threw another kind of error: " << r.error;
        return false;
    }
    return r.hit;
}

}  // namespace oktest
