// Batch rendering. Each file runs in a child velmar-render of its own: the channel table the
// processor maps is one per process (chosen by TMPDIR), so separate processes are what gives each
// file its own engine and its own private table; a file that crashes its decoder takes only itself
// down. The parent only plans, starts, follows progress and moves finished files into place.
#include "render/Batch.h"

#include "common/Process.h"
#include "render/AudioFiles.h"
#include "render/ProgressBar.h"
#include "render/Renderer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velmartools
{
namespace
{
constexpr int kPollMs = 200;
constexpr int kReadBytes = 4096;
constexpr int kCannotRun = 127; // a child's status when its program could not be started
constexpr double kPercent = 100.0;
constexpr auto kKillAfter = std::chrono::seconds(2); // a child that outlives SIGTERM this long is killed

juce::String quoted(const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

/** The readable audio files directly inside a folder, sorted by name; hidden files are skipped. */
std::vector<juce::File> audioFilesIn(const juce::File& folder)
{
    auto found = folder.findChildFiles(juce::File::findFiles, false);
    found.sort();
    std::vector<juce::File> files;
    for (const auto& file : found)
        if (!file.isHidden() && !file.getFileName().startsWithChar('.')
            && audioFormats().findFormatForFileExtension(file.getFileExtension()) != nullptr)
            files.push_back(file);
    return files;
}

/** No output may replace an input: the output folder can be an input's folder under another name
    (a symbolic link, a bind mount), and MP3 and Ogg inputs become .flac outputs beside other
    inputs. Nor may two inputs be written to one output. */
bool checkOutputsApart(const std::vector<BatchFile>& files, juce::String& error)
{
    std::map<std::pair<dev_t, ino_t>, const juce::File*> inputs;
    for (const auto& file : files)
        if (const auto identity = fileIdentity(file.input))
            inputs.emplace(*identity, &file.input);
    std::map<juce::String, const juce::File*> outputs;
    for (const auto& file : files)
    {
        if (const auto identity = fileIdentity(file.output); identity && inputs.count(*identity) > 0)
        {
            const auto& replaced = *inputs.at(*identity);
            error = "rendering " + quoted(file.input)
                    + (isSameFile(replaced, file.input) ? " into its own folder would replace it"
                                                        : " would replace the input " + quoted(replaced))
                    + " (" + quoted(file.output) + " is the same file); choose another --out-dir";
            return false;
        }
        if (const auto [earlier, added] = outputs.emplace(file.output.getFullPathName(), &file.input); !added)
        {
            error = quoted(*earlier->second) + " and " + quoted(file.input) + " would both be written to "
                    + quoted(file.output);
            return false;
        }
    }
    return true;
}

juce::File outputFor(const juce::File& input, const juce::File& folder)
{
    return folder.getChildFile(outputFormatFor(input) != nullptr ? input.getFileName()
                                                                 : input.getFileNameWithoutExtension() + ".flac");
}

/** One file being rendered by a child. */
struct Child
{
    size_t index = 0;
    pid_t pid = -1;
    int progressFd = -1; // the child's standard output: progress lines, then its result
    juce::File partial;  // where the child writes; moved over the output only on success
    juce::File errors;   // the child's standard error
    std::string pending; // a line not yet complete
    double fraction = 0.0;
    juce::String result;
};

/** Starts the program with the arguments, its standard output on a pipe and its standard error
    into a file. Everything the child needs is built before fork(). */
bool spawn(const juce::File& program, const juce::StringArray& args, Child& child)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> strings{program.getFullPathName().toStdString()};
    for (const auto& arg : args)
        strings.push_back(arg.toStdString());
    std::vector<char*> argv;
    for (auto& text : strings)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const std::string errorPath = child.errors.getFullPathName().toStdString();
    const pid_t parent = ::getpid();

    child.pid = ::fork();
    if (child.pid == 0)
    {
        // A parent that dies of anything (even SIGKILL) takes its children with it: each one then
        // removes its own unfinished output.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(kCannotRun);
        const int errorFd = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fds[1], STDOUT_FILENO);
        if (errorFd >= 0)
            ::dup2(errorFd, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(kCannotRun);
    }
    ::close(fds[1]);
    if (child.pid < 0)
    {
        ::close(fds[0]);
        return false;
    }
    child.progressFd = fds[0];
    return true;
}

class Batch
{
public:
    Batch(const RenderOptions& renderOptions, std::vector<BatchFile> batchFiles, juce::File program, juce::File scratch)
        : options(renderOptions), files(std::move(batchFiles)), self(std::move(program)), temp(std::move(scratch))
    {
    }

    int run()
    {
        const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO) != 0;
        size_t next = 0;
        while (next < files.size() || !running.empty())
        {
            if (interrupted() && !stopping)
                stop();
            if (stopping && !killed && std::chrono::steady_clock::now() - stopped > kKillAfter)
                killStragglers();
            while (!stopping && next < files.size() && static_cast<int>(running.size()) < options.jobs)
                start(next++);
            if (running.empty())
                break;
            follow();
            if (showProgress)
                progress.show(overallFraction(), "rendering " + juce::String(files.size()) + " files");
        }
        progress.finish();
        for (; next < files.size(); ++next)
            failed.push_back(next); // never started: interrupted
        return summarise();
    }

private:
    void start(size_t index)
    {
        const auto& file = files[index];
        Child child;
        child.index = index;
        child.partial = file.output.getSiblingFile("." + file.output.getFileNameWithoutExtension() + ".partial"
                                                   + file.output.getFileExtension());
        child.errors = temp.getChildFile("file-" + juce::String(static_cast<int>(index)) + ".err");
        juce::StringArray args{"--batch-child", file.input.getFullPathName(), "-o", child.partial.getFullPathName()};
        if (options.quiet)
            args.add("-q");
        args.addArray(perFileArguments(options));
        if (!spawn(self, args, child))
        {
            report(index, {"could not start " + quoted(self)});
            failed.push_back(index);
            return;
        }
        running.push_back(std::move(child));
    }

    /** Waits a moment for the children's output and finishes those that closed it. */
    void follow()
    {
        std::vector<pollfd> polled;
        for (const auto& child : running)
            polled.push_back({child.progressFd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), kPollMs) < 0 && errno != EINTR)
            return;
        for (size_t i = polled.size(); i-- > 0;)
            if (polled[i].revents != 0 && !readFrom(running[i]))
            {
                finish(running[i]);
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            }
    }

    /** Takes in what the child printed; false once it closed its output. */
    static bool readFrom(Child& child)
    {
        char bytes[kReadBytes];
        const auto count = ::read(child.progressFd, bytes, sizeof(bytes));
        if (count < 0 && errno == EINTR)
            return true;
        if (count <= 0)
            return false;
        child.pending.append(bytes, static_cast<size_t>(count));
        for (auto end = child.pending.find('\n'); end != std::string::npos; end = child.pending.find('\n'))
        {
            const auto line = juce::String::fromUTF8(child.pending.data(), static_cast<int>(end));
            child.pending.erase(0, end + 1);
            if (line.startsWith("progress "))
                child.fraction = line.fromFirstOccurrenceOf(" ", false, false).getDoubleValue() / kPercent;
            else if (line.startsWith("done "))
                child.result = line.fromFirstOccurrenceOf(" ", false, false);
        }
        return true;
    }

    void finish(Child& child)
    {
        ::close(child.progressFd);
        int status = 0;
        while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        const auto& file = files[child.index];
        juce::StringArray messages;
        messages.addLines(child.errors.loadFileAsString());
        messages.removeEmptyStrings();
        for (auto& message : messages)
            message = message.fromFirstOccurrenceOf("velmar-render: ", false, false);
        child.errors.deleteFile();

        const bool damagedInput = WIFEXITED(status) && WEXITSTATUS(status) == kExitDamaged;
        const bool rendered = WIFEXITED(status) && (WEXITSTATUS(status) == kExitOk || damagedInput)
                              && child.partial.existsAsFile();
        if (rendered && ::rename(child.partial.getFullPathName().toRawUTF8(), file.output.getFullPathName().toRawUTF8()) == 0)
        {
            ++done;
            if (damagedInput)
                damaged.push_back(child.index);
            report(child.index, messages);
            if (!options.quiet)
                std::cout << "  " << file.input.getFileName() << " -> " << file.output.getFileName() << ": "
                          << child.result << std::endl;
            return;
        }
        discardPartial(child);
        if (messages.isEmpty())
            messages.add(rendered                          ? "could not move the finished file into place at " + quoted(file.output)
                         : WIFSIGNALED(status)             ? "the renderer stopped on signal " + juce::String(WTERMSIG(status))
                         : WEXITSTATUS(status) == kCannotRun ? "could not start " + quoted(self)
                                                             : "failed without a message");
        report(child.index, messages);
        failed.push_back(child.index);
    }

    /** The partial output, and the temporary file a child that died mid-write leaves beside it,
        each by its exact name: an input's name may hold wildcard characters. */
    static void discardPartial(const Child& child)
    {
        child.partial.deleteFile();
        temporaryFileFor(child.partial, child.pid).deleteFile();
    }

    /** A file's messages, each as one line naming the file. */
    void report(size_t index, const juce::StringArray& messages)
    {
        if (messages.isEmpty())
            return;
        progress.finish();
        for (const auto& message : messages)
            std::cerr << "velmar-render: " << files[index].input.getFileName() << ": " << message << "\n";
    }

    /** Ctrl-C reaches the children from the terminal; SIGTERM is passed on to them, and each
        removes its unfinished output and ends at once. */
    void stop()
    {
        stopping = true;
        stopped = std::chrono::steady_clock::now();
        for (const auto& child : running)
            ::kill(child.pid, SIGTERM);
    }

    /** A child that does not end on SIGTERM (not a renderer, or stuck in the kernel) is killed;
        the batch then removes what it left by name. */
    void killStragglers()
    {
        killed = true;
        for (const auto& child : running)
            ::kill(child.pid, SIGKILL);
    }

    double overallFraction() const
    {
        double sum = done + static_cast<double>(failed.size());
        for (const auto& child : running)
            sum += child.fraction;
        return sum / static_cast<double>(files.size());
    }

    /** The count and the files that failed or came from damaged inputs. The status says the worst:
        128 + the signal when interrupted, 1 when a file failed, 3 when one was damaged, else 0. */
    int summarise() const
    {
        auto line = juce::String(done) + " of " + juce::String(files.size()) + " files rendered into "
                    + quoted(options.outDir);
        if (!damaged.empty())
            line << "; from damaged inputs: " << namesOf(damaged);
        if (!failed.empty())
            line << "; failed: " << namesOf(failed);
        if (stopping)
            line << "; stopped by " << signalName(interruptSignal());
        if (failed.empty() && damaged.empty() && !stopping)
        {
            if (!options.quiet)
                std::cout << "velmar-render: " << line << "\n";
            return kExitOk;
        }
        std::cerr << "velmar-render: " << line << "\n";
        return stopping ? 128 + interruptSignal() : !failed.empty() ? kExitFailed : kExitDamaged;
    }

    /** The files' names in the batch's order, whatever order they finished in. */
    juce::String namesOf(std::vector<size_t> indices) const
    {
        std::sort(indices.begin(), indices.end());
        juce::StringArray names;
        for (const auto index : indices)
            names.add(files[index].input.getFileName());
        return names.joinIntoString(", ");
    }

    const RenderOptions& options;
    const std::vector<BatchFile> files;
    const juce::File self, temp;
    std::vector<Child> running;
    ProgressBar progress;
    int done = 0;
    std::vector<size_t> failed, damaged; // indices into files
    bool stopping = false, killed = false;
    std::chrono::steady_clock::time_point stopped;
};
} // namespace

