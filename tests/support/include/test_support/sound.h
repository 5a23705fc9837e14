// Real sound for tests: a private ALSA configuration and a private PulseAudio.
//
// Shell scripts can do the same by hand: write the config text below to a
// file, export ALSA_CONFIG_PATH="<alsa topdir>/alsa.conf:<file>", start
// pulseaudio with PulseServer's arguments and environment, poll `pactl info`
// until it answers, feed it with paplay.
#pragma once

#include <test_support/process.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

class PulseServer;

// ALSA configurations of `default`, as text after the system alsa.conf.
namespace alsa {
// The `file` plugin reading `rawFile` (S16_LE stereo) over a `null` slave:
// the file's bytes are delivered at once, as fast as they are read.
std::string fileSource(const std::string& rawFile);
// `default` names a PCM that does not exist.
std::string missingPcm();
// A device that has one channel only, so it refuses stereo.
std::string monoOnly();
// The pulse plugin talking to `server` (a PulseServer address) only.
std::string pulse(const std::string& server);
}  // namespace alsa

// Puts a configuration in force for this process (ALSA_CONFIG_PATH = the
// system alsa.conf, then a file of its own) and puts back the previous
// value when it goes. Make it before the first PCM is opened, while no
// other thread reads the environment.
class AlsaConfig {
public:
    explicit AlsaConfig(const std::string& text);
    ~AlsaConfig();
    AlsaConfig(const AlsaConfig&) = delete;
    AlsaConfig& operator=(const AlsaConfig&) = delete;
    // The value of ALSA_CONFIG_PATH, for child processes.
    const std::string& configPath() const { return value_; }

private:
    TempDir dir_;
    std::string value_;
    std::optional<std::string> previous_;
};

// Interleaved 16-bit stereo samples as raw S16_LE bytes in a file.
void writeRaw(const std::string& path, const std::vector<std::int16_t>& samples);

// A private PulseAudio: its runtime folder, socket and home in a folder of its
// own, a null sink "scope" at 44100 Hz s16le stereo whose monitor is the
// default source. Started in the constructor, which waits until it answers;
// killed in the destructor.
class PulseServer {
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Empty when the server runs; else why not (log included).
    const std::string& error() const { return error_; }
    // "unix:<socket>", for PULSE_SERVER or the pulse plugin's `server`.
    std::string address() const { return "unix:" + dir_.file("native"); }
    // The environment for clients of this server (paplay, pactl).
    std::vector<std::string> clientEnv() const;
    pid_t pid() const { return server_ ? server_->pid() : -1; }
    // Runs `pactl args...` against this server; its exit status.
    int pactl(std::vector<std::string> args);

    // paplay `samples` (interleaved stereo) into the sink, looping them
    // `repeat` times. The player is killed when the result goes.
    std::unique_ptr<Process> play(const std::vector<std::int16_t>& samples, int repeat = 1);

    // The server dies now (the sound system goes away mid-stream).
    void kill();
    // Freezes and thaws the server: a source that delivers nothing.
    void freeze();
    void thaw();

private:
    TempDir dir_;
    std::unique_ptr<Process> server_;
    std::string error_;
    int plays_ = 0;
};

}  // namespace test_support
