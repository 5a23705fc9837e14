/*
 * Gives tests a sound setup of their own, either as a configuration file for ALSA or as a whole
 * server run by the harness. The functions in `alsa` only build text; AlsaConfig writes it to a
 * file and points this process at it. SoundServer holds the harness session, and its clients find
 * the server through the session's variables: child programs by clientEnv(), this process by
 * SoundClient. A server that fails to start is reported by error(), not by an exception.
 */
#include <test_support/sound.h>

#include <alsa/asoundlib.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace test_support {

namespace alsa {

std::string fileSource(const std::string& rawFile)
{
    // The "!" replaces the `default` from the system's alsa.conf instead of merging with it. What
    // is played goes to /dev/null; what is recorded comes from infile.
    return "pcm.!default {\n"
           "  type file\n"
           "  slave.pcm \"null\"\n"
           "  file \"/dev/null\"\n"
           "  infile \"" +
           rawFile +
           "\"\n"
           "  format \"raw\"\n"
           "}\n";
}

std::string missingPcm()
{
    return "pcm.!default \"ondrelle_no_such_pcm\"\n";
}

std::string monoOnly()
{
    return "pcm.!default {\n"
           "  type multi\n"
           "  slaves.a { pcm \"null\" channels 1 }\n"
           "  bindings.0 { slave a channel 0 }\n"
           "}\n";
}

std::string pulse(const std::string& server)
{
    return "pcm.!default {\n"
           "  type pulse\n"
           "  server \"" +
           server +
           "\"\n"
           "}\n";
}

}  // namespace alsa

namespace {

// The same first line as the harness's configurations: alsa.conf's hooks
// would load the machine's own files after ours, and theirs would win.
const char* const kIsolated = "!@hooks []\n";

std::string alsaConfigPath(const std::string& file)
{
    // ALSA loads the files of this colon-separated list in order, so the second can override the
    // first.
    return std::string(snd_config_topdir()) + "/alsa.conf:" + file;
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(const std::vector<std::string>& entries)
{
    for (const std::string& e : entries) {
        const auto eq = e.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = e.substr(0, eq);
        const char* old = getenv(name.c_str());
        // A variable that was unset is kept apart from one that was empty, as it must be unset
        // again.
        previous_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        // Only the first '=' separates: A=b=c sets A to "b=c".
        setenv(name.c_str(), e.c_str() + eq + 1, 1);
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    // Backwards, for names given twice: after A=1 and A=2 with A unset before, this restores 1 and
    // then unsets A.
    for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

// The members' order matters: the folder exists first, the comma expression writes the file before
// its path is used, and only then is the variable set. On the way out the variable is restored
// before the folder is removed.
AlsaConfig::AlsaConfig(const std::string& text)
    : value_((writeFile(dir_.file("asound.conf"), kIsolated + text), alsaConfigPath(dir_.file("asound.conf")))),
      env_({"ALSA_CONFIG_PATH=" + value_})
{
}

void writeRaw(const std::string& path, const std::vector<std::int16_t>& samples)
{
    // x86-64 is little-endian: the array is S16_LE as it stands.
    writeFile(path, samples.data(), samples.size() * sizeof(std::int16_t));
}

std::string SoundServer::machineKind()
{
    // This asks the harness directly, without a session, so it works before any server is started.
    Output r = capture({TEST_SUPPORT_HARNESS, "kind"});
    while (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    return r.status == 0 ? r.out : "";
}

namespace {

std::vector<std::string> ServerOptions(SoundServer::Route route)
{
    // The desktop route adds nothing, leaving the harness its default.
    std::vector<std::string> up = {"--display", "none"};
    if (route == SoundServer::Route::PipeWirePlugin)
        up.insert(up.end(), {"--route", "plug"});
    if (route == SoundServer::Route::PulsePlugin)
        up.insert(up.end(), {"--route", "pulse"});
    return up;
}

}  // namespace

SoundServer::SoundServer(Route route) : session_(ServerOptions(route))
{
    if (!session_.up()) {
        error_ = "the harness could not start a sound server (see the log above)";
        return;
    }
    kind_ = session_.variable("SOUND_SERVER");
    if (kind_.empty())
        error_ = "the session has no sound server";
}

const std::vector<std::string>& SoundServer::clientVariables() const
{
    return session_.variables();
}

std::vector<std::string> SoundServer::clientEnv() const
{
    // A Process gets this list as its whole environment and inherits nothing, so HOME and PATH
    // have to be named. LC_ALL=C keeps the tools' messages untranslated.
    std::vector<std::string> env = session_.variables();
    env.push_back("HOME=" + session_.dir() + "/home");
    env.push_back("LC_ALL=C");
    if (const char* path = getenv("PATH"))
        env.push_back(std::string("PATH=") + path);
    return env;
}

int SoundServer::pactl(std::vector<std::string> args)
{
    args.insert(args.begin(), "pactl");
    // A pactl that has not ended after five seconds is killed and gives -1.
    return run(args, clientEnv(), std::chrono::seconds(5));
}

std::unique_ptr<Process> SoundServer::play(const std::vector<std::int16_t>& samples, int repeat)
{
    std::vector<std::int16_t> all;
    all.reserve(samples.size() * static_cast<std::size_t>(repeat));
    for (int i = 0; i < repeat; ++i)
        all.insert(all.end(), samples.begin(), samples.end());
    // Each play has its own file, so a new one does not overwrite samples an earlier player is
    // still reading.
    const std::string file = session_.dir() + "/play" + std::to_string(plays_++) + ".raw";
    writeRaw(file, all);
    // The format options must match writeRaw's bytes, as a raw file has no header to tell them.
    return std::make_unique<Process>(std::vector<std::string>{"paplay", "--raw", "--format=s16le", "--rate=44100",
                                                              "--channels=2", "--device=scope", file},
                                     clientEnv(), session_.dir() + "/paplay.log");
}

bool SoundServer::kill()
{
    // The harness knows the server's processes, so signals go through its command; a failure
    // status becomes false.
    return session_.command("server", {"kill"}).status == 0;
}
bool SoundServer::freeze()
{
    return session_.command("server", {"stop"}).status == 0;
}
bool SoundServer::thaw()
{
    return session_.command("server", {"cont"}).status == 0;
}

}  // namespace test_support
