// Files that cooperating processes of one user share through memory: the folder and file checks
// that keep another user's file out, the mapping itself, and the follower that maps a file again
// when its name leads elsewhere. The channel table and any client's own exchange files go
// through here.
//
// The default folder is /tmp, which every user can write. So the Quillmoor folder is opened once,
// without following a link, and used only when this user owns it and nobody else can write it;
// the file is reached through that descriptor and used only when it is a regular file of ours
// that nobody else can write, with no second hard link. Anything else means running without the
// file, exactly as when mapping fails.
//
// Processes that start together take the folder's lock (flock on its descriptor) from their
// first look at the file until they have mapped it, so that only one of them creates, grows or
// replaces it and all of them end up on the one file.
#include "qm/SharedFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qm
{
namespace
{
using Access = SharedFileAccess;
using Result = SharedFileCheck::Result;

constexpr mode_t kFolderMode = 0700; // the user's own processes are the ones that share it
constexpr mode_t kParentMode = 0700; // set as such, whatever the umask
constexpr mode_t kFileMode = 0644;
constexpr mode_t kOthersMayWrite = S_IWGRP | S_IWOTH;
constexpr int kFileFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC; // a FIFO must not block the open
constexpr int kSettleAttempts = 4; // create, grow or replace, then look again
constexpr int kLockWaitMs = 2000;  // another process holds the folder's lock only while it maps
constexpr std::size_t kMaxPathBytes = PATH_MAX;
constexpr off_t kBlockBytes = 512; // the unit of st_blocks

std::string childPath(const std::string& folder, const std::string& name)
{
    return folder + (folder == "/" ? "" : "/") + name;
}

std::string parentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

/** Makes a folder and any missing parents, one component after the other (a path of any depth
    takes no stack), each made with an explicit mode that no umask narrows. */
void makeFolders(const std::string& path)
{
    struct stat info{};
    if (path.empty() || path.size() > kMaxPathBytes || ::stat(path.c_str(), &info) == 0)
        return;
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1))
    {
        const std::string part = end == std::string::npos ? path : path.substr(0, end);
        if (::mkdir(part.c_str(), kParentMode) == 0)
            ::chmod(part.c_str(), kParentMode);
        if (end == std::string::npos)
            return;
    }
}

std::string ownerName(uid_t uid)
{
    struct passwd entry{};
    struct passwd* found = nullptr;
    char names[1024];
    if (::getpwuid_r(uid, &entry, names, sizeof(names), &found) == 0 && found != nullptr)
        return found->pw_name;
    return {};
}

/** What the user can do about a folder or file that failed unsafeBecause(). */
std::string remedyFor(const struct stat& info, bool folder, const std::string& path, const SharedFilePlace& place)
{
    const std::string elsewhere = "or give " + place.users + " one " + place.chosenBy + " of your own";
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return "remove or rename " + path + ", " + elsewhere;
    if (info.st_uid != ::geteuid())
    {
        const auto owner = ownerName(info.st_uid);
        return "ask " + (owner.empty() ? "its owner" : owner) + " (or root) to remove " + path + ", " + elsewhere;
    }
    if ((info.st_mode & kOthersMayWrite) != 0)
        return "run: chmod go-w '" + path + "'";
    return "delete " + path + " (it is made again) or its other names";
}

