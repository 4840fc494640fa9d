// The TCP module and the packet manager against a real loopback server that the test drives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "KSCCTcpModule.h"
#include "NetworkTestSupport.h"
#include "Packet.h"
#include "PacketManager.h"

namespace {

using nettest::Bytes;
using nettest::LoopbackServer;
using nettest::pumpFrames;
using nettest::pumpUntil;
using nettest::serverPacket;

const std::string kDid = KSCCTcpModuleNotificationDidConnect;
const std::string kFail = KSCCTcpModuleNotificationDidFailConnection;
const std::string kLost = KSCCTcpModuleNotificationDidDisConnect;
const std::string kData = KSCCTcpModuleNotificationReceivedData;

// Module and manager are singletons that outlive each test, so the fixture has to leave both idle
// and empty. Worker threads do the socket work, while notifications and packets reach the test as
// frames run: pumpUntil() runs frames while it waits, waitUntil() does not, and tests pick between
// them to control what has been delivered.
class TcpConnection : public ::testing::Test {
 protected:
  // Packets left in the shared queue are dropped first, so a test pops just its own.
  void SetUp() override {
    module = KSCCTcpModule::getInstance();
    manager = PacketManager::sharedManager();
    while (Packet* p = manager->popPacket()) p->release();
    recorder = new nettest::NotificationRecorder({kDid, kFail, kLost, kData});
  }
  void TearDown() override {
    // Leave no live connection behind for the next test.
    module->close();
    // Both live states count, since an attempt still inside its connect must end too. After 5000
    // ms the wait gives up and teardown goes on.
    pumpUntil(
        [&] {
          return module->getState() != KSCCTcpModule::kConnected &&
                 module->getState() != KSCCTcpModule::kConnecting;
        },
        5000);
    // The state can change before the report is posted, so these frames let the last notifications
    // go out while the recorder still exists.
    pumpFrames(2);
    recorder->release();
    while (Packet* p = manager->popPacket()) p->release();
  }

  // Connects to the server and returns the server's end of the connection.
  int connectTo(LoopbackServer& server) {
    // The count is taken first and compared with before + 1, so a test may connect several times.
    // The connection itself completes without a frame, but its notification needs frames, hence
    // accept() before pumping. EXPECT is used because ASSERT works only in functions returning
    // void.
    int before = recorder->count(kDid);
    manager->redirect("127.0.0.1", static_cast<int>(server.port()));
    int client = server.accept();
    EXPECT_GE(client, 0);
    EXPECT_TRUE(pumpUntil([&] { return recorder->count(kDid) == before + 1; }));
    return client;
  }

  // Pops packets until `n` were collected (or time runs out).
  std::vector<Packet*> popPackets(size_t n) {
    // May return more than `n`, since each pass empties the queue, or fewer on a timeout, so
    // callers check the size. The caller owns the packets and has to release them.
    std::vector<Packet*> got;
    pumpUntil([&] {
      while (Packet* p = manager->popPacket()) got.push_back(p);
      return got.size() >= n;
    });
    return got;
  }
  static void releaseAll(std::vector<Packet*>& packets) {
    for (Packet* p : packets) p->release();
    packets.clear();
  }

