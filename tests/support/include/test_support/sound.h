// Real sound for tests: ALSA configurations of their own, and a private
// sound server of the machine's kind (PipeWire or PulseAudio).
//
// Every configuration here is complete and isolated: the system's alsa.conf
// without the hooks that would load the machine's conf.d, /etc/asound.conf
// and ~/.asoundrc after it, so the PCM a test names is the one it gets.
#pragma once

#include <test_support/harness.h>
#include <test_support/process.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// ALSA configurations of `default`, as text after the system alsa.conf.
namespace alsa {
// The `file` plugin reading `rawFile` (S16_LE stereo) over a `null` slave:
// the file's bytes are delivered at once, as fast as they are read.
std::string fileSource(const std::string& rawFile);
// `default` names a PCM that does not exist.
std::string missingPcm();
// A device that has one channel only, so it refuses stereo.
std::string monoOnly();
// The pulse plugin talking to `server` ("unix:<socket>") only.
std::string pulse(const std::string& server);
}  // namespace alsa

// Sets environment variables of this process and puts the previous values
// back when it goes. Make it while no other thread reads the environment.
class ScopedEnvironment {
public:
    // NAME=value entries.
    explicit ScopedEnvironment(const std::vector<std::string>& entries);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

// Puts an isolated configuration in force for this process
// (ALSA_CONFIG_PATH = the system alsa.conf, then a file of its own). Make it
// before the first PCM is opened.
class AlsaConfig {
public:
    explicit AlsaConfig(const std::string& text);
    // The value of ALSA_CONFIG_PATH, for child processes.
    const std::string& configPath() const { return value_; }

private:
    TempDir dir_;
    std::string value_;
    ScopedEnvironment env_;
};

// Interleaved 16-bit stereo samples as raw S16_LE bytes in a file.
void writeRaw(const std::string& path, const std::vector<std::int16_t>& samples);

// A private sound server of the machine's kind, started by the session
// harness (scripts/e2e/harness.sh) with no display: its runtime folder,
// sockets and home in a folder of its own, at 44100 Hz, with a null sink
// "scope" whose monitor is the default source. Started in the constructor,
// which waits until it answers; stopped in the destructor, or by the
// harness's watcher if this process dies first.
class SoundServer {
public:
    // How ALSA's `default` reaches the server: as a desktop routes it
    // (PipeWire's own ALSA plugin, which the layer goes round to PipeWire
    // itself; the pulse plugin for PulseAudio), through PipeWire's plugin
    // behind ALSA's plug (PipeWire only: the layer reads through ALSA), or
    // through ALSA's pulse plugin whichever the server.
    enum class Route { Desktop, PipeWirePlugin, PulsePlugin };

    explicit SoundServer(Route route = Route::Desktop);
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // The kind this machine has: "pipewire" or "pulseaudio".
    static std::string machineKind();

    // Empty when the server runs; else why not.
    const std::string& error() const { return error_; }
    const std::string& kind() const { return kind_; }
    // What a client needs: the ALSA configuration and the server's
    // addresses, as NAME=value entries.
    const std::vector<std::string>& clientVariables() const;
    // The environment for client programs (paplay, pactl, the program).
    std::vector<std::string> clientEnv() const;
    // Runs `pactl args...` against this server; its exit status.
    int pactl(std::vector<std::string> args);

    // paplay `samples` (interleaved stereo) into the sink, looping them
    // `repeat` times. The player is killed when the result goes.
    std::unique_ptr<Process> play(const std::vector<std::int16_t>& samples, int repeat = 1);

    // Every process of the server dies now (the sound system goes away
    // mid-stream). False if the harness found none to signal.
    bool kill();
    // Freezes and thaws the server: a source that delivers nothing. False
    // if the harness found no server to signal.
    bool freeze();
    bool thaw();

private:
    HarnessSession session_;
    std::string kind_;
    std::string error_;
    int plays_ = 0;
};

// Puts a sound server's client variables in force for this process.
class SoundClient : public ScopedEnvironment {
public:
    explicit SoundClient(const SoundServer& server) : ScopedEnvironment(server.clientVariables()) {}
};

}  // namespace test_support
