// Maps the automixer's channel table once per process.
//
// The default directory is /tmp, which every user can write, so the file is opened without
// following symbolic links and used only when this user owns it; anything else means running
// without a table, exactly as when mapping fails.
#include "qm/VoiceTable.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm
{
namespace
{
constexpr std::size_t kTableBytes = sizeof(ChannelTable);

std::string tableDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = (tmp != nullptr && *tmp != 0) ? tmp : "/tmp";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir + "/Quillmoor";
}

/** True when the path is a real directory (not a link to one). */
bool isPlainDirectory(const std::string& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/** Writes a fresh all-zero table next to the target and moves it into place. */
void recreateTable(const juce::File& target)
{
    juce::TemporaryFile temp(target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out(temp.getFile(), 8192);
        if (!out.openedOk())
            return;
        const char zeros[kTableBytes] = {};
        out.write(zeros, kTableBytes);
        out.flush();
        if (out.getStatus().failed())
            return;
    }
    temp.overwriteTargetFileWithTemporary();
}

/** Creates a missing table where it belongs, so that two processes starting at once end up
    sharing one file instead of each swapping in a file of its own. */
void createInPlace(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd); // sized below, like a file another process has only just created
}

/** An open descriptor of the table when it is a regular file of ours of the right size, else -1. */
int openOwnTable(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    {
        ::close(fd);
        return -1;
    }
    // An empty file is one that a process has just created: it grows in place to a zero table.
    if (info.st_size == 0 && ::ftruncate(fd, static_cast<off_t>(kTableBytes)) == 0)
        info.st_size = static_cast<off_t>(kTableBytes);
    if (info.st_size != static_cast<off_t>(kTableBytes))
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

/** Owns the shared mapping for the life of the process. */
struct Holder
{
    struct Mapping
    {
        void* address = nullptr;
        ~Mapping()
        {
            if (address != nullptr)
                ::munmap(address, kTableBytes);
        }
    };

    std::unique_ptr<Mapping> mapping;
    ChannelTable* table = nullptr;
    std::string fileName;

    Holder()
    {
        const std::string dir = tableDirectory();
        fileName = dir + "/voices_v1.bin";
        ::mkdir(dir.c_str(), 0755); // an existing directory is fine
        if (!isPlainDirectory(dir))
            return;

        struct stat info{};
        const bool exists = ::lstat(fileName.c_str(), &info) == 0;
        if (exists && (S_ISLNK(info.st_mode) || info.st_uid != ::geteuid()))
            return;
        if (!exists)
            createInPlace(fileName);
        else if (!S_ISREG(info.st_mode) || (info.st_size != 0 && info.st_size != static_cast<off_t>(kTableBytes)))
            recreateTable(juce::File(juce::String::fromUTF8(fileName.c_str())));

        const int fd = openOwnTable(fileName);
        if (fd < 0)
            return;
        void* address = ::mmap(nullptr, kTableBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (address == MAP_FAILED)
            return;
        mapping = std::make_unique<Mapping>();
        mapping->address = address;
        table = static_cast<ChannelTable*>(address);
    }
};

Holder& holder()
{
    static Holder instance;
    return instance;
}
} // namespace

ChannelTable* voiceTable()
{
    return holder().table;
}

const char* voiceTableFileName()
{
    return holder().fileName.c_str();
}
} // namespace qm