  KSCCTcpModule* module = nullptr;
  PacketManager* manager = nullptr;
  nettest::NotificationRecorder* recorder = nullptr;
  nettest::LogRecorder log;
};

TEST_F(TcpConnection, ConnectIsReportedOnceAndOnlyThenCountsAsConnected) {
  LoopbackServer server;
  // Starts true so that the test also fails if the callback never runs.
  bool connectedDuringPost = true;
  recorder->onObject = [&](const std::string& name, engine::Ref*) {
    if (name == kDid) connectedDuringPost = manager->isConnected();
  };
  manager->redirect("127.0.0.1", static_cast<int>(server.port()));
  EXPECT_FALSE(manager->isConnected());
  ASSERT_GE(server.accept(), 0);
  ASSERT_TRUE(pumpUntil([&] { return recorder->count(kDid) == 1; }));
  EXPECT_FALSE(connectedDuringPost);  // the flag changes after the post
  EXPECT_TRUE(manager->isConnected());
  // The extra frames give a repeated or late report time to show up.
  pumpFrames(30);
  EXPECT_EQ(recorder->count(kDid), 1);
  EXPECT_EQ(recorder->count(kFail) + recorder->count(kLost), 0);
  EXPECT_EQ(module->getState(), KSCCTcpModule::kConnected);
  EXPECT_GE(module->getSocketFd(), 0);
  EXPECT_EQ(log.count("changed stat 0"), 1);
  EXPECT_EQ(log.count("Success Server connecting"), 1);
  EXPECT_EQ(log.count("连接成功"), 1);
}

TEST_F(TcpConnection, RefusedPortIsReportedOnceAsAFailedConnection) {
  testsupport::RefusedPort refused;
  manager->redirect("127.0.0.1", refused.port());
  ASSERT_TRUE(pumpUntil([&] { return recorder->count(kFail) == 1; }));
  pumpFrames(20);
  EXPECT_EQ(recorder->count(kFail), 1);
  EXPECT_EQ(recorder->count(kDid) + recorder->count(kLost), 0);
  EXPECT_FALSE(manager->isConnected());
  EXPECT_EQ(module->getState(), KSCCTcpModule::kConnectFailed);
  EXPECT_EQ(log.count("Socket connect was failed."), 1);
  EXPECT_EQ(log.count("failed creating socket"), 1);
  EXPECT_EQ(log.count("changed stat 1"), 1);
  EXPECT_EQ(log.count("连接失败"), 1);
  // Both workers have ended: the descriptor is closed.
  EXPECT_TRUE(pumpUntil([&] { return module->getSocketFd() == -1; }));
}

// Port 0 stands for the port of the listening server, which is known only at run time.
struct BadTarget {
  const char* name;
  const char* host;
  int port;
};

// gtest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const BadTarget& t, std::ostream* os) { *os << t.name; }

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class TcpBadTarget : public TcpConnection, public ::testing::WithParamInterface<BadTarget> {};

TEST_P(TcpBadTarget, IsReportedAsAFailedConnectionWithoutResolvingOrConnecting) {
  LoopbackServer server;  // listening, so only the conversion can make the attempt fail
  int port = GetParam().port ? GetParam().port : static_cast<int>(server.port());
  manager->redirect(GetParam().host, port);
  ASSERT_TRUE(pumpUntil([&] { return recorder->count(kFail) == 1; }));
  EXPECT_EQ(recorder->count(kDid), 0);
  EXPECT_EQ(server.accept(200), -1);
}

// Cut to 16 bits, 65536 + 80 would become 80 and -1 would become 65535, so the range has to be
// checked before the conversion. The name localhost must fail because hosts are taken as numeric
// addresses and not resolved.
INSTANTIATE_TEST_SUITE_P(Tcp, TcpBadTarget,
                         ::testing::Values(BadTarget{"HostName", "localhost", 0},
                                           BadTarget{"Empty", "", 0},
                                           BadTarget{"OctetOutOfRange", "127.0.0.256", 0},
                                           BadTarget{"NullHost", nullptr, 0},
                                           BadTarget{"PortAbove65535", "127.0.0.1", 65536 + 80},
                                           BadTarget{"NegativePort", "127.0.0.1", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TcpConnection, PeerCloseIsReportedOnceAsADisconnection) {
  LoopbackServer server;
  int client = connectTo(server);
  server.closeClient(client);
  ASSERT_TRUE(pumpUntil([&] { return recorder->count(kLost) == 1; }));
  pumpFrames(20);
  EXPECT_EQ(recorder->count(kLost), 1);
  EXPECT_FALSE(manager->isConnected());
  EXPECT_EQ(log.count("Disconnected"), 1);
  EXPECT_EQ(log.count("丢失网络连接"), 1);
  // The report can come before the descriptor is closed, so this is waited for rather than checked
  // at once.
  EXPECT_TRUE(pumpUntil([&] { return module->getSocketFd() == -1; }));
}

TEST_F(TcpConnection, CloseShutsTheSocketAndTheDisconnectionIsReported) {
  LoopbackServer server;
  int client = connectTo(server);
  // A result of 0 tells that a live connection was shut down; with none, the module's close()
  // gives -1. The peer sees the end before any frame has run, while the report below needs frames.
  EXPECT_EQ(manager->closeSocket(), 0);
  EXPECT_TRUE(LoopbackServer::peerClosed(client));
  ASSERT_TRUE(pumpUntil([&] { return recorder->count(kLost) == 1; }));
  EXPECT_FALSE(manager->isConnected());
  EXPECT_TRUE(pumpUntil([&] { return module->getSocketFd() == -1; }));
  EXPECT_GE(log.countContaining("shutdown UnixSocket: "), 1);
}

TEST_F(TcpConnection, PacketSplitAcrossTwoReadsIsDeliveredAfterTheSecond) {
  LoopbackServer server;
  int client = connectTo(server);
  std::vector<Bytes> chunks;
  recorder->onObject = [&](const std::string& name, engine::Ref* object) {
    auto* chunk = dynamic_cast<KSCCTcpData*>(object);
    if (name == kData && chunk)
      chunks.emplace_back(chunk->getData(), chunk->getData() + chunk->getLength());
  };
  Bytes packet = serverPacket(0x0102, std::string("hello\0world", 11));
  // The packet is 12 + 11 = 23 bytes. Cutting at 7 leaves the first read with the length, the uid
  // and half of the protocol id, so the length is known but the packet is incomplete.
  Bytes first(packet.begin(), packet.begin() + 7), second(packet.begin() + 7, packet.end());
  ASSERT_TRUE(LoopbackServer::write(client, first));
  // The first part must be seen before the second is written, or TCP could hand both over in one
  // read.
  ASSERT_TRUE(pumpUntil([&] { return chunks.size() == 1; }));
  pumpFrames(5);
  EXPECT_TRUE(manager->isEmpty());
  ASSERT_TRUE(LoopbackServer::write(client, second));
  std::vector<Packet*> got = popPackets(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->getProtoId(), 0x0102);
  EXPECT_EQ(got[0]->getUid(), 7);
  EXPECT_EQ(got[0]->getLuaTableData(), std::string("hello\0world", 11));
  ASSERT_EQ(chunks.size(), 2u);  // each read posted once, with its bytes
  EXPECT_EQ(chunks[0], first);
  EXPECT_EQ(chunks[1], second);
  releaseAll(got);
}

TEST_F(TcpConnection, ChunksReadBetweenFramesAreFedInOneRunEachAfterItsNotification) {
  LoopbackServer server;
  int client = connectTo(server);
  // Logging from the notification callback puts the test's marks and the manager's packet lines
  // into one sequence, which shows their order.
  recorder->onObject = [&](const std::string& name, engine::Ref* object) {
    auto* chunk = dynamic_cast<KSCCTcpData*>(object);
    if (name == kData && chunk) engine::log("test: chunk of %u", chunk->getLength());
  };
  // Three reads with no frame in between.
  for (int i = 1; i <= 3; ++i) {
    Bytes p = serverPacket(static_cast<uint16_t>(i), std::string(static_cast<size_t>(i), 'x'));
    ASSERT_TRUE(LoopbackServer::write(client, p));
    const std::string read = "receive result code: " + std::to_string(12 + i);  // after the push
    // Waiting for each read's log line, for 13, 14 and 15 bytes, keeps the writes from merging
    // into one read. No frame runs during the wait, so three chunks are queued at the end.
    ASSERT_TRUE(nettest::waitUntil([&] { return log.count(read) == 1; }));
  }
  // Clearing here and then running exactly one frame limits the lines examined below to that
  // frame.
  log.clear();
  engine::Director::getInstance()->mainLoop(1.0f / 60);
  std::vector<std::string> order;
  for (const std::string& line : log.lines()) {
    if (line.rfind("test: ", 0) == 0 || line.rfind("packagemanager pkt id", 0) == 0 ||
        line.rfind("KSCCTcpModule begin dispatchResponseCallbacks", 0) == 0)
      order.push_back(line);
  }
  const std::vector<std::string> expected = {
      "KSCCTcpModule begin dispatchResponseCallbacks, recevDataQueue count: 3",
      "test: chunk of 13",
      "packagemanager pkt id is : 1",
      "test: chunk of 14",
      "packagemanager pkt id is : 2",
      "test: chunk of 15",
      "packagemanager pkt id is : 3"};
  EXPECT_EQ(order, expected);
}

TEST_F(TcpConnection, LargeChunkGoesOutWholeAfterTheSocketBuffersFill) {
  LoopbackServer server;
  int client = connectTo(server);
  std::vector<char> big(4 << 20);
  // Here i * 31 alone would repeat every 256 bytes; adding i >> 12 shifts the pattern by one per
  // 4096 bytes, so a lost or repeated page does not compare equal.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + (i >> 12));
  // The peer does not read during the sleep, so the 4 MiB cannot all fit at once and the worker
  // must go on from where a partial write stopped.
  module->send(big.data(), static_cast<unsigned>(big.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the socket buffers fill
  Bytes got = LoopbackServer::read(client, big.size(), 20000);
  ASSERT_EQ(got.size(), big.size());
  EXPECT_TRUE(std::memcmp(got.data(), big.data(), big.size()) == 0);
}

TEST_F(TcpConnection, TwoPacketsInOneChunkArePoppedInArrivalOrder) {
  LoopbackServer server;
  int client = connectTo(server);
  ASSERT_TRUE(
      LoopbackServer::write(client, nettest::join({serverPacket(1, "a"), serverPacket(2, "bc")})));
  // Waits for the second packet's log line instead of popping, so that both packets are still
  // queued for the isEmpty() checks.
  ASSERT_TRUE(pumpUntil([&] { return log.count("packagemanager pkt id is : 2") == 1; }));
  EXPECT_EQ(log.count("packagemanager pkt id is : 1"), 1);
  EXPECT_FALSE(manager->isEmpty());
  Packet* p1 = manager->popPacket();
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1->getProtoId(), 1);
  EXPECT_FALSE(manager->isEmpty());
  Packet* p2 = manager->popPacket();
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(p2->getProtoId(), 2);
  EXPECT_EQ(p2->getMsgData(), "bc");
  EXPECT_TRUE(manager->isEmpty());
  EXPECT_EQ(manager->popPacket(), nullptr);
  p1->release();
  p2->release();
}

TEST_F(TcpConnection, BackToBackSendsLeaveAtLeastAPauseApartInOrder) {
  LoopbackServer server;
  int client = connectTo(server);
  const int kCount = 4;
  for (int i = 0; i < kCount; ++i) manager->sendData(100 + i, 7, 1, "xyz", 3);
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  for (int i = 0; i < kCount; ++i) {
    // One packet is 12 + 3 = 15 bytes, so the time noted next belongs to that packet and not to
    // one behind it.
    Bytes got = LoopbackServer::read(client, 15);
    arrivals.push_back(std::chrono::steady_clock::now());
    Packet* expected = Packet::create(100 + i, 7, 1, "xyz", 3);
    ASSERT_EQ(got, Bytes(expected->getBuffer(), expected->getBuffer() + 15)) << "packet " << i;
    expected->release();
  }
  // The worker pauses 100 ms after each send. Arrival times carry the reader's wake-up jitter,
  // so each gap gets slack, and the whole run (three pauses) only the jitter of its two ends.
  using ms = std::chrono::milliseconds;
  for (int i = 1; i < kCount; ++i)
    EXPECT_GE(std::chrono::duration_cast<ms>(arrivals[i] - arrivals[i - 1]).count(), 50) << i;
  EXPECT_GE(std::chrono::duration_cast<ms>(arrivals.back() - arrivals.front()).count(), 270);
}

// This prefix counts the payload alone: 3 for abc, and 300 = 0x012C for the second chunk, which
// makes 302 bytes in all. A packet's own length field, by contrast, includes its header.
TEST_F(TcpConnection, SendWithDataLengthPrefixesTheBigEndianLength) {
  LoopbackServer server;
  int client = connectTo(server);
  char abc[] = {'a', 'b', 'c'};
  module->sendWithDataLength(abc, 3);
  EXPECT_EQ(LoopbackServer::read(client, 5), (Bytes{0x00, 0x03, 'a', 'b', 'c'}));
  EXPECT_EQ(log.count("SendWithDataLength"), 1);
  std::vector<char> big(300, 'q');
  module->sendWithDataLength(big.data(), 300);
  Bytes framed = LoopbackServer::read(client, 302);
  ASSERT_EQ(framed.size(), 302u);
  EXPECT_EQ(framed[0], 0x01);
  EXPECT_EQ(framed[1], 0x2C);
  EXPECT_EQ(framed[301], 'q');
}

// A length head counts its own two bytes, so 0 cannot be right, and accepting it would leave the
// framing at the same place without end. The packet before it is still delivered, the one after it
// is not.
TEST_F(TcpConnection, ZeroLengthHeadEndsTheConnectionInsteadOfStalling) {
  LoopbackServer server;
  int client = connectTo(server);
  ASSERT_TRUE(LoopbackServer::write(
      client, nettest::join({serverPacket(1, "ok"), Bytes{0x00, 0x00}, serverPacket(2, "never")})));
  ASSERT_TRUE(pumpUntil([&] { return recorder->count(kLost) == 1; }));
  EXPECT_TRUE(LoopbackServer::peerClosed(client));
  std::vector<Packet*> got = popPackets(1);
  ASSERT_EQ(got.size(), 1u);  // only the packet before the bad head
  EXPECT_EQ(got[0]->getProtoId(), 1);
  EXPECT_EQ(manager->popPacket(), nullptr);
  EXPECT_EQ(log.countContaining("bad length head 0"), 1);
  EXPECT_EQ(log.countContaining("framing error"), 1);
  releaseAll(got);
}

// The five bytes are complete by their own head, so stepping over them lands on the next head.
// That is why the connection can stay, unlike after a zero head.
TEST_F(TcpConnection, PacketShorterThanAHeaderIsDroppedAndTheStreamStaysInStep) {
  LoopbackServer server;
  int client = connectTo(server);
  ASSERT_TRUE(LoopbackServer::write(
      client, nettest::join({serverPacket(1, "first"), Bytes{0x00, 0x05, 'a', 'b', 'c'},
                             serverPacket(2, "second")})));
  std::vector<Packet*> got = popPackets(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->getMsgData(), "first");
  EXPECT_EQ(got[1]->getMsgData(), "second");
  EXPECT_EQ(log.countContaining("dropped a 5-byte packet"), 1);
  EXPECT_EQ(recorder->count(kLost), 0);
  EXPECT_TRUE(manager->isConnected());
  releaseAll(got);
}

TEST_F(TcpConnection, PacketsBeyondTheThousandPerRunArriveWithoutFurtherBytes) {
  LoopbackServer server;
  int client = connectTo(server);
  // 1500 two-byte packets (heads only) and one real packet: well over 1000 in one read.
  Bytes stream;
  // A length of two covers just the head and still moves the framing forward. The stream is 1500 *
  // 2 + 12 + 4 = 3016 bytes, and the real packet lies behind more packets than one run takes.
  for (int i = 0; i < 1500; ++i) stream.insert(stream.end(), {0x00, 0x02});
  Bytes last = serverPacket(9, "last");
  stream.insert(stream.end(), last.begin(), last.end());
  ::testing::internal::CaptureStderr();
  // Everything is written in one go, so getting the last packet shows that framing resumes without
  // new bytes to wake it.
  ASSERT_TRUE(LoopbackServer::write(client, stream));
  std::vector<Packet*> got = popPackets(1);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->getProtoId(), 9);
  EXPECT_EQ(log.countContaining("dropped a 2-byte packet"), 1500);
  // When the whole stream came in one read, one framing run stopped at its limit.
  if (log.count("receive byte cnt: 3016") == 1) {
    EXPECT_NE(err.find("count>1000\n"), std::string::npos);
  }
  releaseAll(got);
}

TEST_F(TcpConnection, ChunksQueuedBeforeAConnectionGoOutAfterItInOrder) {
  char a[] = {'1', '2'};
  char b[] = {'3', '4', '5'};
  // With no connection the chunks wait in the queue; they later go out as 2 + 3 bytes with no mark
  // between them.
  module->send(a, 2);
  module->send(b, 3);
  LoopbackServer server;
  int client = connectTo(server);
  EXPECT_EQ(LoopbackServer::read(client, 5), (Bytes{'1', '2', '3', '4', '5'}));
}

TEST_F(TcpConnection, ChunksQueuedDuringAFailedAttemptWaitForTheNextConnection) {
  testsupport::RefusedPort refused;
  manager->redirect("127.0.0.1", refused.port());
  // Queued once the refused attempt has begun. An attempt that never connected leaves the queue
  // alone, while the end of a live connection drops what is waiting (see UnsentChunks).
  manager->sendData(1, 42, 0, "kept", 4);
  ASSERT_TRUE(pumpUntil([&] { return recorder->count(kFail) == 1; }));
  LoopbackServer server;
  int client = connectTo(server);
  Bytes got = LoopbackServer::read(client, 16);
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got[7], 42);
  EXPECT_EQ(std::string(got.begin() + 12, got.end()), "kept");
}

TEST_F(TcpConnection, SendAfterCloseStillQueuesTheBytesSinceRedirectStays) {
  LoopbackServer server;
  int client = connectTo(server);
  manager->closeSocket();
  ASSERT_TRUE(pumpUntil([&] { return recorder->count(kLost) == 1; }));
  log.clear();
  // The loss has been reported by now, so this chunk waits for the next connection rather than
  // being dropped with the old one.
  manager->sendData(5, 6, 0, "later", 5);
  EXPECT_EQ(log.count("KSCCTcpModule begin Send"), 1);
  server.closeClient(client);
  int again = connectTo(server);
  Bytes got = LoopbackServer::read(again, 17);
  ASSERT_EQ(got.size(), 17u);
  EXPECT_EQ(std::string(got.begin() + 12, got.end()), "later");
}

TEST_F(TcpConnection, ReconnectEndsTheOldWorkersWhichNeverActOnTheNewConnection) {
  LoopbackServer first, second;
  int old = connectTo(first);
  int fresh = connectTo(second);
  EXPECT_TRUE(LoopbackServer::peerClosed(old));  // the old socket was shut down
  // Bytes and the end of the old connection do not reach the new one.
  pumpFrames(10);
  // Replacing a connection is not reported as a loss; such a report would make the manager count
  // itself as disconnected although the new connection is live. Both connections are reported as
  // made.
  EXPECT_EQ(recorder->count(kLost), 0);
  EXPECT_EQ(recorder->count(kDid), 2);
  EXPECT_TRUE(manager->isConnected());
  manager->sendData(1, 77, 0, "new", 3);
  Bytes got = LoopbackServer::read(fresh, 15);
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got[7], 77);
  ASSERT_TRUE(LoopbackServer::write(fresh, serverPacket(3, "to new")));
  std::vector<Packet*> packets = popPackets(1);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0]->getMsgData(), "to new");
  releaseAll(packets);
}

