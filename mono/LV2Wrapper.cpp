// JUCE's LV2 wrapper for Velmar's mono LV2, compiled with that plug-in's name and URI in place of
// the stereo plug-in's, which the shared code's definitions carry.
#undef JucePlugin_Name
#define JucePlugin_Name VELMAR_MONO_NAME
#undef JucePlugin_LV2URI
#define JucePlugin_LV2URI VELMAR_MONO_LV2_URI

#include <juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp>
