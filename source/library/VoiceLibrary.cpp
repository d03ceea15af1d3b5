// The voice library's files: where they live, how they are named, their one-element format, the
// checks a file passes before it is read, and the write-then-rename that never leaves a torn file.
//
// A file's name comes from a hash of the voice's name, never from the name itself, so no name can
// lead a write out of the folder. Two names may share a hash, so every file holds its name and is
// read by it; a name whose hash is taken by another name's file uses the next free suffix. Writers
// (keep, forget) hold the folder's lock while they choose a file and change it; readers take no
// lock, since a file only ever appears whole, by rename.
#include "library/VoiceLibrary.h"

#include "StateFormat.h"
#include "qm/NameBytes.h"
#include "qm/StateReader.h"
#include "qm/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <functional>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace velmar
{
namespace
{
constexpr std::string_view kRootTag = "QMVelmarVoice";
constexpr std::string_view kVersionAttribute = "version", kRateAttribute = "rate", kKeptAttribute = "kept",
                           kUpdatedAttribute = "updated";
constexpr int kFormatVersion = 1;
constexpr std::string_view kTemporaryPrefix = ".voice-", kTemporarySuffix = ".tmp";
constexpr mode_t kFileMode = 0600;
constexpr double kMinSampleRate = 1000.0;
constexpr double kMaxSampleRate = 1.0e6;
constexpr std::time_t kStaleTemporarySeconds = 60; // a writer renames its temporary file within this
constexpr int kTemporaryAttempts = 8;
constexpr int kOpenAttempts = 4; // a name that leads to another file each time is given up
constexpr std::size_t kMaxVoiceFiles = 4 * VoiceLibrary::kMaxVoices; // files named as ours that are read
constexpr std::size_t kMaxProblems = 64;
constexpr const char* kUsers = "Velmar and its renderer";
constexpr const char* kNoFolder = "there is no folder for it: neither XDG_DATA_HOME nor HOME is an absolute path";

juce::Identifier identifier(std::string_view name)
{
    return juce::Identifier(juce::String(name.data(), name.size()));
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string display(const std::string& bytes)
{
    return qm::displayText(bytes).toStdString();
}

std::string nameOf(const SavedVoice& voice)
{
    return std::string(voice.name, ::strnlen(voice.name, kNameBytes - 1));
}

std::uint64_t nameHash(std::string_view name)
{
    std::uint64_t hash = 14695981039346656037ull; // 64-bit FNV-1a
    for (const char c : name)
    {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

/** Where a file sits among the files of one hash: its hash and its suffix (1 has none). */
struct FileSlot
{
    std::uint64_t hash = 0;
    int suffix = 1;

    bool operator<(const FileSlot& other) const
    {
        return hash != other.hash ? hash < other.hash : suffix < other.suffix;
    }
};

/** "voice-0123456789abcdef.xml", and "voice-0123456789abcdef-2.xml" onwards. */
std::string fileNameOf(FileSlot slot)
{
    char text[48];
    if (slot.suffix == 1)
        std::snprintf(text, sizeof(text), "voice-%016" PRIx64 ".xml", slot.hash);
    else
        std::snprintf(text, sizeof(text), "voice-%016" PRIx64 "-%d.xml", slot.hash, slot.suffix);
    return text;
}

/** The slot a file name stands for, when it is one that fileNameOf() writes. */
std::optional<FileSlot> slotOf(std::string_view fileName)
{
    constexpr std::string_view prefix = "voice-";
    constexpr std::size_t hexDigits = 16;
    if (!fileName.starts_with(prefix) || fileName.size() < prefix.size() + hexDigits)
        return std::nullopt;
    const std::string hex(fileName.substr(prefix.size(), hexDigits));
    const std::uint64_t hash = std::strtoull(hex.c_str(), nullptr, 16);
    // Only the very spelling fileNameOf() gives: no other case, sign, spaces or suffix.
    for (int suffix = 1; suffix <= VoiceLibrary::kMaxFilesPerHash; ++suffix)
        if (fileName == fileNameOf({hash, suffix}))
            return FileSlot{hash, suffix};
    return std::nullopt;
}

bool isTemporaryName(std::string_view fileName)
{
    return fileName.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() && fileName.starts_with(kTemporaryPrefix)
           && fileName.ends_with(kTemporarySuffix);
}

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

/** "2026-12-17T04:00:00Z" in shape: digits where the digits go. */
bool isTimestamp(std::string_view text)
{
    constexpr std::string_view shape = "0000-00-00T00:00:00Z";
    return text.size() == shape.size() && std::equal(text.begin(), text.end(), shape.begin(), [](char c, char s) {
               return s == '0' ? (c >= '0' && c <= '9') : c == s;
           });
}

/** Why a voice of that name is never kept, or empty. */
std::string whyNeverKept(const std::string& name)
{
    if (name.size() >= static_cast<std::size_t>(kNameBytes))
        return "its name is longer than the " + std::to_string(kNameBytes - 1) + " bytes a channel can carry";
    char cleaned[kNameBytes] = {};
    std::memcpy(cleaned, name.data(), name.size());
    qm::cleanName(cleaned, sizeof(cleaned));
    // Cleaning also drops U+FFFE and U+FFFF, which no XML file can hold, not even as references.
    if (name != cleaned)
        return "its name holds control characters, U+FFFE or U+FFFF, or bytes that are not UTF-8";
    if (!VoiceLibrary::isPersonalName(juce::String::fromUTF8(name.data(), static_cast<int>(name.size()))))
        return "'" + name + "' names no person";
    return {};
}

/** Why a voice's data is no use to keep or to recall, or empty. */
std::string whyUnsound(const KeptVoice& kept)
{
    const auto& voice = kept.voice;
    const bool finite = std::isfinite(voice.logPitch) && std::all_of(std::begin(voice.spectrum), std::end(voice.spectrum), [](float power) {
                            return std::isfinite(power) && power >= 0.0f;
                        });
    if (!finite)
        return "its profile holds a number that is not a finite power";
    if (voice.n < 1)
        return "it has learned nothing yet";
    if (!(kept.sampleRate >= kMinSampleRate && kept.sampleRate <= kMaxSampleRate))
        return "its sample rate " + juce::String(kept.sampleRate).toStdString() + " is none a host runs";
    return {};
}

/** Why a folder entry is not a voice file that may be read, or empty: links, folders, FIFOs and
    devices, what is not ours or can be written by others, and what is too large. */
std::string unreadableBecause(const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return "is a symbolic link";
    if (S_ISDIR(info.st_mode))
        return "is a folder";
    if (const auto why = qm::unsafeBecause(info, false); !why.empty())
        return why + " " + qm::ownerAndMode(info);
    if (info.st_size > static_cast<off_t>(VoiceLibrary::kMaxFileBytes))
        return "is " + std::to_string(info.st_size) + " bytes, more than the "
               + std::to_string(VoiceLibrary::kMaxFileBytes) + " a voice file may have";
    return {};
}

/** The voice file opened for reading, or nothing with why (nothing and no why when it went
    meanwhile). The entry is examined before it is opened, so a FIFO or a device is never opened;
    then it is opened without following a link or blocking and checked again through the
    descriptor. A writer may rename a new file over the name in between: the name is then
    followed to the new one. */
qm::FileDescriptor openVoiceFile(int folderFd, const std::string& fileName, std::string& problem)
{
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt)
    {
        struct stat named{};
        if (::fstatat(folderFd, fileName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        {
            problem = errno == ENOENT ? std::string() : std::string("cannot be examined: ") + std::strerror(errno);
            return qm::FileDescriptor();
        }
        if (named.st_nlink == 0)
            continue; // renamed over while it was examined
        if (problem = unreadableBecause(named); !problem.empty())
            return qm::FileDescriptor();
        qm::FileDescriptor file(::openat(folderFd, fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened{};
        if (file.get() < 0 || ::fstat(file.get(), &opened) != 0)
        {
            if (errno == ENOENT || errno == ELOOP)
                continue; // forgotten, or replaced by something else: looked at again
            problem = std::string("cannot be opened: ") + std::strerror(errno);
            return qm::FileDescriptor();
        }
        if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino || opened.st_nlink == 0)
            continue; // renamed over, or forgotten, since it was examined
        if (problem = unreadableBecause(opened); !problem.empty())
            return qm::FileDescriptor();
        return file;
    }
    problem = "kept changing while it was opened";
    return qm::FileDescriptor();
}

/** The bytes of a voice file, read to at most kMaxFileBytes; nothing with why, as openVoiceFile. */
std::optional<std::string> readVoiceBytes(int folderFd, const std::string& fileName, std::string& problem)
{
    const qm::FileDescriptor file = openVoiceFile(folderFd, fileName, problem);
    if (file.get() < 0)
        return std::nullopt;
    std::string bytes(VoiceLibrary::kMaxFileBytes + 1, '\0');
    std::size_t length = 0;
    while (length < bytes.size())
    {
        const ssize_t got = ::pread(file.get(), bytes.data() + length, bytes.size() - length, static_cast<off_t>(length));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            problem = std::string("cannot be read: ") + std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    if (length > VoiceLibrary::kMaxFileBytes)
    {
        problem = "grew past the " + std::to_string(VoiceLibrary::kMaxFileBytes) + " bytes a voice file may have";
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

/** Calls visit(name) for every entry of the folder but "." and "..". */
void forEachEntry(int folderFd, const std::function<void(std::string&&)>& visit)
{
    // A descriptor of its own: the listing moves its offset, and closedir closes it.
    const int listed = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listed < 0 ? nullptr : ::fdopendir(listed);
    if (folder == nullptr)
    {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(folder))
    {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            visit(std::move(name));
    }
    ::closedir(folder);
}

/** A writer that died between creating its temporary file and renaming it left the file behind. */
void removeStaleTemporaries(int folderFd)
{
    const std::time_t now = std::time(nullptr);
    forEachEntry(folderFd, [&](std::string&& name) {
        struct stat info{};
        if (isTemporaryName(name) && ::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && !S_ISDIR(info.st_mode) && now - info.st_mtime > kStaleTemporarySeconds)
            ::unlinkat(folderFd, name.c_str(), 0);
    });
}

/** The files of one name's hash: those that hold the name (lowest suffix first), the first free
    suffix (0 when none is), and the kept time of the first file that holds it. */
struct FilesOfName
{
    std::vector<FileSlot> holding;
    int firstFree = 0;
    std::string keptAt;
};

FilesOfName filesOf(int folderFd, const std::string& name)
{
    FilesOfName found;
    for (int suffix = 1; suffix <= VoiceLibrary::kMaxFilesPerHash; ++suffix)
    {
        const FileSlot slot{nameHash(name), suffix};
        std::string why;
        const auto bytes = readVoiceBytes(folderFd, fileNameOf(slot), why);
        if (!bytes && why.empty())
        {
            if (found.firstFree == 0)
                found.firstFree = suffix;
            continue;
        }
        // A file that cannot be read may be another name's: it is left where it is.
        const auto kept = bytes ? readVoiceFile(*bytes, why) : std::nullopt;
        if (!kept || nameOf(kept->voice) != name)
            continue;
        if (found.holding.empty())
            found.keptAt = kept->keptAt;
        found.holding.push_back(slot);
    }
    return found;
}

/** Writes the text to a fresh temporary file in the folder (mode 0600), syncs it, renames it over
    the target and syncs the folder. 0 or the error, with the step that failed. */
int replaceWhole(int folderFd, FileSlot slot, const std::string& text, std::string& failedStep)
{
    const std::string target = fileNameOf(slot);
    std::random_device random;
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt)
    {
        char unique[48];
        std::snprintf(unique, sizeof(unique), "%016" PRIx64 "-%08x%08x", slot.hash, random(), random());
        const std::string temporary = std::string(kTemporaryPrefix) + unique + std::string(kTemporarySuffix);
        qm::FileDescriptor file(
            ::openat(folderFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
        if (file.get() < 0)
        {
            if (errno == EEXIST)
                continue;
            failedStep = "create a temporary file beside";
            return errno;
        }
        ::fchmod(file.get(), kFileMode); // whatever the umask
        int error = 0;
        for (std::size_t written = 0; written < text.size() && error == 0;)
        {
            const ssize_t wrote = ::write(file.get(), text.data() + written, text.size() - written);
            if (wrote > 0)
                written += static_cast<std::size_t>(wrote);
            else if (wrote == 0 || errno != EINTR)
                error = wrote == 0 ? EIO : errno;
        }
        failedStep = "write";
        if (error == 0 && ::fsync(file.get()) != 0)
            error = errno;
        if (error == 0 && ::close(file.release()) != 0)
            error = errno;
        if (error == 0 && ::renameat(folderFd, temporary.c_str(), folderFd, target.c_str()) != 0)
        {
            error = errno;
            failedStep = "rename a temporary file to";
        }
        if (error != 0)
        {
            ::unlinkat(folderFd, temporary.c_str(), 0);
            return error;
        }
        ::fsync(folderFd); // the rename itself survives a power cut
        return 0;
    }
    failedStep = "create a temporary file beside";
    return EEXIST;
}

/** "cannot <what> <file>: <error> (the folder's owner and mode); to fix it, ...", as the shared
    files say it. */
std::string changeFailure(const qm::SharedFilePlace& target, const std::string& what, int error, int folderFd)
{
    qm::SharedFileCheck check;
    check.file = target.folder + "/" + target.name;
    qm::describeChangeFailure(check, what, error, folderFd, target);
    return display(qm::explanation(check));
}

/** One problem line per skipped entry, at most kMaxProblems of them, then one line that says
    how many more there were. */
class ProblemList
{
public:
    explicit ProblemList(std::vector<std::string>& lines) : lines(lines) {}

    void skipped(const std::string& fileName, const std::string& why)
    {
        if (listed == kMaxProblems)
            ++unlisted;
        else
        {
            lines.push_back(display(fileName) + ": " + why + ", skipped");
            ++listed;
        }
    }

    /** A line about the whole folder, always listed. */
    void add(const std::string& line) { lines.push_back(line); }

    /** The count of the entries skipped beyond those listed, if any. */
    void finish()
    {
        if (unlisted > 0)
            lines.push_back(std::to_string(unlisted) + " more entries are skipped");
    }

private:
    std::vector<std::string>& lines;
    std::size_t listed = 0;
    std::size_t unlisted = 0;
};

/** The root element of a voice file and its attributes; what lies below it is left alone. */
class VoiceFileDocument : public qm::StateVisitor
{
public:
    std::string_view rootName;
    std::optional<qm::StateAttributes> root;

    void element(int depth, std::string_view name, const qm::StateAttributes& attributes) override
    {
        if (depth == 1)
        {
            rootName = name;
            root = attributes;
        }
    }
};

juce::String attributeOf(const qm::StateAttributes& attributes, std::string_view name)
{
    const auto raw = attributes.find(name);
    return raw ? qm::attributeText(*raw) : juce::String();
}
} // namespace

std::string voiceFileText(const KeptVoice& kept)
{
    juce::ValueTree element(identifier(kRootTag));
    element.setProperty(identifier(kVersionAttribute), kFormatVersion, nullptr);
    writeVoiceAttributes(element, qm::nameText(kept.voice.name), kept.voice.n, kept.voice.logPitch,
                         spectrumText(kept.voice.spectrum));
    element.setProperty(identifier(kRateAttribute), kept.sampleRate, nullptr);
    element.setProperty(identifier(kKeptAttribute), juce::String(kept.keptAt), nullptr);
    element.setProperty(identifier(kUpdatedAttribute), juce::String(kept.updatedAt), nullptr);
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";
    return element.createXml()->toString(format).toStdString() + "\n";
}

std::optional<KeptVoice> readVoiceFile(std::string_view text, std::string& problem)
{
    if (text.empty())
    {
        problem = "is empty";
        return std::nullopt;
    }
    if (text.find('\0') != std::string_view::npos || !qm::isWellFormedUtf8(text.data(), text.size()))
    {
        problem = "damaged (not UTF-8 text)";
        return std::nullopt;
    }
    VoiceFileDocument document;
    if (!qm::readStateDocument(text, document))
    {
        problem = "damaged (not a whole XML document, or nested too deep)";
        return std::nullopt;
    }
    if (document.rootName != kRootTag)
    {
        problem = "is not a voice file (its root is <" + display(std::string(document.rootName.substr(0, 40))) + ">)";
        return std::nullopt;
    }
    const auto& attributes = *document.root;
    if (const double version = qm::numberFrom(attributeOf(attributes, kVersionAttribute)); version != kFormatVersion)
    {
        problem = "is a voice file of format version " + juce::String(version).toStdString()
                  + ", which this build does not read";
        return std::nullopt;
    }
    const auto voice = readVoice(attributes, kChannelNameLimit);
    if (!voice)
    {
        problem = "damaged (a spectrum of fewer than " + std::to_string(kNumBands)
                  + " values, or a number that is not finite)";
        return std::nullopt;
    }
    KeptVoice kept;
    kept.voice = *voice;
    kept.sampleRate = qm::numberFrom(attributeOf(attributes, kRateAttribute));
    // A time that is not one is no reason to lose the voice: it reads as unknown.
    for (auto [name, time] : {std::pair{kKeptAttribute, &kept.keptAt}, std::pair{kUpdatedAttribute, &kept.updatedAt}})
        if (auto stamp = attributeOf(attributes, name).toStdString(); isTimestamp(stamp))
            *time = std::move(stamp);
    if (auto why = whyNeverKept(nameOf(kept.voice)); !why.empty())
    {
        problem = "holds a voice that is never kept (" + display(why) + ")";
        return std::nullopt;
    }
    if (auto why = whyUnsound(kept); !why.empty())
    {
        problem = "damaged (" + why + ")";
        return std::nullopt;
    }
    return kept;
}

VoiceLibrary::VoiceLibrary()
{
    place.users = kUsers;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
    {
        place.folder = withoutTrailingSlashes(data) + "/Quillmoor/voices";
        place.chosenBy = "XDG_DATA_HOME";
    }
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    {
        place.folder = withoutTrailingSlashes(home) + "/.local/share/Quillmoor/voices";
        place.chosenBy = "HOME";
    }
    if (place.folder.substr(0, 2) == "//")
        place.folder.erase(0, 1); // a home of "/"
}

VoiceLibrary::VoiceLibrary(const std::string& folder)
{
    place.folder = withoutTrailingSlashes(folder);
    place.chosenBy = "library folder";
    place.users = kUsers;
}

qm::SharedFilePlace VoiceLibrary::placeOf(const std::string& fileName) const
{
    qm::SharedFilePlace at = place;
    at.name = fileName;
    return at;
}

qm::PrivateFolder VoiceLibrary::openFolder(const std::string& fileName, qm::SharedFileAccess access) const
{
    if (place.folder.empty())
    {
        qm::PrivateFolder none;
        none.check.reason = kNoFolder;
        return none;
    }
    return qm::openPrivateFolder(placeOf(fileName), access);
}

LibraryContents VoiceLibrary::load() const
{
    LibraryContents contents;
    ProblemList problems(contents.problems);
    const auto opened = openFolder({}, qm::SharedFileAccess::inspect);
    if (opened.check.result == qm::SharedFileCheck::Result::missing)
        return contents; // nothing kept yet
    if (opened.check.result != qm::SharedFileCheck::Result::ok)
    {
        problems.add("The voice library is not read: " + display(qm::explanation(opened.check)));
        return contents;
    }
    const int folderFd = opened.descriptor.get();

    // Foreign entries are only counted past the first few, so a folder flooded with them costs
    // its listing and no more; files named as ours are read up to a bound.
    std::vector<std::pair<FileSlot, std::string>> files;
    std::size_t unread = 0;
    forEachEntry(folderFd, [&](std::string&& name) {
        if (isTemporaryName(name))
            return; // being written, or left by a writer that died: never read
        const auto slot = slotOf(name);
        if (!slot)
            problems.skipped(name, "is not a voice file of this library");
        else if (files.size() < kMaxVoiceFiles)
            files.emplace_back(*slot, std::move(name));
        else
            ++unread;
    });
    // In the order keep() looks at them, so the file it would update wins over a copy.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::set<std::string> names;
    for (const auto& [slot, fileName] : files)
    {
        if (contents.voices.size() == static_cast<std::size_t>(kMaxVoices))
        {
            problems.add("More than " + std::to_string(kMaxVoices) + " voices are kept; the rest are skipped");
            break;
        }
        std::string why;
        const auto bytes = readVoiceBytes(folderFd, fileName, why);
        const auto kept = bytes ? readVoiceFile(*bytes, why) : std::nullopt;
        if (!kept)
        {
            if (!why.empty()) // empty: forgotten since the folder was listed
                problems.skipped(fileName, why);
            continue;
        }
        const std::string name = nameOf(kept->voice);
        if (nameHash(name) != slot.hash)
            problems.skipped(fileName, "holds the voice '" + name + "', whose file is " + fileNameOf({nameHash(name), 1}));
        else if (!names.insert(name).second)
            problems.skipped(fileName, "holds the voice '" + name + "', which an earlier file holds");
        else
            contents.voices.push_back(*kept);
    }
    problems.finish();
    if (unread > 0)
        problems.add("The folder holds " + std::to_string(unread) + " voice files beyond the "
                     + std::to_string(kMaxVoiceFiles) + " that are read; they are skipped");
    std::sort(contents.voices.begin(), contents.voices.end(), [](const KeptVoice& a, const KeptVoice& b) {
        return std::strcmp(a.voice.name, b.voice.name) < 0;
    });
    return contents;
}

bool VoiceLibrary::keep(const KeptVoice& kept, std::string& problem)
{
    const std::string name = nameOf(kept.voice);
    const auto refuse = [&](const std::string& why) {
        problem = "'" + display(name) + "' is not kept: " + why;
        return false;
    };
    if (auto why = whyNeverKept(name); !why.empty())
        return refuse(display(why));
    if (auto why = whyUnsound(kept); !why.empty())
        return refuse(why);
    const auto opened = openFolder(fileNameOf({nameHash(name), 1}), qm::SharedFileAccess::write);
    if (opened.check.result != qm::SharedFileCheck::Result::ok)
        return refuse(display(qm::explanation(opened.check)));
    const int folderFd = opened.descriptor.get();
    removeStaleTemporaries(folderFd);

    const FilesOfName files = filesOf(folderFd, name);
    const int suffix = files.holding.empty() ? files.firstFree : files.holding.front().suffix;
    if (suffix == 0)
        return refuse("the " + std::to_string(kMaxFilesPerHash) + " files its name may use hold other voices or cannot be read");
    KeptVoice written = kept;
    written.updatedAt = utcNow();
    written.keptAt = files.keptAt.empty() ? written.updatedAt : files.keptAt;

    const FileSlot slot{nameHash(name), suffix};
    std::string failedStep;
    if (const int error = replaceWhole(folderFd, slot, voiceFileText(written), failedStep); error != 0)
        return refuse(changeFailure(placeOf(fileNameOf(slot)), failedStep, error, folderFd));
    return true;
}

bool VoiceLibrary::forget(const std::string& name, std::string& problem)
{
    const auto fail = [&](const std::string& why) {
        problem = "'" + display(name) + "' is not forgotten: " + why;
        return false;
    };
    const auto opened = openFolder(fileNameOf({nameHash(name), 1}), qm::SharedFileAccess::write);
    if (opened.check.result != qm::SharedFileCheck::Result::ok)
        return fail(display(qm::explanation(opened.check)));
    const int folderFd = opened.descriptor.get();
    for (const auto slot : filesOf(folderFd, name).holding)
        if (::unlinkat(folderFd, fileNameOf(slot).c_str(), 0) != 0)
        {
            const int error = errno;
            return fail(changeFailure(placeOf(fileNameOf(slot)), "remove", error, folderFd));
        }
    ::fsync(folderFd);
    return true;
}

bool VoiceLibrary::isPersonalName(const juce::String& name)
{
    const auto numbered = [&name](const char* prefix) {
        const int length = static_cast<int>(std::strlen(prefix));
        return name.startsWith(prefix) && name.length() > length && name.substring(length).containsOnly("0123456789");
    };
    return name.trim().isNotEmpty() && name != "#bus" && !numbered("#") && !numbered("Mic ");
}
} // namespace velmar
