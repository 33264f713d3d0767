#pragma once
// A file system for tests that passes every call to a real one and fails the n-th open, read,
// write or close on request. A failed write first writes half of what it was given (a disk that
// fills up mid-way), then raises EWriteError. Put it in force with ok::ScopedFileSystem.
//
//   oktest::FaultFileSystem faults;
//   ok::ScopedFileSystem scope(faults);
//   faults.FailAt(oktest::FaultFileSystem::Op::Write, 3);   // the third write fails
//   ... run ...; faults.Hit() tells whether the fault was reached.
#include <array>
#include <memory>
#include <string>

#include "platform/errors.h"
#include "platform/file_system.h"

namespace oktest {

class FaultFileSystem : public ok::FileSystem {
public:
    enum class Op { Open, Read, Write, Close };

    explicit FaultFileSystem(ok::FileSystem& base = ok::NativeFileSystem()) : base_(base) {}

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
        return Wrap(base_.OpenRead(path, share), false);
    }
    std::unique_ptr<ok::FileStream> OpenReadWrite(const std::string& path, ok::ShareMode share) override {
        if (Tick(Op::Open, path)) throw ok::EFOpenError("Cannot open file \"" + path + "\". (injected fault)");
        return Wrap(base_.OpenReadWrite(path, share), true);
    }
    std::unique_ptr<ok::FileStream> Create(const std::string& path) override {
        if (Tick(Op::Open, path)) throw ok::EFCreateError("Cannot create file \"" + path + "\". (injected fault)");
        return Wrap(base_.Create(path), true);
    }

    bool Delete(const std::string& p) override { return base_.Delete(p); }
    bool Rename(const std::string& a, const std::string& b) override { return !failRename && base_.Rename(a, b); }
    bool Exists(const std::string& p) override { return base_.Exists(p); }
    bool FileExists(const std::string& p) override { return base_.FileExists(p); }
    bool DirectoryExists(const std::string& p) override { return base_.DirectoryExists(p); }
    bool CreateDirectory(const std::string& p) override { return base_.CreateDirectory(p); }
    bool RemoveDirectory(const std::string& p) override { return base_.RemoveDirectory(p); }
    bool ListDirectory(const std::string& d, std::vector<ok::DirEntry>& out) override { return base_.ListDirectory(d, out); }
    int64_t FileSize(const std::string& p) override { return base_.FileSize(p); }
    int32_t FileDate(const std::string& p) override { return base_.FileDate(p); }
    bool SetFileDate(const std::string& p, int32_t d) override { return base_.SetFileDate(p, d); }
    int32_t FileAttributes(const std::string& p) override { return base_.FileAttributes(p); }
    bool SetFileAttributes(const std::string& p, uint16_t a) override { return base_.SetFileAttributes(p, a); }
    int64_t FreeSpace(const std::string& p) override { return freeSpace >= -1 ? freeSpace : base_.FreeSpace(p); }
    int64_t DiskSize(const std::string& p) override { return base_.DiskSize(p); }
    uint64_t DeviceOf(const std::string& p) override { return base_.DeviceOf(p); }
    bool IsSymbolicLink(const std::string& p) override { return base_.IsSymbolicLink(p); }
    ok::FileIdentity IdentityOf(const std::string& p) override { return base_.IdentityOf(p); }

private:
    class FaultStream final : public ok::FileStream {
    public:
        FaultStream(FaultFileSystem& owner, std::unique_ptr<ok::FileStream> inner, bool writable)
            : owner_(owner), inner_(std::move(inner)), writable_(writable) {}
        size_t Read(void* buffer, size_t count) override {
            if (owner_.Tick(Op::Read, Path())) throw ok::EReadError("Read error on \"" + Path() + "\" (injected fault)");
            return inner_->Read(buffer, count);
        }
        void Write(const void* buffer, size_t count) override {
            if (writable_ && owner_.Tick(Op::Write, Path())) {
                if (count > 1) inner_->Write(buffer, count / 2);
                throw ok::EWriteError("Write error on \"" + Path() + "\": No space left on device (injected fault)");
            }
            inner_->Write(buffer, count);
        }
        int64_t Seek(int64_t offset, ok::SeekOrigin origin) override { return inner_->Seek(offset, origin); }
        void Close() override {
            const bool fail = owner_.Tick(Op::Close, Path());
            inner_->Close();
            if (fail) {
                const std::string text = "Error closing \"" + Path() + "\" (injected fault)";
                if (writable_) throw ok::EWriteError(text);
                throw ok::EInOutError(text);
            }
        }
        void Truncate() override {
            if (writable_ && owner_.Tick(Op::Write, Path()))
                throw ok::EWriteError("Write error on \"" + Path() + "\" (injected fault)");
            inner_->Truncate();
        }
        void Sync() override { inner_->Sync(); }
        ok::FileIdentity Identity() override { return inner_->Identity(); }
        int32_t GetFileDate() override { return inner_->GetFileDate(); }
        int64_t ChangeStamp() override { return inner_->ChangeStamp(); }
        bool SetFileDate(int32_t d) override { return inner_->SetFileDate(d); }
        const std::string& Path() const override { return inner_->Path(); }

    private:
        FaultFileSystem& owner_;
        std::unique_ptr<ok::FileStream> inner_;
        bool writable_;
    };

    std::unique_ptr<ok::FileStream> Wrap(std::unique_ptr<ok::FileStream> s, bool writable) {
        return std::make_unique<FaultStream>(*this, std::move(s), writable);
    }

    ok::FileSystem& base_;
    std::array<int, 4> counts_{};
    Op failOp_ = Op::Write;
    int failAt_ = 0;
    bool hit_ = false;
};

}  // namespace oktest