TEST_F(TcpConnection, ReconnectingTwoHundredTimesLeaksNoThreadsOrDescriptors) {
  LoopbackServer server;
  // Settle first: one connection made and ended, so the counts hold only what stays.
  server.closeClient(connectTo(server));
  ASSERT_TRUE(pumpUntil([&] { return recorder->count(kLost) == 1; }));
  ASSERT_TRUE(pumpUntil([&] { return module->getSocketFd() == -1; }));
  const int threads = nettest::threadCount();
  const int descriptors = nettest::descriptorCount();
  // Each round redirects without waiting for the loss of the one before, so workers of several
  // connections can overlap.
  for (int i = 0; i < 200; ++i) {
    int client = connectTo(server);
    ASSERT_GE(client, 0) << "round " << i;
    server.closeClient(client);
  }
  module->close();
  ASSERT_TRUE(pumpUntil([&] { return module->getSocketFd() == -1; }));
  // Workers end in their own time, so the counts are waited for. Using <= allows for an unrelated
  // thread having ended meanwhile.
  EXPECT_TRUE(pumpUntil([&] { return nettest::threadCount() <= threads; }))
      << nettest::threadCount() << " threads, " << threads << " before";
  EXPECT_TRUE(pumpUntil([&] { return nettest::descriptorCount() <= descriptors; }))
      << nettest::descriptorCount() << " descriptors, " << descriptors << " before";
  EXPECT_EQ(recorder->count(kDid), 201);  // once per connection
}

