// A small real disk for the tests of a disk that fills up: a folder whose file system
// has a given size, as statfs reports it and as writes meet it. The FUSE fault file
// system with that capacity where this machine lets the process mount one, else a tmpfs
// of that size (which needs the right to mount); Why() says what was missing when
// neither could be had, and Kind() which one the test got.
#pragma once

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "fault_fs.h"

namespace support {

class SmallDisk {
  public:
    // The disk at `folder` (made if missing), its backing files (for FUSE) beside it.
    SmallDisk(const std::filesystem::path& folder, std::uint64_t bytes) : path_(folder) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        std::string fuseWhy;
        if (faultfs::FaultFs::Available(&fuseWhy)) {
            const std::filesystem::path backing = folder.string() + ".backing";
            std::filesystem::create_directories(backing, ignored);
            fuse_ = std::make_unique<faultfs::FaultFs>(backing.string(), folder.string());
            if (fuse_->Mounted()) {
                fuse_->SetCapacity(bytes);
                kind_ = "FUSE";
                return;
            }
            fuse_.reset();
        }
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            tmpfs_ = true;
            kind_ = "tmpfs";
            return;
        }
        why_ = "no FUSE (" + fuseWhy + ") and no tmpfs (" + std::strerror(errno) + ")";
    }
    ~SmallDisk() {
        fuse_.reset();
        if (tmpfs_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Ready() const { return !kind_.empty(); }
    const std::string& Why() const { return why_; }
    const std::string& Kind() const { return kind_; }
    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // The fault file system, when the disk is one (for its other faults), else null.
    faultfs::FaultFs* Fuse() const { return fuse_.get(); }

    // Bytes free to an ordinary writer now, as statfs says.
    std::uint64_t FreeBytes() const {
        struct statvfs vfs {};
        if (::statvfs(path_.c_str(), &vfs) != 0) return 0;
        return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    }

  private:
    std::filesystem::path path_;
    std::unique_ptr<faultfs::FaultFs> fuse_;
    bool tmpfs_ = false;
    std::string kind_;
    std::string why_;
};

}  // namespace support
