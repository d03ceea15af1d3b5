// Files that cooperating processes of one user share through memory: the folder and file checks
// that keep another user's file out, and the mapping itself. The channel table and any client's
// own exchange files go through here.
//
// The default folder is /tmp, which every user can write. So the Quillmoor folder is opened once,
// without following a link, and used only when this user owns it and nobody else can write it;
// the file is reached through that descriptor and used only when it is a regular file of ours
// that nobody else can write, with no second hard link. Anything else means running without the
// file, exactly as when mapping fails.
#include "qm/SharedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm
{
namespace
{
using Access = SharedFileAccess;
using Result = SharedFileCheck::Result;

constexpr mode_t kFolderMode = 0700;      // the user's own processes are the ones that share it
constexpr mode_t kParentMode = 0777;      // as juce::File::createDirectory makes parents (umask applies)
constexpr mode_t kFileMode = 0644;
constexpr mode_t kOthersMayWrite = S_IWGRP | S_IWOTH;
constexpr int kFileFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC; // a FIFO must not block the open
constexpr int kSettleAttempts = 4; // create, grow or replace, then look again; races settle fast

/** Closes a descriptor when it goes out of scope. */
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd; }
    int release()
    {
        const int released = fd;
        fd = -1;
        return released;
    }

private:
    int fd;
};

std::string childPath(const std::string& folder, const char* name)
{
    return folder + (folder == "/" ? "" : "/") + name;
}

/** Makes a folder and any missing parents, as juce::File::createDirectory does. */
void makeFolders(const std::string& path)
{
    struct stat info{};
    if (path.empty() || ::stat(path.c_str(), &info) == 0)
        return;
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        makeFolders(path.substr(0, slash));
    ::mkdir(path.c_str(), kParentMode);
}

/** "(owner uid 1000 (ann), mode 0755)": whose it is, for the reason a file is refused. */
std::string ownerAndMode(const struct stat& info)
{
    std::string text = "(owner uid " + std::to_string(info.st_uid);
    struct passwd entry{};
    struct passwd* found = nullptr;
    char names[1024];
    if (::getpwuid_r(info.st_uid, &entry, names, sizeof(names), &found) == 0 && found != nullptr)
        text += std::string(" (") + found->pw_name + ")";
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return text + ", mode " + mode + ")";
}

/** Why an opened folder or file is not safe to share through, or empty when it is. */
std::string unsafeBecause(const struct stat& info, bool folder)
{
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return folder ? "is not a folder" : "is not a regular file";
    if (info.st_uid != ::geteuid())
        return "belongs to another user";
    if ((info.st_mode & kOthersMayWrite) != 0)
        return "can be written by group or others";
    if (!folder && info.st_nlink != 1)
        return "has " + std::to_string(info.st_nlink) + " hard links";
    return {};
}

/** Fills the check for a name that could not be opened. */
void describeOpenFailure(SharedFileCheck& check, int error, int folderFd, const char* name, const std::string& what)
{
    check.result = error == ENOENT ? Result::missing : Result::refused;
    struct stat info{};
    if (error == ENOENT || ::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        check.reason = "cannot open " + what + ": " + std::strerror(error);
    else if (S_ISLNK(info.st_mode))
        check.reason = what + " is a symbolic link " + ownerAndMode(info);
    else if (error == ENOTDIR)
        check.reason = what + " is not a folder " + ownerAndMode(info);
    else
        check.reason = "cannot open " + what + ": " + std::strerror(error) + " " + ownerAndMode(info);
}

/** Opens and checks the file in the folder again, for a change in place; -1 if unsafe. */
int openForChange(int folderFd, const SharedFileSpec& spec)
{
    Descriptor file(::openat(folderFd, spec.name, O_RDWR | kFileFlags));
    struct stat info{};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !unsafeBecause(info, false).empty())
        return -1;
    return file.release();
}

/** Creates a missing file where it belongs, so that processes starting at once all end up with
    the one file rather than each swapping in a file of its own. */
void createInPlace(int folderFd, const SharedFileSpec& spec)
{
    const Descriptor file(::openat(folderFd, spec.name, O_RDWR | O_CREAT | O_EXCL | kFileFlags, kFileMode));
    if (file.get() >= 0)
        (void) ::ftruncate(file.get(), static_cast<off_t>(spec.bytes));
}

/** An empty file is one that another process has only just created: it grows in place. */
void growInPlace(int folderFd, const SharedFileSpec& spec)
{
    const Descriptor file(openForChange(folderFd, spec));
    struct stat info{};
    if (file.get() >= 0 && ::fstat(file.get(), &info) == 0 && info.st_size == 0)
        (void) ::ftruncate(file.get(), static_cast<off_t>(spec.bytes));
}

/** Swaps a zero-filled file in for a file of the wrong size: written to a fresh file in the same
    folder, then renamed over it, so no path is followed. */
