// libFuzzer target for the single-instance socket's requests: the input is sent, as a second instance
// would, to a real server thread, and a stand-in for the render/UI thread takes what is posted.
//
// The rules checked on every input: a request of 1 to 4095 bytes without a zero byte is posted exactly as
// sent and acknowledged with "\"<path>\" received."; any other request is answered with its refusal and
// nothing is posted (never a shortened path, which could name another file).
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/instance/instance_pipe.h"
#include "app/window/media_request.h"
#include "foundation/thread_record.h"
#include "machine/machine_settings.h"

namespace {

struct Harness {
  std::string name;
  PipeServer server;
  std::mutex lock;
  std::vector<std::string> taken;
  std::atomic<bool> stop{false};
  std::thread taker;

  Harness() {
    gAppRunning.store(1);
    gDebugCartEnabled = 0;
    name = pipeSocketName("MorvexFuzz", "/fuzz/" + std::to_string(getpid()));
    if (!startPipeServer(&server, name)) __builtin_trap();
    taker = std::thread([this] {
      while (!stop.load()) {
        if (const char* path = gMediaRequestPath.load(std::memory_order_acquire)) {
          {
            std::lock_guard<std::mutex> guard(lock);
            taken.emplace_back(path);
          }
          gMediaRequestPath.store(nullptr, std::memory_order_release);
        }
        usleep(50);
      }
    });
  }
  ~Harness() {
    stop.store(true);
    taker.join();
    stopPipeServer(&server);
  }
  std::vector<std::string> takeAll() {
    // The acknowledgement is sent after the post, and the post only once the slot was free: wait until
    // the taker has emptied it (on a loaded host the taker may not run for a while; up to 10 s, well inside
    // the run scripts' time-out, so that a slow taker is never taken for a lost post).
    for (int i = 0; i < 200000 && gMediaRequestPath.load(std::memory_order_acquire) != nullptr; ++i) usleep(50);
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> all;
    all.swap(taken);
    return all;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness();  // lives for the whole run (the server thread keeps serving)
  if (size == 0) return 0;  // the client sends nothing for an empty path
  const std::string sent(reinterpret_cast<const char*>(data), size);
  std::string reply;
  if (!pipeClientSend(harness->name, sent, &reply)) __builtin_trap();
  const std::vector<std::string> posted = harness->takeAll();
  const size_t delivered = std::min<size_t>(size, kPipeBufferSize);  // the client sends at most this much
  const PipeRequest parsed = pipeParseRequest(sent.data(), delivered, delivered == size);
  const bool whole = size <= kMediaRequestTextSize - 1 && memchr(data, 0, size) == nullptr;
  if ((parsed == PipeRequest::kPath) != whole) __builtin_trap();
  if (whole) {
    if (posted.size() != 1 || posted[0] != sent) __builtin_trap();
    if (reply != "\"" + sent + "\" received.") __builtin_trap();
  } else {
    if (!posted.empty()) __builtin_trap();
    if (reply != pipeRequestRefusal(parsed)) __builtin_trap();
  }
  return 0;
}
