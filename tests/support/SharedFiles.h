// Files in the test's private TMPDIR, for the tests of the shared files (the channel table and the
// automixer's exchange file), and a child process to run a body in.
#pragma once

#include <cstdlib>
#include <fstream>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport
{
constexpr uid_t kNobody = 65534; // an unprivileged user and group that exist on Debian

inline std::string tmpDir()
{
    return std::getenv("TMPDIR");
}

/** A file of the Quillmoor folder. */
inline std::string sharedPath(const char* name)
{
    return tmpDir() + "/Quillmoor/" + name;
}

inline std::string tablePath()
{
    return sharedPath("voices_v1.bin");
}

/** Writes the file, making its folder (a Quillmoor folder) first. */
inline void writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    ::mkdir(path.substr(0, path.find_last_of('/')).c_str(), 0755);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/** The permission bits of a file or folder, 0 when there is none. */
inline mode_t modeOf(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

/** Runs body in a child process and returns its exit status, or -1 when it did not exit. */
inline int inChild(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
/** Runs body in a child process as an ordinary user: root, who passes every permission check,
    looks through the eyes of nobody (whose files the test must then give to nobody). */
inline int asOrdinaryUser(const std::function<int()>& body)
{
    return inChild([&] {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            return 2;
        return body();
    });
}
} // namespace testsupport