TEST_F(TcpConnection, CloseWithNoConnectionOrWhileConnectingIsHarmless) {
  EXPECT_EQ(module->close(), -1);  // no live connection: nothing to shut down
  // A connect that stays pending (the kernel lists its SYN as sent): close() ends the attempt as
  // a failed connection.
  nettest::StalledListener stalled;
  manager->redirect("127.0.0.1", static_cast<int>(stalled.port()));
  // The close() below has to come while the worker is inside its connect, so the test waits until
  // the kernel shows the attempt.
  ASSERT_TRUE(nettest::waitUntil([&] { return nettest::connectPendingTo(stalled.port()); }))
      << "the reader never got inside its connect";
  module->close();
  // The second call comes while the attempt is already ending, and must not lead to a second
  // failure report.
  module->close();
  ASSERT_TRUE(pumpUntil([&] { return recorder->count(kFail) == 1; }));
  EXPECT_EQ(recorder->count(kDid) + recorder->count(kLost), 0);
  EXPECT_EQ(log.count("Socket connect was failed."), 1);
  EXPECT_TRUE(pumpUntil([&] { return module->getSocketFd() == -1; }));
}

TEST_F(TcpConnection, PendingConnectIsEndedByTheNextConnectWithoutAReport) {
  nettest::StalledListener stalled;
  LoopbackServer server;
  // The count with one live connection (two workers, and any thread a sanitizer adds lazily).
  connectTo(server);
  const int threads = nettest::threadCount();
  manager->redirect("127.0.0.1", static_cast<int>(stalled.port()));
  ASSERT_TRUE(nettest::waitUntil([&] { return nettest::connectPendingTo(stalled.port()); }))
      << "the reader never got inside its connect";
  connectTo(server);
  pumpFrames(10);
  // Unlike close(), a new redirect ends a pending attempt silently: a failure report now would
  // speak of a target that has been replaced.
  EXPECT_EQ(recorder->count(kFail) + recorder->count(kLost), 0);
  EXPECT_EQ(recorder->count(kDid), 2);
  EXPECT_TRUE(manager->isConnected());
  // The pending attempt's workers have ended: again one connection's two.
  EXPECT_TRUE(pumpUntil([&] { return nettest::threadCount() <= threads; }))
      << nettest::threadCount() << " threads, " << threads << " before";
}

