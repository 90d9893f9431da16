// A disk that fills up, for a program a test runs as a child: a tmpfs of the given size
// of the child's own, mounted in a private mount namespace that ends with it, where this
// machine lets the test have one; else a file size limit on the child, which stops its
// writes at the same size (EFBIG, taken by the framework as the same full disk). Which
// one it is, and why the tmpfs could not be had, the test says in its output; a machine
// without the privilege is never a reason to fail, nor to test nothing.
//
// A chroot cannot have the namespace: its root is no mount point, so `unshare --mount`
// cannot make the mounts private ("cannot change root filesystem propagation"), and
// leaving them shared would put the tmpfs into the machine's own mounts. A container
// without CAP_SYS_ADMIN cannot mount at all.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace support {

class FullDisk {
  public:
    enum class Way { PrivateTmpfs, FileSizeLimit };

    // A disk of `bytes` at the folder `folder` (made if missing) for the child's run.
    FullDisk(std::string folder, std::uint64_t bytes) : folder_(std::move(folder)), bytes_(bytes) {
        std::filesystem::create_directories(folder_);
        if (!PrivateTmpfsWorks(&why_)) way_ = Way::FileSizeLimit;
    }

    Way TheWay() const { return way_; }
    const std::string& Folder() const { return folder_; }
    // What the test's output says about the disk it used.
    std::string Describe() const {
        if (way_ == Way::PrivateTmpfs)
            return "a tmpfs of " + std::to_string(bytes_) + " bytes in a private mount namespace";
        return "a file size limit of " + std::to_string(bytes_) +
               " bytes (no private tmpfs here: " + why_ + ")";
    }

    // The words that go before the child's own command line: with the tmpfs, they mount
    // it and, once the child is done, copy its file `keep` (a name in the folder) to
    // `keptAt` before the namespace ends, the exit status staying the child's. Nothing
    // with the file size limit.
    std::vector<std::string> Wrapper(const std::string& keep, const std::string& keptAt) const {
        if (way_ == Way::FileSizeLimit) return {};
        const std::string script = "mount -t tmpfs -o size=" + std::to_string(bytes_) +
                                   " tesvano-small " + Quote(folder_) +
                                   " || exit 120; \"$0\" \"$@\"; rc=$?; cp " +
                                   Quote(folder_ + "/" + keep) + " " + Quote(keptAt) + "; exit $rc";
        return {"unshare", "--mount", "--propagation", "private", "sh", "-c", script};
    }
    // The file size limit the child runs under (RLIMIT_FSIZE, SIGXFSZ ignored), or 0.
    rlim_t FileSizeLimit() const {
        return way_ == Way::FileSizeLimit ? static_cast<rlim_t>(bytes_) : 0;
    }
    // Where the child's file `keep` is found after its run.
    std::string Kept(const std::string& keep, const std::string& keptAt) const {
        return way_ == Way::PrivateTmpfs ? keptAt : folder_ + "/" + keep;
    }

    // Whether a private mount namespace with a tmpfs of its own can be had here; when
    // not, *why is what the attempt said. Asked once per process.
    static bool PrivateTmpfsWorks(std::string* why) {
        static const std::pair<bool, std::string> answer = Try();
        if (why) *why = answer.second;
        return answer.first;
    }

  private:
    static std::string Quote(const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

    static std::pair<bool, std::string> Try() {
        char folder[] = "/tmp/tesvano-mount-probe-XXXXXX";
        if (!::mkdtemp(folder)) return {false, "no folder for the probe"};
        const std::string command =
            "unshare --mount --propagation private sh -c 'mount -t tmpfs "
            "-o size=65536 tesvano-probe " +
            std::string(folder) + " && umount " + folder + "' 2>&1";
        std::string said;
        int status = -1;
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buf[512];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) said.append(buf, n);
            status = ::pclose(p);
        }
        ::rmdir(folder);
        while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
        if (status == 0) return {true, {}};
        if (said.empty()) said = "unshare and mount failed";
        return {false, said};
    }

    std::string folder_;
    std::uint64_t bytes_;
    Way way_ = Way::PrivateTmpfs;
    std::string why_;
};

}  // namespace support
