// The single-instance socket: hand-over of a path, the debug-cartridge reply, names per data folder,
// and a server that stops while it waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/config/settings.h"
#include "app/instance/instance_pipe.h"
#include "app/startup/startup.h"
#include "app/window/media_request.h"
#include "machine/emulation/debug_cart.h"

namespace {

std::string testName(const char* tag) { return pipeSocketName(std::string("MorvexTest-") + tag, "/tmp/" + std::to_string(getpid())); }

// Plays the render/UI thread: takes each posted request, after holding it for holdUs.
struct RequestTaker {
  explicit RequestTaker(int holdUs = 0) : hold(holdUs) {}
  const int hold;
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::vector<std::string> taken;
  std::string last() {
    std::lock_guard<std::mutex> guard(lock);
    return taken.empty() ? std::string() : taken.back();
  }
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> guard(lock);
    return taken;
  }
  std::thread thread{[this] {
    while (!stop.load()) {
      if (const char* path = gMediaRequestPath.load(std::memory_order_acquire)) {
        if (hold) usleep(hold);
        {
          std::lock_guard<std::mutex> guard(lock);
          taken.push_back(path);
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
  // The result may only come once the server has taken the request (it forgets older results then).
  for (int i = 0; i < 10000 && taker.last() != "test.prg"; ++i) usleep(1000);
  EXPECT_EQ(taker.last(), "test.prg");
  usleep(50000);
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

int64_t msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Two second instances at once: the server takes them one after the other, each request is posted only
// once the previous one has been taken, and both are acknowledged.
TEST(InstancePipe, TwoClientsInQuickSuccessionAreServedInTurn) {
  gAppRunning.store(1);
  gDebugCartEnabled = 0;
  gMediaRequestPath.store(nullptr);
  const std::string name = testName("pair");
  PipeServer server;
  ASSERT_TRUE(startPipeServer(&server, name));
  {
    RequestTaker taker(100000);  // the render/UI thread needs a while for each file
    std::string replyA = "unset", replyB = "unset";
    bool sentA = false, sentB = false;
    const auto start = std::chrono::steady_clock::now();
    std::thread a([&] { sentA = pipeClientSend(name, "/games/a.d64", &replyA); });
    std::thread b([&] { sentB = pipeClientSend(name, "/games/b.prg", &replyB); });
    a.join();
    b.join();
    EXPECT_LT(msSince(start), 3000);
    EXPECT_TRUE(sentA);
    EXPECT_TRUE(sentB);
    EXPECT_EQ(replyA, "\"/games/a.d64\" received.");
    EXPECT_EQ(replyB, "\"/games/b.prg\" received.");
    for (int i = 0; i < 1000 && taker.all().size() < 2; ++i) usleep(1000);
    std::vector<std::string> taken = taker.all();
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, (std::vector<std::string>{"/games/a.d64", "/games/b.prg"}));
  }
  stopPipeServer(&server);
  gMediaRequestPath.store(nullptr);
}

// Twenty second instances started at once, each with a file: the server's queue holds them all, every
// one is served in turn and acknowledged, and every file reaches the render/UI thread.
TEST(InstancePipe, TwentyClientsAtOnceAreAllServed) {
  gAppRunning.store(1);
  gDebugCartEnabled = 0;
  gMediaRequestPath.store(nullptr);
  const std::string name = testName("twenty");
  PipeServer server;
  ASSERT_TRUE(startPipeServer(&server, name));
  {
    RequestTaker taker(20000);  // the render/UI thread needs a while for each file
    constexpr int kClients = 20;
    std::vector<std::string> replies(kClients, "unset");
    std::vector<PipeHandOver> results(kClients, PipeHandOver::kNoServer);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.emplace_back([&, i] {
        results[i] = pipeClientHandOver(name, "/games/" + std::to_string(i) + ".prg", &replies[i], kPipeBusyTimeoutMs);
      });
    }
    for (std::thread& client : clients) client.join();
    std::vector<std::string> expected;
    for (int i = 0; i < kClients; ++i) {
      const std::string path = "/games/" + std::to_string(i) + ".prg";
      EXPECT_EQ(results[i], PipeHandOver::kServed) << path;
      EXPECT_EQ(replies[i], "\"" + path + "\" received.");
      expected.push_back(path);
    }
    for (int i = 0; i < 5000 && taker.all().size() < kClients; ++i) usleep(1000);
    std::vector<std::string> taken = taker.all();
    std::sort(taken.begin(), taken.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(taken, expected);
  }
  stopPipeServer(&server);
  gMediaRequestPath.store(nullptr);
}

// The instance's own file is the first request, before any file handed over to it.
TEST(InstancePipe, TheOwnFileIsPostedBeforeTheServerServes) {
  gAppRunning.store(1);
  gDebugCartEnabled = 0;
  gMediaRequestPath.store(nullptr);
  const std::string name = testName("own");
  PipeServer server;
  ASSERT_TRUE(startPipeServer(&server, name, "/games/own.d64"));
  const char* pending = gMediaRequestPath.load();
  ASSERT_NE(pending, nullptr);
  EXPECT_STREQ(pending, "/games/own.d64");
  {
    RequestTaker taker;
    std::string reply;
    ASSERT_EQ(pipeClientHandOver(name, "/games/other.prg", &reply, kPipeBusyTimeoutMs), PipeHandOver::kServed);
    for (int i = 0; i < 2000 && taker.all().size() < 2; ++i) usleep(1000);
    EXPECT_EQ(taker.all(), (std::vector<std::string>{"/games/own.d64", "/games/other.prg"}));
  }
  stopPipeServer(&server);
  gMediaRequestPath.store(nullptr);
  // Without a server the client says so.
  std::string reply;
  EXPECT_EQ(pipeClientHandOver(name, "/games/x.prg", &reply, 100), PipeHandOver::kNoServer);
  EXPECT_EQ(pipeHandOverFailureText(PipeHandOver::kNoServer, "/games/x.prg"),
            "No running instance answered: \"/games/x.prg\" was not handed over.");
}

// While the server waits for a debug-cartridge result on behalf of one client, another one finds it busy
// and is told so at once; its file is not opened.
TEST(InstancePipe, ABusyServerTurnsAnotherClientAwayAtOnce) {
  gAppRunning.store(1);
  gDebugCartEnabled = 1;
  debugCartClearEvent();
  gMediaRequestPath.store(nullptr);
  const std::string name = testName("busy");
  PipeServer server;
  ASSERT_TRUE(startPipeServer(&server, name));
  RequestTaker taker;
  std::string first;
  std::thread client([&] { pipeClientSend(name, "test.prg", &first); });
  for (int i = 0; i < 2000 && taker.last() != "test.prg"; ++i) usleep(1000);
  ASSERT_EQ(taker.last(), "test.prg");
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    std::string reply = "unset";
    EXPECT_EQ(pipeClientHandOver(name, "other.prg", &reply, kPipeBusyTimeoutMs), PipeHandOver::kRefused);
    EXPECT_LT(msSince(start), 1000);
    EXPECT_EQ(reply, kPipeBusyRefusal);
  }
  gDebugCartExitCode.store(7);
  gDebugCartEvent.store(1, std::memory_order_release);
  client.join();
  EXPECT_EQ(first, "DEBUG CART result code: 7");
  EXPECT_EQ(taker.all(), std::vector<std::string>{"test.prg"});
  stopPipeServer(&server);
  gDebugCartEnabled = 0;
  gDebugCartExitCode.store(0);
  gMediaRequestPath.store(nullptr);
}

// A client that connects and never sends its request cannot hold up the next one for long.
TEST(InstancePipe, ASilentClientIsDroppedForTheNext) {
  gAppRunning.store(1);
  gDebugCartEnabled = 0;
  gMediaRequestPath.store(nullptr);
  const std::string name = testName("silent");
  PipeServer server;
  ASSERT_TRUE(startPipeServer(&server, name));
  RequestTaker taker;
  const int silent = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path + 1, name.data(), std::min(name.size(), sizeof(address.sun_path) - 1));
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::min(name.size(), sizeof(address.sun_path) - 1));
  ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
  const auto start = std::chrono::steady_clock::now();
  std::string reply;
  ASSERT_TRUE(pipeClientSend(name, "next.tap", &reply));
  EXPECT_EQ(reply, "\"next.tap\" received.");
  EXPECT_LT(msSince(start), 5000);
  close(silent);
  stopPipeServer(&server);
  gMediaRequestPath.store(nullptr);
}

// A storm of signals whose handler is installed without SA_RESTART interrupts the server's and the
// client's reads, sends and waits: every path still arrives whole and every reply comes back.
void ignoreSignal(int) {}

TEST(InstancePipe, SignalStormLosesNoPathAndNoReply) {
  struct sigaction action = {}, previous = {};
  action.sa_handler = ignoreSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: interrupted calls fail with EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  gAppRunning.store(1);
  gDebugCartEnabled = 0;
  gMediaRequestPath.store(nullptr);
  const std::string name = testName("storm");
  PipeServer server;
  ASSERT_TRUE(startPipeServer(&server, name));
  std::atomic<bool> stop{false};
  std::thread storm([&] {
    while (!stop.load()) {
      kill(getpid(), SIGUSR1);
      usleep(20);
    }
  });
  {
    RequestTaker taker;
    for (int i = 0; i < 20; ++i) {
      const std::string path = "/games/storm-" + std::to_string(i) + "-" + std::string(3000, char('a' + i));
      std::string reply;
      ASSERT_TRUE(pipeClientSend(name, path, &reply)) << i;
      EXPECT_EQ(reply, "\"" + path + "\" received.") << i;
      // The taker is a thread of its own: on a loaded host it may take a while to get its turn.
      for (int wait = 0; wait < 2000 && taker.last() != path; ++wait) usleep(5000);
      EXPECT_EQ(taker.last(), path) << i;
    }
  }
  stop.store(true);
  storm.join();
  stopPipeServer(&server);
  sigaction(SIGUSR1, &previous, nullptr);
  gMediaRequestPath.store(nullptr);
}

}  // namespace

namespace {

// What the server makes of a request's bytes: a path is taken only when whole.
TEST(InstancePipe, RequestBytesAreTakenOnlyAsAWholePath) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    bool finished;
    PipeRequest expected;
  };
  const std::string longest(kMediaRequestTextSize - 1, 'a');
  const Case cases[] = {
      {"/games/disk one.d64", true, PipeRequest::kPath},
      {"", true, PipeRequest::kEmpty},
      {"x.prg\0.d64"s, true, PipeRequest::kZeroByte},
      {"\0"s, true, PipeRequest::kZeroByte},
      {longest, true, PipeRequest::kPath},
      {longest + "b", true, PipeRequest::kTooLong},
      {std::string(kPipeBufferSize, 'c'), false, PipeRequest::kTooLong},
      {"half/a/pa", false, PipeRequest::kUnfinished},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pipeParseRequest(c.bytes.data(), c.bytes.size(), c.finished), c.expected) << c.bytes.size();
  }
}