TEST_F(TcpConnection, PeerThatSendsAndClosesBeforeAFrameIsReportedConnectedThenLost) {
  LoopbackServer server;
  manager->redirect("127.0.0.1", static_cast<int>(server.port()));
  int client = server.accept();
  ASSERT_GE(client, 0);
  ASSERT_TRUE(
      LoopbackServer::write(client, nettest::join({serverPacket(1, "a"), serverPacket(2, "b")})));
  server.closeClient(client);
  // No frame has run yet: the reader has seen the whole life of the connection.
  ASSERT_TRUE(
      nettest::waitUntil([&] { return module->getState() == KSCCTcpModule::kDisconnected; }));
  // The state follows the worker at once, but the reports wait for a frame and come out in order,
  // connected before lost.
  ASSERT_TRUE(pumpUntil([&] { return recorder->count(kLost) == 1; }));
  std::vector<std::string> reports;
  // Data posts are left out, because how many reads the bytes take is up to TCP.
  for (const std::string& post : recorder->posts)
    if (post != kData) reports.push_back(post);
  EXPECT_EQ(reports, (std::vector<std::string>{kDid, kLost}));
  EXPECT_FALSE(manager->isConnected());
  // Packets received before the end are still delivered after the loss.
  std::vector<Packet*> got = popPackets(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->getProtoId(), 1);
  EXPECT_EQ(got[1]->getProtoId(), 2);
  releaseAll(got);
}

