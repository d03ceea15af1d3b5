// Hosting helpers shared by the host tests and the peer comparison: a private HOME that lets JUCE's
// LV2 hosting find the built bundle, and loading a plug-in through one of JUCE's formats.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace host
{
/** Points HOME, TMPDIR and XDG_RUNTIME_DIR at a fresh folder whose .lv2 holds Velmar.lv2, a link
    to lv2Bundle, and a link to each further bundle under its own name: JUCE 7's LV2 hosting ignores
    LV2_PATH and searches only ~/.lv2 and the system folders. Also keeps the run away from the
    user's own channel table and QM Automix's exchange file. Returns the folder, empty on failure. */
inline std::string usePrivateHome(const char* lv2Bundle, std::initializer_list<const char*> moreBundles = {})
{
    std::string dir = "/tmp/velmar-host-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr)
        return {};
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("TMPDIR", dir.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    ::mkdir((dir + "/.lv2").c_str(), 0755);
    if (::symlink(lv2Bundle, (dir + "/.lv2/Velmar.lv2").c_str()) != 0)
        return {};
    for (const char* bundle : moreBundles)
    {
        const std::string path(bundle);
        if (::symlink(bundle, (dir + "/.lv2/" + path.substr(path.find_last_of('/') + 1)).c_str()) != 0)
            return {};
    }
    return dir;
}

/** Loads the first plug-in that the named format ("VST3", "LV2") finds for fileOrIdentifier (a
    bundle path or an LV2 URI). Empty, with the reason in error, when none loads. */
inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin(juce::AudioPluginFormatManager& manager,
                                                             const juce::String& formatName,
                                                             const juce::String& fileOrIdentifier,
                                                             double sampleRate, int blockSize,
                                                             juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;
    for (auto* format : manager.getFormats())
        if (format->getName() == formatName)
            format->findAllTypesForFile(types, fileOrIdentifier);
    if (types.isEmpty())
    {
        error = "no " + formatName + " plug-in found for " + fileOrIdentifier;
        return {};
    }
    return manager.createPluginInstance(*types[0], sampleRate, blockSize, error);
}
} // namespace host
