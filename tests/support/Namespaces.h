// Private mount namespaces, for the tests that need a file system of their own (a small full
// tmpfs, an empty /tmp) without touching the machine's: what they mount lives and dies with one
// child process.
#pragma once

#include "support/SharedFiles.h"

#include <cstddef>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#endif

namespace testsupport
{
/** The status a child returns where it cannot have a mount namespace of its own. */
constexpr int kNoNamespace = 77;

/** Makes every mount of this process's namespace private, so that nothing mounted from now on
    propagates back to the machine's namespace. */
inline bool keepMountsPrivate()
{
#if defined(__linux__)
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
#else
    return false;
#endif
}

/** A mount namespace of this process's own; root only, as CI runs. */
inline bool privateMountNamespace()
{
#if defined(__linux__)
    return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 && keepMountsPrivate();
#else
    return false;
#endif
}

/** Gives this process a mount namespace of its own with an empty tmpfs on /tmp, so that it can
    use "/tmp" without touching the machine's. Unprivileged users go through a user namespace that
    maps them to themselves. False where the system allows neither. */
inline bool privateSlashTmp()
{
#if !defined(__linux__)
    return false;
#else
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0)
    {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
    }
    return keepMountsPrivate() && ::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0;
#endif
}

/** Mounts an empty tmpfs of at most `bytes` at path, making the folder first. */
inline bool mountSmallTmpfs(const std::string& path, std::size_t bytes)
{
#if defined(__linux__)
    ::mkdir(path.c_str(), 0700);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    return ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
#else
    (void) path;
    (void) bytes;
    return false;
#endif
}

/** Writes zeros into a new file in the folder until the file system is full. */
inline void fillUp(const std::string& folder)
{
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string block(4096, '\0');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush())
    {
    }
}

/** Runs body in a child process with a mount namespace of its own: its exit status, kNoNamespace
    where there is none, -1 when the child ended by a signal. */
inline int inPrivateMounts(const std::function<int()>& body)
{
    return inChild([&] { return privateMountNamespace() ? body() : kNoNamespace; });
}
} // namespace testsupport