// Chunks still waiting when a live connection ends are not sent on the next one (which may be
// another server): whether the connection is replaced by a redirect or lost.
class UnsentChunks : public TcpConnection, public ::testing::WithParamInterface<bool> {};

// Ten chunks need about a second at 100 ms each, so ending the connection at once leaves most
// unsent. Had one survived, byte 7 of the first packet read, the low byte of its protocol id,
// would be between 100 and 109 instead of 55.
TEST_P(UnsentChunks, AreDroppedWhenTheirConnectionEnds) {
  const bool replaced = GetParam();
  LoopbackServer first, second;
  int old = connectTo(first);
  const std::string body(1000, 'q');
  // The send worker pauses 100 ms after each chunk: most of these are still queued below.
  for (int i = 0; i < 10; ++i) manager->sendData(1, 100 + i, 0, body.data(), 1000);
  if (!replaced) {
    first.closeClient(old);
    ASSERT_TRUE(pumpUntil([&] { return recorder->count(kLost) == 1; }));
  }
  int fresh = connectTo(second);
  manager->sendData(1, 55, 0, "fresh", 5);
  Bytes got = LoopbackServer::read(fresh, 17);
  ASSERT_EQ(got.size(), 17u);
  EXPECT_EQ(got[7], 55) << "the first bytes on the new connection are its own packet";
  EXPECT_EQ(log.countContaining("unsent chunks"), 1);
}

