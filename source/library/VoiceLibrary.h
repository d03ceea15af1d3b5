// The voice library: the voices a user chose to keep, one small file each in a folder of theirs,
// shared by every Velmar and the renderer. Message thread or a tool's thread only: it does file I/O.
#pragma once

#include "engine/VoiceRecords.h"
#include "qm/SharedFile.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar
{
/** A voice as the library keeps it. */
struct KeptVoice
{
    SavedVoice voice;
    double sampleRate = 0.0; // the rate the voice was learned at
    std::string keptAt;      // when it was first kept, UTC as "2026-12-17T04:00:00Z"; empty when unknown
    std::string updatedAt;   // when it was last written, likewise
};

/** What the library holds, and a line for everything in its folder that was skipped. */
struct LibraryContents
{
    std::vector<KeptVoice> voices;     // sorted by name (bytewise), at most VoiceLibrary::kMaxVoices
    std::vector<std::string> problems; // "voice-0123456789abcdef.xml: damaged (...), skipped"
};

/** A voice file's text: one <QMVelmarVoice version="1" name n f0 s rate kept updated/> element,
    its voice attributes written by writeVoiceAttributes as in the saved state. */
std::string voiceFileText(const KeptVoice& kept);

/** The voice in a voice file's text, read by the strict state reader and readVoice; nothing when
    the text is not a whole, sound voice file, with why in `problem`. The text's size is not
    bounded here: the caller reads at most VoiceLibrary::kMaxFileBytes. */
std::optional<KeptVoice> readVoiceFile(std::string_view text, std::string& problem);

class VoiceLibrary
{
public:
    static constexpr int kMaxVoices = 1024;
    static constexpr std::size_t kMaxFileBytes = 64 * 1024; // a voice file is under 1 KiB
    static constexpr int kMaxFilesPerHash = 16;             // names that share a file name's hash

    /** The user's library: $XDG_DATA_HOME/Quillmoor/voices when XDG_DATA_HOME is an absolute
        path, else $HOME/.local/share/Quillmoor/voices. */
    VoiceLibrary();

    /** A library in the given folder (the renderer's --library, tests). */
    explicit VoiceLibrary(const std::string& folder);

    /** The folder, without a trailing slash; empty when no home folder could be found. */
    const std::string& folder() const { return place.folder; }

    /** Every sound voice in the folder. A missing folder is an empty library; a folder that fails
        the checks (another user's, writable by others, a link) is one problem and no voices. */
    LibraryContents load() const;

    /** Creates or replaces the file of the voice's name, written whole to a temporary file and
        renamed over it; an update keeps the time the voice was first kept. The library stamps
        both times, so those of `kept` are ignored. False, with why in `problem`, for a name that
        names no person, a voice without data, or a folder that cannot be written. */
    bool keep(const KeptVoice& kept, std::string& problem);

    /** Removes the file of that name; true when no file holds it any more. */
    bool forget(const std::string& name, std::string& problem);

    /** False for the names that name no person and are never kept: empty or blank, the whole-bus
        voice "#bus", an unnamed channel ("#" and digits) and QM Automix's "Mic " and digits. */
    static bool isPersonalName(const juce::String& name);

private:
    qm::SharedFilePlace place;

    qm::SharedFilePlace placeOf(const std::string& fileName) const;
    /** The folder, opened and checked through openPrivateFolder (for a change: made when missing,
        and locked); refused when there is no folder at all. */
    qm::PrivateFolder openFolder(const std::string& fileName, qm::SharedFileAccess access) const;
};
} // namespace velmar
