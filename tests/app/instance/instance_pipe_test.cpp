// The single-instance socket: hand-over of a path, the debug-cartridge reply, names per data folder,
// and a server that stops while it waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "app/config/settings.h"
#include "app/instance/instance_pipe.h"
#include "app/startup/startup.h"
#include "app/window/media_request.h"
#include "machine/emulation/debug_cart.h"

namespace {

std::string testName(const char* tag) { return pipeSocketName(std::string("MorvexTest-") + tag, "/tmp/" + std::to_string(getpid())); }

// Plays the render/UI thread: takes each posted request.
struct RequestTaker {
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::string lastTaken;
  std::string last() {
    std::lock_guard<std::mutex> guard(lock);
    return lastTaken;
  }
  std::thread thread{[this] {
    while (!stop.load()) {
      if (const char* path = gMediaRequestPath.load(std::memory_order_acquire)) {
        {
          std::lock_guard<std::mutex> guard(lock);
          lastTaken = path;
        }
        gMediaRequestPath.store(nullptr, std::memory_order_release);
      }
      usleep(500);
    }
  }};
  ~RequestTaker() {
    stop.store(true);
    thread.join();
  }
};

TEST(InstancePipe, NamesDifferPerDataFolderAndASecondServerIsRefused) {
  EXPECT_NE(pipeSocketName(kInstanceName, "/a/MorvexData/"), pipeSocketName(kInstanceName, "/b/MorvexData/"));
  EXPECT_EQ(pipeSocketName(kInstanceName, "/a/MorvexData/"), pipeSocketName(kInstanceName, "/a/MorvexData/"));
  const std::string name = testName("refuse");
  PipeServer first, second;
  ASSERT_TRUE(startPipeServer(&first, name));
  EXPECT_FALSE(startPipeServer(&second, name));
  stopPipeServer(&first);
  // Once the first is gone the name is free again, and a client finds nobody.
  std::string reply;
  EXPECT_FALSE(pipeClientSend(name, "x.prg", &reply));
  ASSERT_TRUE(startPipeServer(&second, name));
  stopPipeServer(&second);
}

TEST(InstancePipe, PathIsPostedAsAMediaRequestAndAcknowledged) {
  gAppRunning.store(1);
  gDebugCartEnabled = 0;
  gMediaRequestPath.store(nullptr);
  const std::string name = testName("hand");
  PipeServer server;
  ASSERT_TRUE(startPipeServer(&server, name));
  {
    RequestTaker taker;
    std::string reply;
    ASSERT_TRUE(pipeClientSend(name, "/games/disk one.d64", &reply));
    EXPECT_EQ(reply, "\"/games/disk one.d64\" received.");
    ASSERT_TRUE(pipeClientSend(name, "/games/two.prg", &reply));
    EXPECT_EQ(reply, "\"/games/two.prg\" received.");
    for (int i = 0; i < 200 && taker.last() != "/games/two.prg"; ++i) usleep(1000);
    EXPECT_EQ(taker.last(), "/games/two.prg");
  }
  stopPipeServer(&server);
  gMediaRequestPath.store(nullptr);
}

TEST(InstancePipe, DebugCartReplyWaitsForTheResult) {
  gAppRunning.store(1);
  gDebugCartEnabled = 1;
  gMediaRequestPath.store(nullptr);
  const std::string name = testName("cart");
  PipeServer server;
  ASSERT_TRUE(startPipeServer(&server, name));
  RequestTaker taker;
  std::string reply;
  std::atomic<bool> done{false};
  std::thread client([&] {
    pipeClientSend(name, "test.prg", &reply);
    done.store(true);
  });
  usleep(100000);
  EXPECT_FALSE(done.load());  // no result yet
  gDebugCartExitCode.store(0);
  gDebugCartEvent.store(1, std::memory_order_release);
  client.join();
  EXPECT_EQ(reply, "DEBUG CART result code: 0");
  stopPipeServer(&server);
  gDebugCartEnabled = 0;
}

// Closing the program while the server waits for a debug-cartridge result must not hang the shutdown.
TEST(InstancePipe, StopEndsAWaitForTheDebugCartResult) {
  gAppRunning.store(1);
  gDebugCartEnabled = 1;
  debugCartClearEvent();
  gMediaRequestPath.store(nullptr);
  const std::string name = testName("stop");
  PipeServer server;
  ASSERT_TRUE(startPipeServer(&server, name));
  RequestTaker taker;
  std::string reply = "unset";
  std::thread client([&] { pipeClientSend(name, "never.prg", &reply); });
  usleep(100000);
  const auto start = std::chrono::steady_clock::now();
  gAppRunning.store(0);
  stopPipeServer(&server);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  client.join();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 2000);
  EXPECT_EQ(reply, "");  // the client sees the connection end without a reply
  gAppRunning.store(1);
  gDebugCartEnabled = 0;
  gMediaRequestPath.store(nullptr);
}

}  // namespace
