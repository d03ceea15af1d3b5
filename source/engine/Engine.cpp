// velmar::Engine: preparation, then per block the resets, the parameter reads, slot selection
// and restore, and per 32-sample chunk the analysis, blend, glide and filtering.
#include "engine/Engine.h"

#include "engine/VoiceLearner.h"
#include "qm/Utf8.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

namespace velmar
{
namespace
{
constexpr float kLearnShare = 0.75f; // a slot learns only while it takes this much of the mix
// Compared with the profile's n: the spectrum and pitch learn from the first accepted frame, but a
// slot's gains stay as they were until n reaches 3. A restored voice skips this wait, since
// startFrom calls updateCurve directly.
constexpr int kFramesBeforeCurve = 3;
constexpr int kRestoredPitchCount = 8; // a restored pitch counts as well established
constexpr float kProgressSeconds = 1.2f; // learned frames worth this long make a voice complete
constexpr int kPitchShownAfter = 4;
} // namespace

// Binds references to the engine's own members and copies nothing, so a view shows live values and
// must not outlive its engine.
EngineView::EngineView(const Engine& owner)
    : slotStatus(owner.slotStatus), profiles(owner.profiles), appliedGains(owner.appliedGains),
      eqOff(owner.eqOff), eqOffDefault(owner.eqOffDefault), triggered(owner.triggered),
      dominantSlot(owner.dominantSlot), maxAppliedGain(owner.maxAppliedGain), engine(owner)
{
}

double EngineView::preparedSampleRate() const
{
    return engine.preparedSampleRate();
}

juce::String EngineView::voiceName(int slot) const
{
    char bytes[kNameBytes];
    profiles[static_cast<size_t>(slot)].name.read(bytes);
    return qm::nameText(bytes);
}

// followedTable is declared after channelTable, so it starts from the pointer just stored there
// and the first followTable() call hands over nothing unless the mapping has moved since.
Engine::Engine() : channelTable(qm::channelTable()), followedTable(channelTable.load())
{
}

void Engine::followTable()
{
    // Only a move of the mapping is handed over, so a table a test or a tool set stays.
    if (const qm::ChannelTable* followed = qm::followChannelTable(); followed != followedTable)
    {
        // The release store pairs with the acquire load in process(), so a block that sees the new
        // pointer also sees what was written to the table before it was handed over.
        channelTable.store(followed, std::memory_order_release);
        followedTable = followed;
    }
}

EngineView Engine::view() const
{
    return EngineView(*this);
}

void Engine::prepare(double sampleRate)
{
    analyser.prepare(sampleRate);
    curveFit.prepare(sampleRate);
    bank.prepare(sampleRate);
    // No slot counts as the previous talker, so the first frame after preparation cannot teach any
    // profile.
    prevVoice = -1;
    blendCoefficient = SlotMixer::blendCoefficient(sampleRate);
    glideCoefficient = FilterBank::glideCoefficient(sampleRate);
}

void Engine::process(float* left, float* right, int numSamples, const EngineSettings& blockSettings)
{
    juce::ScopedNoDenormals noDenormals;
    if (!analyser.isPrepared())
        return;
    // Stored before anything else runs, because startFrom, updateCurve and runAnalysisFrame read
    // the speed and the limits from this member.
    settings = blockSettings;

    // The request stays true for as long as the parameter is held. resetDone limits it to one
    // reset until rearmReset() clears the latch.
    if (settings.resetRequested && resetDone.load() == 0)
        serveResetRequest();

    const bool bypassed = settings.bypassed;
    // Must come before takeOverSavedVoices(), whose awaitsVoice() reads the slot status, names and
    // automixer flag handed over here.
    mixer.select(channelTable.load(std::memory_order_acquire), SelectionClock::reading(&juce::Time::getMillisecondCounter),
                 settings.group, {slotStatus, profiles, eqOffDefault, automixerPresent, dominantSlot});
    takeOverSavedVoices();

    // Bypass only sets the amount to zero. The chunk loop goes on blending and filtering, so the
    // sections glide towards their new targets instead of dropping out at a block edge.
    const float amountGain = bypassed ? 0.0f : settings.amount * 0.01f;
    float largestGain = 0.0f;
    float targets[kNumFilters];

    for (int position = 0; position < numSamples; position += kChunkSize)
    {
        // The last chunk may be short: 70 samples run as 32, 32 and 6. The blend and the glide
        // take one step per chunk whatever its length.
        const int n = std::min(kChunkSize, numSamples - position);
        if (!bypassed)
        {
            // The analyser is fed before this chunk is filtered in place, so it learns from the
            // input and not from the EQ's own output. A frame may fill in the middle of a chunk,
            // so the rest is pushed after the analysis has run.
            for (int i = position; i < position + n;)
            {
                i += analyser.pushMix(left + i, right != nullptr ? right + i : nullptr, position + n - i);
                if (analyser.isFull())
                    runAnalysisFrame();
            }
        }
        mixer.blend(amountGain, blendCoefficient, profiles, eqOff, targets);
        largestGain = std::max(largestGain, bank.glide(targets, glideCoefficient));
        if (right != nullptr)
            bank.queueStereo(left + position, right + position, n);
        else
            bank.filter(0, left + position, n);
    }
    // Finishes queued stereo work while left and right are still valid. It must come before the
    // applied gains are read and the caller gets its buffers back.
    bank.flushStereo();

    for (int f = 0; f < kNumFilters; ++f)
        appliedGains[static_cast<size_t>(f)] = bank.appliedGain(f);
    maxAppliedGain = largestGain;
}

void Engine::serveResetRequest()
{
    reset();
    // A state loaded since brings its own reset and voices: those are not the user's to drop.
    if (savedLock.tryEnter())
    {
        if (stateLoaded.load() == 0)
        {
            savedVoices.clear(); // keeps its capacity: no deallocation here
            savedPending.store(false);
        }
        savedLock.exit();
    }
    // Latched last, so the message thread sees resetServed() only once the slots have been wiped.
    resetDone.exchange(1);
}

void Engine::reset()
{
    for (auto& profile : profiles)
    {
        for (auto& s : profile.spectrum)
            s = 0.0f;
        // With n at 0 the slot can take a saved or kept voice again. Its name is left alone,
        // because awaitsVoice() needs it for the match.
        profile.n = 0;
        profile.pitchCount = 0;
        for (auto& g : profile.gains)
            g = 0.0f;
        profile.progress = 0.0f;
        profile.logPitch = kInitialLogPitch;
    }
    libraryReplaced.store(true); // the forgotten voices may be recalled again
    for (auto& status : slotStatus)
    {
        status.fromLibrary = 0;
        status.progress.exchange(0.0f);
        status.pitchHz.exchange(0.0f);
        for (auto& g : status.bandGains)
            g.exchange(0.0f);
    }
    analyser.resetTracking();
    prevVoice = -1;
}

void Engine::runAnalysisFrame()
{
    const AnalysisFrame frame = analyser.analyse();
    triggered = frame.triggered ? 1 : 0;

    const int voice = mixer.dominantShare() >= kLearnShare ? mixer.dominantSlot() : -1;
    // The same slot must dominate two frames running. With dominant slots 2, 2, 5, 5 only the
    // second and fourth frames can teach, so the frame at a change of talker is dropped.
    if (frame.valid && voice >= 0 && frame.triggered && voice == prevVoice)
    {
        auto& profile = profiles[static_cast<size_t>(voice)];
        const int frames =
            learning::learnFrames(voice, settings.speed, analyser.hop(), analyser.preparedRate());
        learning::learnSpectrum(profile, frame.bandPower, frames);
        const int lag = analyser.pitchLag();
        // Without a usable lag the frame still teaches the spectrum, and the pitch learned so far
        // stays.
        if (lag > 0)
            learning::learnPitch(profile, lag, analyser.preparedRate(), frames);
        if (profile.n >= kFramesBeforeCurve)
            updateCurve(voice);
    }
    // Updated on untriggered and invalid frames too, so a pause does not break the run, while a
    // share below kLearnShare stores -1 and does.
    prevVoice = voice;
    analyser.shift();
}

void Engine::takeOverSavedVoices()
{
    const bool waiting = stateLoaded.load(std::memory_order_relaxed) != 0 || savedPending.load(std::memory_order_relaxed)
                         || libraryPending.load(std::memory_order_relaxed);
    // The flags only save a lock attempt; the lists are read under the lock. If it is taken, the
    // flags stay set and the next block tries again.
    if (!waiting || !savedLock.tryEnter())
        return;
    // A loaded state's reset and its voices are taken in one step under the lock: a reset taken
    // on its own could wipe voices restored from the same state a block earlier.
    if (stateLoaded.exchange(0) != 0)
        reset();
    // The project's voices go first: a slot filled here has n above 0, so the library pass skips
    // it.
    restoreSavedVoices();
    recallLibraryVoices();
    savedLock.exit();
}

void Engine::restoreSavedVoices()
{
    for (int slot = 0; slot < kNumSlots; ++slot)
    {
        char name[kNameBytes];
        if (!awaitsVoice(slot, name))
            continue;
        for (auto& saved : savedVoices)
        {
            if (saved.n < 1 || std::strcmp(saved.name, name) != 0)
                continue;
            startFrom(slot, saved);
            // Each saved voice serves one slot. If two slots show the same name, the lower one
            // takes the first entry and the other needs a second entry of that name.
            saved.n = 0; // stays in the list but can no longer match
            break;
        }
    }
}

// The name is written only when the result is true, so callers must not read it after false.
bool Engine::awaitsVoice(int slot, char (&name)[kNameBytes]) const
{
    if (slot == kWholeBusSlot && automixerPresent != 0)
        return false; // under an automixer the bus is no voice
    const auto& profile = profiles[static_cast<size_t>(slot)];
    if (profile.n != 0 || profile.name.empty())
        return false;
    if (slot < kNumChannels && slotStatus[static_cast<size_t>(slot)].active != 1)
        return false;
    profile.name.read(name);
    return true;
}

void Engine::startFrom(int slot, const SavedVoice& voice)
{
    auto& profile = profiles[static_cast<size_t>(slot)];
    for (int b = 0; b < kNumBands; ++b)
        profile.spectrum[static_cast<size_t>(b)] = voice.spectrum[b];
    profile.logPitch = voice.logPitch;
    profile.pitchCount = kRestoredPitchCount;
    const int length = learning::restoreLength(settings.speed, analyser.hop(), analyser.preparedRate());
    // Both callers pass n of at least 1. The cap shortens a long history: a stored 900 with a
    // length of 400 becomes 400, and the progress is worked out from that.
    profile.n = std::min(voice.n, length);
    updateCurve(slot);
}

namespace
{
/** FNV-1a over a NUL-terminated name, never 0 (which means "not looked up"). */
std::uint64_t nameHash(const char* name)
{
    std::uint64_t hash = 14695981039346656037ull;
    // The cast keeps bytes above 127 from being sign-extended, which would disturb the upper bits
    // of the hash on platforms where char is signed.
    for (const char* c = name; *c != 0; ++c)
        hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
    return hash == 0 ? 1 : hash;
}
} // namespace

bool Engine::projectHasVoice(const char* name) const
{
    // Entries already used up count as well, since n is not tested: a name the project has
    // supplied once is not also taken from the library.
    for (const auto& saved : savedVoices)
        if (std::strcmp(saved.name, name) == 0)
            return true;
    for (const auto& profile : profiles)
        if (profile.n > 0 && profile.name.equals(name))
            return true;
    return false;
}

void Engine::recallLibraryVoices()
{
    if (libraryReplaced.exchange(false))
        libraryLookedUp.fill(0);
    if (libraryVoices.empty())
        return;
    for (int slot = 0; slot < kNumSlots; ++slot)
    {
        char name[kNameBytes];
        if (!awaitsVoice(slot, name))
            continue;
        const std::uint64_t hash = nameHash(name);
        if (libraryLookedUp[static_cast<size_t>(slot)] == hash)
            continue;
        // Noted before the search, so a failed lookup is remembered too. Only the latest name is
        // kept: an unlearned slot showing A, B, then A again looks A up twice.
        libraryLookedUp[static_cast<size_t>(slot)] = hash;
        if (projectHasVoice(name))
            continue;
        for (const auto& kept : libraryVoices)
            if (kept.n > 0 && std::strcmp(kept.name, name) == 0)
            {
                startFrom(slot, kept);
                slotStatus[static_cast<size_t>(slot)].fromLibrary = 1;
                break;
            }
    }
}

void Engine::updateCurve(int slot)
{
    auto& profile = profiles[static_cast<size_t>(slot)];
    auto& status = slotStatus[static_cast<size_t>(slot)];

    VoiceMeasure voice;
    for (int b = 0; b < kNumBands; ++b)
        voice.spectrum[b] = profile.spectrum[static_cast<size_t>(b)];
    voice.logPitch = profile.logPitch;

    float gains[kNumFilters];
    curveFit.compute(voice, settings.limits, analyser.bandNoiseFloor(), analyser.noiseFloorFrames(), gains);
    for (int f = 0; f < kNumFilters; ++f)
    {
        // The profile's copy is what the mixer blends from; the status copy below is for display.
        profile.gains[static_cast<size_t>(f)] = gains[f];
        status.bandGains[static_cast<size_t>(f)] = gains[f];
    }

    // The share of 1.2 seconds that the learned frames cover: at 48000 Hz that is 57600 samples,
    // so hop times n of 28800 gives 0.5, and longer learning stays at 1.
    const float progress = juce::jlimit(0.0f, 1.0f,
                                        static_cast<float>(analyser.hop()) * static_cast<float>(profile.n)
                                            / (kProgressSeconds * static_cast<float>(analyser.preparedRate())));
    profile.progress = progress;
    status.progress = progress;
    // The pitch is kept as a base-2 logarithm, so 7 shows as 128 Hz. 0 stands for a pitch not yet
    // established.
    status.pitchHz = profile.pitchCount >= kPitchShownAfter ? std::exp2(voice.logPitch) : 0.0f;
}

void Engine::swapInSavedVoices(std::vector<SavedVoice>& voices, bool fromLoadedState)
{
    const juce::SpinLock::ScopedLockType lock(savedLock);
    savedVoices.swap(voices);
    savedPending.store(!savedVoices.empty());
    // Set even when the list is empty, so loading a state without voices still makes the audio
    // thread forget what the slots learned.
    if (fromLoadedState)
        stateLoaded.store(1);
}

void Engine::replaceLibraryVoices(std::vector<SavedVoice> voices)
{
    {
        const juce::SpinLock::ScopedLockType lock(savedLock);
        libraryVoices.swap(voices);
        // The audio thread does not clear this flag, so recallLibraryVoices() is tried on each
        // block while the library has entries, and a talker who appears later is still found.
        libraryPending.store(!libraryVoices.empty());
        libraryReplaced.store(true);
    }
}

void Engine::replaceSavedVoices(std::vector<SavedVoice> voices)
{
    swapInSavedVoices(voices, false);
}

void Engine::handOverLoadedVoices(std::vector<SavedVoice> voices)
{
    swapInSavedVoices(voices, true);
}

// A nonzero n also makes awaitsVoice() refuse the slot, so no saved or kept voice replaces the
// held curve. A reset still clears it.
void Engine::holdCurve(int slot, const float (&gainsDb)[kNumFilters])
{
    auto& profile = profiles[static_cast<size_t>(slot)];
    for (int f = 0; f < kNumFilters; ++f)
        profile.gains[static_cast<size_t>(f)] = gainsDb[f];
    profile.progress = 1.0f;
    profile.n = 1000; // never reaches updateCurve without voice activity anyway
}

bool Engine::filtersAreIdle() const
{
    return bank.isIdle();
}
} // namespace velmar
