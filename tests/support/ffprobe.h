// The ffprobe tool for the tests that check the files the framework writes, run without a
// shell in between: a path is one argument whatever characters it holds (quotes, spaces,
// Chinese), and nothing in it is ever read as a command.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace ffprobe {

// Runs the program argv[0] (looked up on PATH) with the rest of argv as its arguments and
// returns what it wrote on standard output; standard error is dropped. *status is its
// exit status, -1 when it could not be started or did not exit by itself.
inline std::string RunProgram(const std::vector<std::string>& argv, int* status = nullptr) {
    if (status) *status = -1;
    std::string out;
    if (argv.empty()) return out;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned == 0) {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
            if (n > 0) {
                out.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
    }
    ::close(pipeFds[0]);
    if (spawned != 0) return out;
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (status && WIFEXITED(wstatus)) *status = WEXITSTATUS(wstatus);
    return out;
}

// ffprobe on `path` with `options` before it ("-v error" comes first); its whole output.
inline std::string Run(const std::string& path, const std::vector<std::string>& options,
                       int* status = nullptr) {
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    return RunProgram(argv, status);
}

// The first value of one entry ("stream=codec_tag_string", "format=duration") of the
// first stream `stream` selects ("v:0"; empty for the format), with further `options`
// ({"-count_frames"}); empty when ffprobe gives none.
inline std::string Value(const std::string& path, const std::string& stream,
                         const std::string& entry, const std::vector<std::string>& options = {}) {
    std::vector<std::string> all;
    if (!stream.empty()) all.insert(all.end(), {"-select_streams", stream});
    all.insert(all.end(), options.begin(), options.end());
    all.insert(all.end(), {"-show_entries", entry, "-of", "default=nw=1:nk=1"});
    const std::string out = Run(path, all);
    const auto end = out.find_first_of("\r\n");
    return end == std::string::npos ? out : out.substr(0, end);
}

}  // namespace ffprobe
