#pragma once
// Bases for file systems and streams that wrap another one and change a few of its calls (the
// fault-injecting file system of the tests, the write budget of the fuzz targets): every call
// passes to the inner object unchanged, so a subclass overrides only what it changes, and a call
// added to ok::FileSystem or ok::FileStream is forwarded here once for all of them.
//
// One answer is the wrapper's own: ThreadSafe() is false, since a subclass usually keeps counters
// or budgets of its own that are not safe across threads. A subclass that knows better says so.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace oktest {

class ForwardingFileStream : public ok::FileStream {
public:
    explicit ForwardingFileStream(std::unique_ptr<ok::FileStream> inner) : inner_(std::move(inner)) {}

    size_t Read(void* buffer, size_t count) override { return inner_->Read(buffer, count); }
    void Write(const void* buffer, size_t count) override { inner_->Write(buffer, count); }
    int64_t Seek(int64_t offset, ok::SeekOrigin origin) override { return inner_->Seek(offset, origin); }
    void Close() override { inner_->Close(); }
    void Truncate() override { inner_->Truncate(); }
    void Sync() override { inner_->Sync(); }
    ok::FileIdentity Identity() override { return inner_->Identity(); }
    int32_t GetFileDate() override { return inner_->GetFileDate(); }
    int64_t ChangeStamp() override { return inner_->ChangeStamp(); }
    bool SetFileDate(int32_t fileDate) override { return inner_->SetFileDate(fileDate); }
    const std::string& Path() const override { return inner_->Path(); }
    bool Info(ok::FileInfo& info) override { return inner_->Info(info); }

protected:
    ok::FileStream& Inner() { return *inner_; }

private:
    std::unique_ptr<ok::FileStream> inner_;
};

class ForwardingFileSystem : public ok::FileSystem {
public:
    explicit ForwardingFileSystem(ok::FileSystem& inner = ok::NativeFileSystem()) : inner_(inner) {}

    std::unique_ptr<ok::FileStream> OpenRead(const std::string& path, ok::ShareMode share) override {
        return inner_.OpenRead(path, share);
    }
    std::unique_ptr<ok::FileStream> Create(const std::string& path) override { return inner_.Create(path); }
    std::unique_ptr<ok::FileStream> OpenReadWrite(const std::string& path, ok::ShareMode share) override {
        return inner_.OpenReadWrite(path, share);
    }
    bool Delete(const std::string& path) override { return inner_.Delete(path); }
    bool Rename(const std::string& from, const std::string& to) override { return inner_.Rename(from, to); }
    bool Exists(const std::string& path) override { return inner_.Exists(path); }
    bool FileExists(const std::string& path) override { return inner_.FileExists(path); }
    bool DirectoryExists(const std::string& path) override { return inner_.DirectoryExists(path); }
    bool CreateDirectory(const std::string& path) override { return inner_.CreateDirectory(path); }
    bool RemoveDirectory(const std::string& path) override { return inner_.RemoveDirectory(path); }
    bool ListDirectory(const std::string& dir, std::vector<ok::DirEntry>& out) override {
        return inner_.ListDirectory(dir, out);
    }
    bool ListDirectoryKinds(const std::string& dir, std::vector<ok::DirEntry>& out,
                            std::string* failure = nullptr) override {
        return inner_.ListDirectoryKinds(dir, out, failure);
    }
    void SyncFolder(const std::string& dir) override { inner_.SyncFolder(dir); }
    int64_t FileSize(const std::string& path) override { return inner_.FileSize(path); }
    int32_t FileDate(const std::string& path) override { return inner_.FileDate(path); }
    bool SetFileDate(const std::string& path, int32_t fileDate) override { return inner_.SetFileDate(path, fileDate); }
    int32_t FileAttributes(const std::string& path) override { return inner_.FileAttributes(path); }
    bool StatFile(const std::string& path, ok::FileInfo& info) override { return inner_.StatFile(path, info); }
    bool SetFileAttributes(const std::string& path, uint16_t attributes) override {
        return inner_.SetFileAttributes(path, attributes);
    }
    int64_t FreeSpace(const std::string& path) override { return inner_.FreeSpace(path); }
    int64_t DiskSize(const std::string& path) override { return inner_.DiskSize(path); }
    uint64_t DeviceOf(const std::string& path) override { return inner_.DeviceOf(path); }
    bool IsSymbolicLink(const std::string& path) override { return inner_.IsSymbolicLink(path); }
    ok::FileIdentity IdentityOf(const std::string& path) override { return inner_.IdentityOf(path); }
    void ForceDirectories(const std::string& path) override { inner_.ForceDirectories(path); }
    ok::OpenProbe ProbeExclusiveOpen(const std::string& path, ok::FileInfo* info = nullptr,
                                     std::string* failure = nullptr) override {
        return inner_.ProbeExclusiveOpen(path, info, failure);
    }
    bool ThreadSafe() const override { return false; }

protected:
    ok::FileSystem& Inner() { return inner_; }

private:
    ok::FileSystem& inner_;
};

}  // namespace oktest