bool planBatch(const RenderOptions& options, std::vector<BatchFile>& files, juce::String& error)
{
    files.clear();
    for (const auto& input : options.batchInputs)
    {
        if (!input.isDirectory())
        {
            files.push_back({input, outputFor(input, options.outDir)});
            continue;
        }
        const auto inside = audioFilesIn(input);
        if (inside.empty())
        {
            error = "the folder " + quoted(input) + " holds no WAV, AIFF, FLAC, Ogg Vorbis or MP3 files";
            return false;
        }
        for (const auto& file : inside)
            files.push_back({file, outputFor(file, options.outDir)});
    }
    return checkOutputsApart(files, error);
}

int renderBatch(const RenderOptions& options, const juce::File& program)
{
    std::vector<BatchFile> files;
    juce::String error;
    if (!planBatch(options, files, error))
    {
        std::cerr << "velmar-render: " << error << "\n";
        return kExitUsage;
    }
    if (const auto made = options.outDir.createDirectory(); made.failed() || !options.outDir.hasWriteAccess())
    {
        std::cerr << "velmar-render: cannot write into " << quoted(options.outDir) << "\n";
        return kExitFailed;
    }
    return Batch(options, std::move(files), program,
                 juce::File(juce::String::fromUTF8(std::getenv("TMPDIR"))))
        .run();
}
} // namespace velmartools
