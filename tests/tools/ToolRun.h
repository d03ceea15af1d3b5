// Runs a built tool as a child process, as a user would, and captures its exit status, standard
// output and standard error; plus small file helpers for the tool tests.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tooltest
{
struct Result
{
    int status = -1; // exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
    long peakMemoryKb = 0; // the largest resident set the tool had
};

/** finishWithin()'s status for a tool that did not end in time and was killed. */
constexpr int kDidNotEnd = -2;

/** The test's private temporary folder (TestMain points TMPDIR at it). */
inline juce::File scratch()
{
    return juce::File(juce::String::fromUTF8(std::getenv("TMPDIR")));
}

/** Starts the program with the arguments; its output goes to files that are read back. With
    closedOutput, its standard output is instead a pipe that nobody reads any more (as when piped
    into head that has finished). */
inline pid_t start(const char* program, const std::vector<std::string>& args, const juce::File& outFile,
                   const juce::File& errFile, bool closedOutput = false)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2] = {-1, -1};
    if (closedOutput && ::pipe(pipeEnds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int out = closedOutput ? pipeEnds[1]
                                     : ::open(outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (closedOutput)
            ::close(pipeEnds[0]);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::signal(SIGPIPE, SIG_DFL); // as a shell starts a program
        ::execv(program, argv.data());
        ::_exit(127);
    }
    if (closedOutput)
    {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
    }
    return pid;
}

/** Collects how a program ended and what it printed. */
inline Result collect(int wstatus, const rusage& usage, const juce::File& outFile, const juce::File& errFile)
{
    Result result;
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    result.peakMemoryKb = usage.ru_maxrss;
    result.out = outFile.loadFileAsString().toStdString();
    result.err = errFile.loadFileAsString().toStdString();
    outFile.deleteFile();
    errFile.deleteFile();
    return result;
}

/** Waits for a started program and collects what it printed. */
inline Result finish(pid_t pid, const juce::File& outFile, const juce::File& errFile)
{
    int wstatus = 0;
    rusage usage = {};
    if (::wait4(pid, &wstatus, 0, &usage) != pid)
        wstatus = -1;
    return collect(wstatus, usage, outFile, errFile);
}

/** finish() for a program that must end by itself within the time given; one that does not is
    killed and gets kDidNotEnd. */
inline Result finishWithin(pid_t pid, std::chrono::milliseconds limit, const juce::File& outFile,
                           const juce::File& errFile)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int wstatus = 0;
    rusage usage = {};
    while (::wait4(pid, &wstatus, WNOHANG, &usage) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &wstatus, 0, &usage);
            auto result = collect(wstatus, usage, outFile, errFile);
            result.status = kDidNotEnd;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return collect(wstatus, usage, outFile, errFile);
}

inline juce::File captureFile(const char* suffix, int id)
{
    return scratch().getChildFile("capture-" + juce::String(id) + suffix);
}

/** A folder for a test's inputs and outputs, apart from the captures, so a test can list it. */
inline juce::File workFolder()
{
    auto folder = scratch().getChildFile("work");
    folder.createDirectory();
    return folder;
}

/** Runs the program to the end. */
inline Result run(const char* program, const std::vector<std::string>& args)
{
    static int counter = 0;
    const int id = ++counter;
    const auto outFile = captureFile(".out", id), errFile = captureFile(".err", id);
    return finish(start(program, args, outFile, errFile), outFile, errFile);
}

/** Writes a 24-bit mono or multi-channel WAV file. */
inline void writeWav(const juce::File& file, const std::vector<std::vector<float>>& channels, double rate)
{
    file.deleteFile();
    const int length = channels.empty() ? 0 : static_cast<int>(channels[0].size());
    juce::AudioBuffer<float> buffer(static_cast<int>(channels.size()), length);
    for (size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom(static_cast<int>(c), 0, channels[c].data(), length);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        new juce::FileOutputStream(file), rate, static_cast<unsigned int>(channels.size()), 24, {}, 0));
    writer->writeFromAudioSampleBuffer(buffer, 0, length);
}

/** Reads a WAV file back: channels, length and rate. */
inline juce::AudioBuffer<float> readWav(const juce::File& file, double& rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(file), true));
    juce::AudioBuffer<float> buffer;
    if (reader == nullptr)
        return buffer;
    rate = reader->sampleRate;
    buffer.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

/** File names in a folder, sorted, hidden ones included. */
inline juce::StringArray filesIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, false))
        names.add(f.getFileName());
    names.sort(false);
    return names;
}
} // namespace tooltest
