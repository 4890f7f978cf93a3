// The ALSA back end of `TonePlayer`: one thread that takes tones from a
// queue in order, synthesises each and writes it to the device with
// blocking writes, so tones play one after another.
#include <alsa/asoundlib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "audio/tone.hpp"
#include "base/thread_name.hpp"

namespace mossvane {
namespace {

class AlsaTonePlayer final : public TonePlayer {
 public:
  explicit AlsaTonePlayer(snd_pcm_t* pcm) : pcm_(pcm), thread_([this](std::stop_token stop) { run(stop); }) {}

  ~AlsaTonePlayer() override {
    thread_.request_stop();
    cv_.notify_all();
    thread_.join();
    snd_pcm_close(pcm_);
  }

  void append(const Tone& tone) override {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(tone);
    }
    cv_.notify_one();
  }

 private:
  void run(std::stop_token stop) {
    set_current_thread_name("tone-player");
    for (;;) {
      Tone tone;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, stop, [this] { return !queue_.empty(); });
        if (stop.stop_requested()) return;
        tone = queue_.front();
        queue_.pop_front();
      }
      play(synthesize_tone(tone));
    }
  }

  void play(const std::vector<float>& samples) {
    std::size_t done = 0;
    while (done < samples.size()) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples.data() + done, samples.size() - done);
      if (n < 0) {
        if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return;  // give up on this tone
        continue;
      }
      done += static_cast<std::size_t>(n);
    }
  }

  snd_pcm_t* pcm_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<Tone> queue_;
  std::jthread thread_;
};

snd_pcm_t* open_device(const char* name) {
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
  // 100 ms of latency keeps a chime responsive without underruns.
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kToneSampleRate, 1,
                         100'000) < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

// ALSA prints its own complaints to standard error; a machine without sound
// is an ordinary case here and stays quiet.
void quiet_handler(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::unique_ptr<TonePlayer> open_alsa_tone_player() {
  snd_lib_error_set_handler(quiet_handler);
  if (snd_pcm_t* pcm = open_device("default")) return std::make_unique<AlsaTonePlayer>(pcm);
  // The default failed: the other playback devices in the order ALSA lists
  // them.
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0) return nullptr;
  std::unique_ptr<TonePlayer> player;
  for (void** h = hints; *h != nullptr && !player; ++h) {
    char* name = snd_device_name_get_hint(*h, "NAME");
    char* io = snd_device_name_get_hint(*h, "IOID");
    const bool output = io == nullptr || std::string(io) == "Output";
    if (name != nullptr && output && std::string(name) != "null") {
      if (snd_pcm_t* pcm = open_device(name)) player = std::make_unique<AlsaTonePlayer>(pcm);
    }
    std::free(name);
    std::free(io);
  }
  snd_device_name_free_hint(hints);
  return player;
}

}  // namespace mossvane