// A path the media request cannot hold whole, or one with a zero byte, is refused with a reply and never
// posted in a shortened form (which could name another file); the next good path is served.
TEST(InstancePipe, OverLongAndZeroBytePathsAreRefusedNotShortened) {
  using namespace std::string_literals;
  gAppRunning.store(1);
  gDebugCartEnabled = 0;
  gMediaRequestPath.store(nullptr);
  const std::string name = testName("refuse");
  PipeServer server;
  ASSERT_TRUE(startPipeServer(&server, name));
  {
    RequestTaker taker;
    std::string reply;
    const std::string tooLong = "/tmp/" + std::string(kMediaRequestTextSize, 'x') + ".prg";
    ASSERT_TRUE(pipeClientSend(name, tooLong, &reply));
    EXPECT_EQ(reply, "Refused: the path is longer than 4095 bytes.");
    ASSERT_TRUE(pipeClientSend(name, std::string(kPipeBufferSize + 100, 'y'), &reply));
    EXPECT_EQ(reply, "Refused: the path is longer than 4095 bytes.");
    ASSERT_TRUE(pipeClientSend(name, "game.prg\0/etc/passwd"s, &reply));
    EXPECT_EQ(reply, "Refused: the path holds a zero byte.");
    ASSERT_TRUE(pipeClientSend(name, "/games/good.prg", &reply));
    EXPECT_EQ(reply, "\"/games/good.prg\" received.");
    for (int i = 0; i < 200 && taker.last() != "/games/good.prg"; ++i) usleep(1000);
    EXPECT_EQ(taker.all(), std::vector<std::string>{"/games/good.prg"});
  }
  stopPipeServer(&server);
  gMediaRequestPath.store(nullptr);
}

struct PathCase {
  const char* path;
  const char* folder;
  const char* handed;
};
const PathCase kPathCases[] = {
    {"game.prg", "/home/user/games", "/home/user/games/game.prg"},
    {"game.prg", "/home/user/games/", "/home/user/games/game.prg"},
    {"./disks/a.d64", "/data", "/data/disks/a.d64"},
    {"../tunes/x.sid", "/data/c64", "/data/c64/../tunes/x.sid"},
    {"/abs/olute.tap", "/elsewhere", "/abs/olute.tap"},
    {"", "/elsewhere", ""},
    {"rel.crt", "", "rel.crt"},
};

TEST(InstancePipe, ARelativePathIsResolvedByTheInstanceThatHandsItOver) {
  for (const PathCase& c : kPathCases) EXPECT_EQ(instanceAbsolutePath(c.path, c.folder), c.handed) << c.path;
}

}  // namespace