INSTANTIATE_TEST_SUITE_P(ReplacedOrLost, UnsentChunks, ::testing::Bool());

TEST_F(TcpConnection, PeerSendingPastTheReceiveLimitIsCutOffAndReported) {
  // The limit is static and so shared with later tests, which is why it is saved here and put back
  // at the end. The checks use EXPECT, since the early return of a failed ASSERT would skip that.
  const unsigned saved = KSCCTcpModule::getReceiveLimit();
  KSCCTcpModule::setReceiveLimit(0);  // the smallest limit there is (68 KiB)
  LoopbackServer server;
  int client = connectTo(server);
  // No frame runs meanwhile, so the main thread takes nothing: the received chunks pile up.
  Bytes flood;
  // 300 packets of 12 + 988 bytes make 300000 bytes, over four times the 68 * 1024 = 69632
  // allowed.
  for (int i = 0; i < 300; ++i)
    flood = nettest::join({flood, serverPacket(9, std::string(988, 'f'))});
  LoopbackServer::write(client, flood);  // may fail once the client has cut the connection
  // Nothing drains the chunks during this wait, so the limit has to be noticed off the main
  // thread. The loss is reported once frames run again.
  EXPECT_TRUE(nettest::waitUntil([&] { return log.countContaining("framing failure") == 1; }));
  EXPECT_TRUE(pumpUntil([&] { return recorder->count(kLost) == 1; }));
  EXPECT_TRUE(LoopbackServer::peerClosed(client));
  KSCCTcpModule::setReceiveLimit(saved);
}

}  // namespace
