#include <test_support/sound.h>

#include <alsa/asoundlib.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace test_support {

namespace alsa {

std::string fileSource(const std::string& rawFile) {
    return "pcm.!default {\n"
           "  type file\n"
           "  slave.pcm \"null\"\n"
           "  file \"/dev/null\"\n"
           "  infile \"" + rawFile + "\"\n"
           "  format \"raw\"\n"
           "}\n";
}

std::string missingPcm() {
    return "pcm.!default \"ondrelle_no_such_pcm\"\n";
}

std::string monoOnly() {
    return "pcm.!default {\n"
           "  type multi\n"
           "  slaves.a { pcm \"null\" channels 1 }\n"
           "  bindings.0 { slave a channel 0 }\n"
           "}\n";
}

std::string pulse(const std::string& server) {
    return "pcm.!default {\n"
           "  type pulse\n"
           "  server \"" + server + "\"\n"
           "}\n";
}

}  // namespace alsa

AlsaConfig::AlsaConfig(const std::string& text) {
    std::string file = dir_.file("asound.conf");
    writeFile(file, text);
    value_ = std::string(snd_config_topdir()) + "/alsa.conf:" + file;
    if (const char* old = getenv("ALSA_CONFIG_PATH")) previous_ = old;
    setenv("ALSA_CONFIG_PATH", value_.c_str(), 1);
}

AlsaConfig::~AlsaConfig() {
    if (previous_)
        setenv("ALSA_CONFIG_PATH", previous_->c_str(), 1);
    else
        unsetenv("ALSA_CONFIG_PATH");
}

void writeRaw(const std::string& path, const std::vector<std::int16_t>& samples) {
    // x86-64 is little-endian: the array is S16_LE as it stands.
    writeFile(path, samples.data(), samples.size() * sizeof(std::int16_t));
}

namespace {

std::string readAll(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> baseEnv(const TempDir& dir) {
    std::vector<std::string> env = {
        "HOME=" + dir.path(),
        "XDG_RUNTIME_DIR=" + dir.path(),
        "PULSE_RUNTIME_PATH=" + dir.file("pulse"),
        "PULSE_STATE_PATH=" + dir.file("state"),
        "PULSE_CLIENTCONFIG=" + dir.file("client.conf"),
        // No session bus to look for.
        "DBUS_SESSION_BUS_ADDRESS=disabled:",
        "LC_ALL=C",
    };
    if (const char* path = getenv("PATH")) env.push_back(std::string("PATH=") + path);
    return env;
}

}  // namespace

PulseServer::PulseServer() {
    // Clients must never start a server of their own.
    writeFile(dir_.file("client.conf"), "autospawn = no\n");
    // Run as root too: without --system pulseaudio only warns, as long as its
    // home and runtime folders are its own. Anonymous auth spares the cookie.
    std::vector<std::string> argv = {
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
        "--log-target=stderr", "--disable-shm=yes",
        "-L", "module-null-sink sink_name=scope rate=44100 channels=2 format=s16le",
        "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + dir_.file("native"),
    };
    std::string log = dir_.file("pulseaudio.log");
    server_ = std::make_unique<Process>(argv, baseEnv(dir_), log);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (pactl({"info"}) != 0) {
        if (!server_->running() || std::chrono::steady_clock::now() > end) {
            error_ = "pulseaudio did not answer:\n" + readAll(log);
            server_.reset();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pactl({"set-default-source", "scope.monitor"}) != 0) error_ = "set-default-source failed";
}

PulseServer::~PulseServer() { server_.reset(); }

std::vector<std::string> PulseServer::clientEnv() const {
    auto env = baseEnv(dir_);
    env.push_back("PULSE_SERVER=" + address());
    return env;
}

int PulseServer::pactl(std::vector<std::string> args) {
    args.insert(args.begin(), "pactl");
    return run(args, clientEnv(), std::chrono::seconds(5));
}

std::unique_ptr<Process> PulseServer::play(const std::vector<std::int16_t>& samples, int repeat) {
    std::vector<std::int16_t> all;
    all.reserve(samples.size() * static_cast<std::size_t>(repeat));
    for (int i = 0; i < repeat; ++i) all.insert(all.end(), samples.begin(), samples.end());
    std::string file = dir_.file("play" + std::to_string(plays_++) + ".raw");
    writeRaw(file, all);
    return std::make_unique<Process>(
        std::vector<std::string>{"paplay", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                                 "--device=scope", file},
        clientEnv(), dir_.file("paplay.log"));
}

void PulseServer::kill() {
    if (server_) server_->kill();
}

void PulseServer::freeze() {
    if (server_) server_->signal(SIGSTOP);
}

void PulseServer::thaw() {
    if (server_) server_->signal(SIGCONT);
}

}  // namespace test_support
