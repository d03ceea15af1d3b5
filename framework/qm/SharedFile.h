// Files that cooperating processes of one user share through memory, in a Quillmoor folder: the
// checks that keep another user's file out, a mapping that lives as long as its owner, and a
// follower that maps the file again once its name leads elsewhere. The folder checks serve any
// other private folder of the user's as well (the voice library).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace qm
{
/** The folder, inside a temporary or runtime folder, that holds the shared files. */
constexpr const char* kSharedFolder = "Quillmoor";

/** $TMPDIR, or /tmp when it is unset or empty, without trailing slashes. */
std::string temporaryFolder();

/** The Quillmoor folder of temporaryFolder(): where the channel table lives. */
std::string sharedFolder();

/** The user's memory-backed runtime folder: $XDG_RUNTIME_DIR, else /run/user/<uid>, when it is
    a folder of this user that nobody else can write; empty where there is none. */
std::string runtimeFolder();

/** A shared file: its name and its exact size. */
struct SharedFileSpec
{
    const char* name;
    std::size_t bytes;
};

/** Where a shared file lives: its Quillmoor folder, its name there, the environment variable
    that chose the folder and the programs that must agree on it (both for the advice when the
    folder is refused). */
struct SharedFilePlace
{
    std::string folder;
    std::string name;
    std::string chosenBy = "TMPDIR";
    std::string users = "every host and automixer of the desk";
};

/** Where the file the description names lives: inside sharedFolder(). */
SharedFilePlace inSharedFolder(const SharedFileSpec& spec);

enum class SharedFileAccess
{
    inspect, // look only: never create or change anything
    read,
    write,
};

/** What a look at a shared file found. */
struct SharedFileCheck
{
    enum class Result
    {
        ok,
        missing,   // no folder or no file: nothing has been published here
        wrongSize, // a mapping would replace it with a zero-filled file
        refused,   // not safe to use: the mapping would run without the file
    };
    Result result = Result::refused;
    std::string file;   // the path looked at
    std::string reason; // unless ok: which check failed, and the owner (uid, name) and mode
    std::string remedy; // what the user can do about it, when there is something
};

/** The reason, and what to do about it when there is something: "reason; to fix it, remedy". */
std::string explanation(const SharedFileCheck& check);

/** Owns a file descriptor and closes it when it goes. */
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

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

/** A folder of this user's, opened once without following a link, so that what was checked is
    the very folder its files are then reached through. `descriptor` is open, and check.result
    ok, only when the folder passed; check.file is the place's file in it. */
struct PrivateFolder
{
    SharedFileCheck check;
    FileDescriptor descriptor;
};

/** Opens the place's folder and checks it: a folder (not a link) that this user owns and nobody
    else can write. Unless only inspecting, missing folders and parents are made first (mode 0700,
    whatever the umask) and the folder's lock (flock) is held until the descriptor closes, waiting
    a little for another process that holds it. A folder that is not there is `missing`. */
PrivateFolder openPrivateFolder(const SharedFilePlace& place, SharedFileAccess access);

/** Why an opened folder or file is not safe to use (not a folder or not a regular file, another
    user's, writable by group or others, a file with a second hard link), or empty when it is. */
std::string unsafeBecause(const struct stat& info, bool folder);

/** "(owner uid 1000 (ann), mode 0755)": whose it is, for the reason something is refused. */
std::string ownerAndMode(const struct stat& info);

/** Fills the check for a failed change in an opened folder (create, rename, remove...): "cannot
    <what> <check.file>: <error> (the folder's owner and mode)", with a remedy for a full disk or
    a folder that may not be written. */
void describeChangeFailure(SharedFileCheck& check, const std::string& what, int error, int folderFd,
                           const SharedFilePlace& place);

/** Copies the file into `copy` (`bytes` long) after the checks a mapping makes, creating and
    changing nothing; `copy` is valid only when the result is ok. */
SharedFileCheck checkSharedFile(const SharedFilePlace& place, std::size_t bytes, void* copy);

/** The file mapped shared, created zero-filled when missing (and replaced by a zero-filled one of
    the right size when its size is wrong), its blocks reserved so that no first store or read
    can meet a full disk, and every page touched once by the constructing thread; address() is
    null when it could not be mapped safely, and check() says why. Writers update it in place and
    never truncate it. */
class SharedFileMapping
{
public:
    SharedFileMapping(const SharedFilePlace& place, std::size_t bytes, SharedFileAccess access);
    ~SharedFileMapping();
    SharedFileMapping(const SharedFileMapping&) = delete;
    SharedFileMapping& operator=(const SharedFileMapping&) = delete;

    void* address() const { return mappedAddress; }
    const SharedFileCheck& check() const { return checkResult; }

    /** True while the file's name still leads to the mapped file; false once the file was
        deleted (by a temporary-file cleaner, say) or another was put in its place. */
    bool stillNamed() const;

private:
    std::size_t bytes;
    void* mappedAddress = nullptr;
    SharedFileCheck checkResult;
    dev_t device = 0;
    ino_t inode = 0;
};

/** A shared file that follows its name. follow(), called now and then off the audio thread,
    maps the file again when its name no longer leads to the mapped one (or, at most once a
    second, when nothing could be mapped yet), and address() moves to the new mapping. Earlier
    mappings stay mapped for the life of the follower, since an audio thread may still be reading
    one; after kMaxMappings the follower stays where it is. */
class SharedFileFollower
{
public:
    static constexpr std::size_t kMaxMappings = 64;
    static constexpr int kRetryMs = 1000;

    /** Maps the file where `locate` says it lives now; `locate` is asked again before each new
        mapping. */
    SharedFileFollower(std::function<SharedFilePlace()> locate, std::size_t bytes, SharedFileAccess access);
    ~SharedFileFollower();
    SharedFileFollower(const SharedFileFollower&) = delete;
    SharedFileFollower& operator=(const SharedFileFollower&) = delete;

    /** The current mapping, or null; lock-free, for any thread. */
    void* address() const { return current.load(std::memory_order_acquire); }

    /** What the latest attempt found: the current mapping's checks, or why there is none. */
    SharedFileCheck check() const;

    /** Looks whether the name still leads to the mapped file and maps again if not; returns
        address(). Any thread but an audio thread. */
    void* follow();

private:
    void mapNow();

    std::function<SharedFilePlace()> locate;
    std::size_t bytes;
    SharedFileAccess access;
    mutable std::mutex lock;
    std::vector<std::unique_ptr<SharedFileMapping>> mappings; // every one made; the current one last
    std::atomic<void*> current{nullptr};
    SharedFileCheck latestCheck;
    std::chrono::steady_clock::time_point lastAttempt{};
};
} // namespace qm