void replaceWithZeros(int folderFd, const SharedFileSpec& spec)
{
    for (int attempt = 0; attempt < kSettleAttempts; ++attempt)
    {
        const std::string temp =
            std::string(".") + spec.name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
        const Descriptor file(::openat(folderFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | kFileFlags, kFileMode));
        if (file.get() < 0)
        {
            if (errno == EEXIST)
                continue; // left by a process that died with this id
            return;
        }
        if (::ftruncate(file.get(), static_cast<off_t>(spec.bytes)) != 0
            || ::renameat(folderFd, temp.c_str(), folderFd, spec.name) != 0)
            ::unlinkat(folderFd, temp.c_str(), 0);
        return;
    }
}

/** The checked file, open for reading (or writing); `fd` is -1 unless the result is ok. */
struct OpenFile
{
    SharedFileCheck check;
    int fd = -1;
};

OpenFile openSharedFile(const SharedFileSpec& spec, Access access)
{
    OpenFile opened;
    auto& check = opened.check;
    const std::string parent = temporaryFolder();
    const std::string folder = childPath(parent, kSharedFolder);
    check.file = childPath(folder, spec.name);

    if (access != Access::inspect)
    {
        makeFolders(parent);
        ::mkdir(folder.c_str(), kFolderMode); // an existing folder is fine: it is checked below
    }
    // Opened once: the checks hold for the very folder the file is then reached through.
    const Descriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folderFd.get() < 0)
    {
        describeOpenFailure(check, errno, AT_FDCWD, folder.c_str(), "the folder " + folder);
        return opened;
    }
    struct stat info{};
    if (::fstat(folderFd.get(), &info) != 0)
    {
        check.reason = "cannot examine the folder " + folder + ": " + std::strerror(errno);
        return opened;
    }
    if (const auto why = unsafeBecause(info, true); !why.empty())
    {
        check.reason = "the folder " + folder + " " + why + " " + ownerAndMode(info);
        return opened;
    }

    const int mode = access == Access::write ? O_RDWR : O_RDONLY;
    for (int attempt = 0; attempt < kSettleAttempts; ++attempt)
    {
        Descriptor file(::openat(folderFd.get(), spec.name, mode | kFileFlags));
        if (file.get() < 0)
        {
            const int error = errno;
            if (error == ENOENT && access != Access::inspect)
            {
                createInPlace(folderFd.get(), spec);
                continue;
            }
            describeOpenFailure(check, error, folderFd.get(), spec.name, "the file " + check.file);
            return opened;
        }
        if (::fstat(file.get(), &info) != 0)
        {
            check.reason = "cannot examine the file " + check.file + ": " + std::strerror(errno);
            return opened;
        }
        if (const auto why = unsafeBecause(info, false); !why.empty())
        {
            check.reason = "the file " + check.file + " " + why + " " + ownerAndMode(info);
            return opened;
        }
        if (info.st_size == static_cast<off_t>(spec.bytes))
        {
            check.result = Result::ok;
            check.reason.clear();
            opened.fd = file.release();
            return opened;
        }
        if (access == Access::inspect)
        {
            check.result = Result::wrongSize;
            check.reason = "the file " + check.file + " is " + std::to_string(info.st_size) + " bytes, not "
                           + std::to_string(spec.bytes);
            return opened;
        }
        if (info.st_size == 0)
            growInPlace(folderFd.get(), spec);
        else
            replaceWithZeros(folderFd.get(), spec);
    }
    check.reason = "the file " + check.file + " kept changing while it was opened";
    return opened;
}

} // namespace

std::string temporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = (tmp != nullptr && *tmp != 0) ? tmp : "/tmp";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

SharedFileCheck checkSharedFile(const SharedFileSpec& spec, void* copy)
{
    OpenFile opened = openSharedFile(spec, Access::inspect);
    const Descriptor file(opened.fd);
    if (file.get() >= 0 && ::pread(file.get(), copy, spec.bytes, 0) != static_cast<ssize_t>(spec.bytes))
    {
        opened.check.result = Result::refused;
        opened.check.reason = "cannot read the file " + opened.check.file;
    }
    return opened.check;
}

SharedFileMapping::SharedFileMapping(const SharedFileSpec& spec, SharedFileAccess access) : bytes(spec.bytes)
{
    OpenFile opened = openSharedFile(spec, access == Access::inspect ? Access::read : access);
    checkResult = opened.check;
    if (opened.fd < 0)
        return;
    const int protection = access == Access::write ? PROT_READ | PROT_WRITE : PROT_READ;
    void* mapped = ::mmap(nullptr, bytes, protection, MAP_SHARED, opened.fd, 0);
    ::close(opened.fd); // the mapping keeps the file
    if (mapped != MAP_FAILED)
        mappedAddress = mapped;
    else
    {
        checkResult.result = Result::refused;
        checkResult.reason = "cannot map the file " + checkResult.file + ": " + std::strerror(errno);
    }
}

SharedFileMapping::~SharedFileMapping()
{
    if (mappedAddress != nullptr)
        ::munmap(mappedAddress, bytes);
}
} // namespace qm