/** Fills the check for a name that could not be opened. */
void describeOpenFailure(SharedFileCheck& check, int error, int folderFd, const char* name, const std::string& what,
                         const SharedFilePlace& place)
{
    check.result = error == ENOENT ? Result::missing : Result::refused;
    struct stat info{};
    if (error == ENOENT || ::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        check.reason = "cannot open " + what + ": " + std::strerror(error);
    else if (S_ISLNK(info.st_mode))
    {
        check.reason = what + " is a symbolic link " + ownerAndMode(info);
        check.remedy = "remove the link, or give " + place.users + " one " + place.chosenBy + " of your own";
    }
    else if (error == ENOTDIR)
    {
        check.reason = what + " is not a folder " + ownerAndMode(info);
        check.remedy = "remove or rename it";
    }
    else
        check.reason = "cannot open " + what + ": " + std::strerror(error) + " " + ownerAndMode(info);
}

/** Opens and checks the file in the folder again, for a change in place; -1 with errno set if
    it cannot be opened or is not safe. */
int openForChange(int folderFd, const char* name)
{
    FileDescriptor file(::openat(folderFd, name, O_RDWR | kFileFlags));
    if (file.get() < 0)
        return -1;
    struct stat info{};
    if (::fstat(file.get(), &info) != 0 || !unsafeBecause(info, false).empty())
    {
        errno = EPERM;
        return -1;
    }
    return file.release();
}

/** Gives the file its blocks now: a sparse file on a full file system would fault (SIGBUS) at the
    first touch of a page, on whichever thread touched it. 0 or the error. */
int reserve(int fd, std::size_t bytes)
{
    return ::posix_fallocate(fd, 0, static_cast<off_t>(bytes));
}

/** Creates a missing file where it belongs, with its blocks; 0 or the error (EEXIST when another
    process was first, which is fine). A file that cannot have its blocks is removed again. */
int createInPlace(int folderFd, const char* name, std::size_t bytes)
{
    const FileDescriptor file(::openat(folderFd, name, O_RDWR | O_CREAT | O_EXCL | kFileFlags, kFileMode));
    if (file.get() < 0)
        return errno;
    ::fchmod(file.get(), kFileMode); // the umask must not take the owner's write
    if (const int error = reserve(file.get(), bytes); error != 0)
    {
        ::unlinkat(folderFd, name, 0);
        return error;
    }
    return 0;
}

/** Swaps a zero-filled file in for a file of the wrong size: written to a fresh file in the same
    folder, then renamed over it, so no path is followed. 0 or the error. */
int replaceWithZeros(int folderFd, const char* name, std::size_t bytes)
{
    for (int attempt = 0; attempt < kSettleAttempts; ++attempt)
    {
        const std::string temp =
            std::string(".") + name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
        const FileDescriptor file(::openat(folderFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | kFileFlags, kFileMode));
        if (file.get() < 0)
        {
            if (errno == EEXIST)
                continue; // left by a process that died with this id
            return errno;
        }
        ::fchmod(file.get(), kFileMode);
        int error = reserve(file.get(), bytes);
        if (error == 0 && ::renameat(folderFd, temp.c_str(), folderFd, name) != 0)
            error = errno;
        if (error != 0)
            ::unlinkat(folderFd, temp.c_str(), 0);
        return error;
    }
    return EEXIST;
}

/** Takes the folder's lock, waiting a little for another process that maps a file right now. */
bool lockFolder(int folderFd)
{
    for (int waited = 0; waited < kLockWaitMs; ++waited)
    {
        if (::flock(folderFd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return errno == ENOLCK || errno == EINVAL; // a file system without locks: go on without
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

/** The checked file, open for reading (or writing) with the folder it was reached through;
    `file` is open only when the result is ok. */
struct OpenFile
{
    SharedFileCheck check;
    FileDescriptor folder;
    FileDescriptor file;
};

/** Makes sure every block of a file of the right size exists, for a mapping that reads or
    writes it; 0 or the error. A read-only mapping reserves through a descriptor of its own, and
    only when the file lacks blocks. */
int reserveExisting(const OpenFile& opened, const struct stat& info, const char* name, std::size_t bytes, Access access)
{
    if (access == Access::write)
        return reserve(opened.file.get(), bytes);
    if (info.st_blocks * kBlockBytes >= static_cast<off_t>(bytes))
        return 0;
    const FileDescriptor writable(openForChange(opened.folder.get(), name));
    return writable.get() < 0 ? errno : reserve(writable.get(), bytes);
}

/** The checks, and for a mapping the changes that bring the file to its size with its blocks;
    the folder stays locked until `opened` goes. */
OpenFile openSharedFile(const SharedFilePlace& place, std::size_t bytes, Access access)
{
    OpenFile opened;
    PrivateFolder folder = openPrivateFolder(place, access);
    opened.check = std::move(folder.check);
    opened.folder = std::move(folder.descriptor);
    auto& check = opened.check;
    if (check.result != Result::ok)
        return opened;
    check.result = Result::refused; // until the file passes its own checks
    const int folderFd = opened.folder.get();
    const char* name = place.name.c_str();
    const int mode = access == Access::write ? O_RDWR : O_RDONLY;
    for (int attempt = 0; attempt < kSettleAttempts; ++attempt)
    {
        FileDescriptor file(::openat(folderFd, name, mode | kFileFlags));
        if (file.get() < 0)
        {
            const int error = errno;
            if (error != ENOENT || access == Access::inspect)
            {
                describeOpenFailure(check, error, folderFd, name, "the file " + check.file, place);
                return opened;
            }
            if (const int failed = createInPlace(folderFd, name, bytes); failed != 0 && failed != EEXIST)
            {
                describeChangeFailure(check, "create the file", failed, folderFd, place);
                return opened;
            }
            continue;
        }
        struct stat info{};
        if (::fstat(file.get(), &info) != 0)
        {
            check.reason = "cannot examine the file " + check.file + ": " + std::strerror(errno);
            return opened;
        }
        if (const auto why = unsafeBecause(info, false); !why.empty())
        {
            check.reason = "the file " + check.file + " " + why + " " + ownerAndMode(info);
            check.remedy = remedyFor(info, false, check.file, place);
            return opened;
        }
        if (info.st_size == static_cast<off_t>(bytes))
        {
            opened.file = std::move(file);
            if (access != Access::inspect)
                if (const int failed = reserveExisting(opened, info, name, bytes, access); failed != 0)
                {
                    opened.file = FileDescriptor();
                    describeChangeFailure(check, "reserve the blocks of", failed, folderFd, place);
                    return opened;
                }
            check.result = Result::ok;
            check.reason.clear();
            check.remedy.clear();
            return opened;
        }
        if (access == Access::inspect)
        {
            check.result = Result::wrongSize;
            check.reason = "the file " + check.file + " is " + std::to_string(info.st_size) + " bytes, not "
                           + std::to_string(bytes);
            return opened;
        }
        // An empty file is one that another process (of an older kind, without the lock) has only
        // just created: it grows in place. Any other size is replaced.
        const FileDescriptor writable(info.st_size == 0 ? openForChange(folderFd, name) : -1);
        const int failed = info.st_size == 0 ? (writable.get() < 0 ? errno : reserve(writable.get(), bytes))
                                             : replaceWithZeros(folderFd, name, bytes);
        if (failed != 0)
        {
            describeChangeFailure(check, info.st_size == 0 ? "grow the file" : "replace the file", failed, folderFd, place);
            return opened;
        }
    }
    check.reason = "the file " + check.file + " kept changing while it was opened";
    check.remedy = "a process outside this system keeps replacing it: end that process";
    return opened;
}

/** Reads (or, for a writable mapping, writes without changing) one word of every page, so that
    the pages are in place before an audio thread first reads or stores. */
void touchPages(void* address, std::size_t bytes, bool writable)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (std::size_t offset = 0; offset < bytes; offset += page)
    {
        auto* word = reinterpret_cast<std::uint32_t*>(static_cast<char*>(address) + offset);
        if (writable)
            __atomic_fetch_add(word, 0u, __ATOMIC_RELAXED); // another process's store is never lost
        else
            (void) __atomic_load_n(word, __ATOMIC_RELAXED);
    }
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
} // namespace

std::string ownerAndMode(const struct stat& info)
{
    std::string text = "(owner uid " + std::to_string(info.st_uid);
    if (const auto name = ownerName(info.st_uid); !name.empty())
        text += " (" + name + ")";
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return text + ", mode " + mode + ")";
}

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

void describeChangeFailure(SharedFileCheck& check, const std::string& what, int error, int folderFd,
                           const SharedFilePlace& place)
{
    check.result = Result::refused;
    check.reason = "cannot " + what + " " + check.file + ": " + std::strerror(error);
    struct stat info{};
    if (::fstat(folderFd, &info) == 0)
        check.reason += " (the folder " + ownerAndMode(info).substr(1);
    if (error == ENOSPC || error == EDQUOT)
        check.remedy = "free space on the file system that holds " + place.folder + ", or give " + place.users + " one "
                       + place.chosenBy + " on another";
    else if (error == EACCES || error == EPERM)
        check.remedy = "run: chmod 700 '" + place.folder + "'";
}

PrivateFolder openPrivateFolder(const SharedFilePlace& place, SharedFileAccess access)
{
    PrivateFolder opened;
    auto& check = opened.check;
    const std::string& folder = place.folder;
    check.file = childPath(folder, place.name);
    if (check.file.size() > kMaxPathBytes)
    {
        check.reason = "the path of " + place.name + " would be " + std::to_string(check.file.size())
                       + " bytes long, more than the " + std::to_string(kMaxPathBytes) + " a path may have";
        check.remedy = "give " + place.users + " a shorter " + place.chosenBy;
        return opened;
    }
    bool made = false;
    if (access != Access::inspect)
    {
        makeFolders(parentOf(folder));
        made = ::mkdir(folder.c_str(), kFolderMode) == 0; // an existing folder is fine: it is checked below
    }
    // Opened once: the checks hold for the very folder the file is then reached through.
    opened.descriptor = FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (opened.descriptor.get() < 0)
    {
        describeOpenFailure(check, errno, AT_FDCWD, folder.c_str(), "the folder " + folder, place);
        return opened;
    }
    if (made)
        ::fchmod(opened.descriptor.get(), kFolderMode); // exactly 0700, whatever the umask
    struct stat info{};
    if (::fstat(opened.descriptor.get(), &info) != 0)
    {
        check.reason = "cannot examine the folder " + folder + ": " + std::strerror(errno);
        return opened;
    }
    if (const auto why = unsafeBecause(info, true); !why.empty())
    {
        check.reason = "the folder " + folder + " " + why + " " + ownerAndMode(info);
        check.remedy = remedyFor(info, true, folder, place);
        return opened;
    }
    if (access != Access::inspect && !lockFolder(opened.descriptor.get()))
    {
        check.reason = "another process held the lock of the folder " + folder + " for "
                       + std::to_string(kLockWaitMs / 1000) + " s";
        check.remedy = "end the process that holds it (fuser -v '" + folder + "')";
        return opened;
    }
    check.result = Result::ok;
    return opened;
}

FileDescriptor::~FileDescriptor()
{
    if (fd >= 0)
        ::close(fd);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other)
    {
        if (fd >= 0)
            ::close(fd);
        fd = other.release();
    }
    return *this;
}

std::string temporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = (tmp != nullptr && *tmp != 0) ? tmp : "/tmp";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string sharedFolder()
{
    return childPath(temporaryFolder(), kSharedFolder);
}

std::string runtimeFolder()
{
    const auto usable = [](std::string dir) -> std::string {
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        struct stat info{};
        const bool ours = !dir.empty() && dir.front() == '/' && dir.size() < kMaxPathBytes
                          && ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
                          && (info.st_mode & kOthersMayWrite) == 0;
        return ours ? dir : std::string();
    };
    if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set != nullptr && *set != 0)
        if (auto dir = usable(set); !dir.empty())
            return dir;
    return usable("/run/user/" + std::to_string(::geteuid()));
}

SharedFilePlace inSharedFolder(const SharedFileSpec& spec)
{
    return {sharedFolder(), spec.name};
}

std::string explanation(const SharedFileCheck& check)
{
    return check.remedy.empty() ? check.reason : check.reason + "; to fix it, " + check.remedy;
}

SharedFileCheck checkSharedFile(const SharedFilePlace& place, std::size_t bytes, void* copy)
{
    OpenFile opened = openSharedFile(place, bytes, Access::inspect);
    if (opened.file.get() >= 0 && ::pread(opened.file.get(), copy, bytes, 0) != static_cast<ssize_t>(bytes))
    {
        opened.check.result = Result::refused;
        opened.check.reason = "cannot read the file " + opened.check.file;
    }
    return opened.check;
}

SharedFileMapping::SharedFileMapping(const SharedFilePlace& place, std::size_t size, SharedFileAccess access)
    : bytes(size)
{
    const bool writable = access == Access::write;
    for (int attempt = 0; attempt < kSettleAttempts; ++attempt)
    {
        OpenFile opened = openSharedFile(place, bytes, writable ? Access::write : Access::read);
        checkResult = opened.check;
        if (opened.file.get() < 0)
            return;
        void* mapped = ::mmap(nullptr, bytes, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                              opened.file.get(), 0);
        if (mapped == MAP_FAILED)
        {
            checkResult.result = Result::refused;
            checkResult.reason = "cannot map the file " + checkResult.file + ": " + std::strerror(errno);
            return;
        }
        // Still under the lock: the name must lead to the very file mapped. A process that does not
        // take the lock may have swapped another one in meanwhile.
        struct stat mappedInfo{}, namedInfo{};
        if (::fstat(opened.file.get(), &mappedInfo) == 0
            && ::fstatat(opened.folder.get(), place.name.c_str(), &namedInfo, AT_SYMLINK_NOFOLLOW) == 0
            && sameFile(mappedInfo, namedInfo))
        {
            mappedAddress = mapped;
            device = mappedInfo.st_dev;
            inode = mappedInfo.st_ino;
            break;
        }
        ::munmap(mapped, bytes);
    }
    if (mappedAddress == nullptr)
    {
        checkResult.result = Result::refused;
        checkResult.reason = "the file " + checkResult.file + " kept changing while it was mapped";
        checkResult.remedy = "a process outside this system keeps replacing it: end that process";
        return;
    }
    touchPages(mappedAddress, bytes, writable);
}

SharedFileMapping::~SharedFileMapping()
{
    if (mappedAddress != nullptr)
        ::munmap(mappedAddress, bytes);
}

bool SharedFileMapping::stillNamed() const
{
    struct stat info{};
    return mappedAddress != nullptr && ::lstat(checkResult.file.c_str(), &info) == 0 && info.st_dev == device
           && info.st_ino == inode;
}

SharedFileFollower::SharedFileFollower(std::function<SharedFilePlace()> where, std::size_t size,
                                       SharedFileAccess mode)
    : locate(std::move(where)), bytes(size), access(mode)
{
    const std::lock_guard<std::mutex> guard(lock);
    mapNow();
}

SharedFileFollower::~SharedFileFollower() = default;

SharedFileCheck SharedFileFollower::check() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return latestCheck;
}

void* SharedFileFollower::follow()
{
    const std::lock_guard<std::mutex> guard(lock);
    if (!mappings.empty() && mappings.back()->stillNamed())
        return address();
    if (mappings.size() >= kMaxMappings)
        return address(); // something keeps replacing the file: stay on the last one
    // A missing file is mapped again at once; a failed attempt is repeated at most once a second.
    const bool retry = latestCheck.result != SharedFileCheck::Result::ok;
    if (retry && std::chrono::steady_clock::now() - lastAttempt < std::chrono::milliseconds(kRetryMs))
        return address();
    mapNow();
    return address();
}

void SharedFileFollower::mapNow()
{
    lastAttempt = std::chrono::steady_clock::now();
    auto fresh = std::make_unique<SharedFileMapping>(locate(), bytes, access);
    latestCheck = fresh->check();
    if (fresh->address() == nullptr)
        return; // the last good mapping, if any, stays current
    current.store(fresh->address(), std::memory_order_release);
    mappings.push_back(std::move(fresh));
}
} // namespace qm
