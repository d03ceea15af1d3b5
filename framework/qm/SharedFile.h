// Files that cooperating processes of one user share through memory, in the Quillmoor folder of the
// temporary folder: the checks that keep another user's file out, and a mapping that lives as long
// as its owner.
#pragma once

#include <cstddef>
#include <string>

namespace qm
{
/** The folder of temporaryFolder() that holds every shared file. */
constexpr const char* kSharedFolder = "Quillmoor";

/** $TMPDIR, or /tmp when it is unset or empty, without trailing slashes. */
std::string temporaryFolder();

/** A shared file: its name inside the Quillmoor folder and its exact size. */
struct SharedFileSpec
{
    const char* name;
    std::size_t bytes;
};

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
};

/** Copies the file into `copy` (spec.bytes long) after the checks a mapping makes, creating and
    changing nothing; `copy` is valid only when the result is ok. */
SharedFileCheck checkSharedFile(const SharedFileSpec& spec, void* copy);

/** The file mapped shared, created zero-filled when missing (and replaced by a zero-filled one of
    the right size when its size is wrong); address() is null when it could not be mapped safely,
    and check() says why. Writers update it in place and never truncate it. */
class SharedFileMapping
{
public:
    SharedFileMapping(const SharedFileSpec& spec, SharedFileAccess access);
    ~SharedFileMapping();
    SharedFileMapping(const SharedFileMapping&) = delete;
    SharedFileMapping& operator=(const SharedFileMapping&) = delete;

    void* address() const { return mappedAddress; }
    const SharedFileCheck& check() const { return checkResult; }

private:
    std::size_t bytes;
    void* mappedAddress = nullptr;
    SharedFileCheck checkResult;
};
} // namespace qm
