/*
 * Checks how a second launch finds the running instance and hands over its arguments.
 * SingleInstance::acquire gives the first launch an object that holds the lock, and a later one an
 * empty result after passing its arguments on. The first instance receives them once listen() has
 * been called, which may happen later than the hand-over starts. The data folder decides which
 * launches belong together, and the run folder holds the lock file.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/single_instance.hpp"
#include "support/squat.hpp"
#include "support/temp_dir.hpp"
#include "support/timing.hpp"

namespace quillon::platform {
namespace {

using testing::TempDir;

// Collects what second launches hand over.
class Inbox {
 public:
  std::function<void(SecondLaunch)> receiver() {
    // Launches may arrive on a thread other than the test's, so the list is guarded by the mutex.
    // The lambda keeps a pointer to the Inbox; the tests declare the inbox before the instance, so
    // the instance is destroyed first.
    return [this](SecondLaunch launch) {
      std::lock_guard lock(mutex_);
      launches_.push_back(std::move(launch));
      arrived_.notify_all();
    };
  }
  std::optional<SecondLaunch> wait_first() {
    std::unique_lock lock(mutex_);
    // The predicate covers a launch that arrived before the wait began as well as spurious
    // wake-ups. The limit only matters on failure.
    arrived_.wait_for(lock, testing::scaled(std::chrono::seconds(5)), [&] { return !launches_.empty(); });
    // Empty after the time limit, so a lost launch fails the test instead of hanging it.
    if (launches_.empty()) return std::nullopt;
    return launches_.front();
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return launches_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<SecondLaunch> launches_;
};

TEST(SingleInstance, SecondLaunchHandsItsArgumentsAndFolderToTheFirst) {
  TempDir root;
  Inbox inbox;
  auto first = SingleInstance::acquire(root / "run", root / "data" / "com.tellaro.quillon", {"tellaro-quillon"});
  ASSERT_TRUE(first);
  first->listen(inbox.receiver());

  // The empty argument and the one with a line break would be lost or split if the message were
  // cut at newlines or skipped empty parts.
  const std::vector<std::string> arguments{"tellaro-quillon", "tellaro-quillon://open?x=1", "", "with space\nand line"};
  EXPECT_FALSE(SingleInstance::acquire(root / "run", root / "data" / "com.tellaro.quillon", arguments));
  const auto launch = inbox.wait_first();
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->arguments, arguments);
  // Both launches happen in this process, so its own current folder is the expected one.
  EXPECT_EQ(launch->working_folder, std::filesystem::current_path().string());
}

TEST(SingleInstance, DifferentApplicationFoldersDoNotMeet) {
  TempDir root;
  auto first = SingleInstance::acquire(root / "run", root / "one", {"p"});
  // The run folder is shared and both instances are alive together, so the data folder alone has
  // to keep them apart.
  auto second = SingleInstance::acquire(root / "run", root / "two", {"p"});
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
}

TEST(SingleInstance, LockIsFreeAgainAfterTheFirstEnds) {
  TempDir root;
  for (int round = 0; round < 3; ++round) {
    auto instance = SingleInstance::acquire(root / "run", root / "data", {"p"});
    ASSERT_TRUE(instance) << round;
    // Listening is started so that each round also ends an instance with an active listener,
    // before the next round acquires the same lock.
    instance->listen([](SecondLaunch) {});
  }
}

TEST(SingleInstance, HandOverWaitsForAFirstThatIsNotListeningYet) {
  TempDir root;
  Inbox inbox;
  auto first = SingleInstance::acquire(root / "run", root / "data", {"p"});
  ASSERT_TRUE(first);
  std::thread late([&] {
    // The delay lets the hand-over begin while nobody is listening, so acquire has to keep trying
    // for a while instead of giving up at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first->listen(inbox.receiver());
  });
  // Not an ASSERT: returning here with the thread still joinable would end the process through
  // std::terminate.
  EXPECT_FALSE(SingleInstance::acquire(root / "run", root / "data", {"p", "late"}));
  late.join();
  const auto launch = inbox.wait_first();
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->arguments, (std::vector<std::string>{"p", "late"}));
}

TEST(SingleInstance, RuntimeFolderTooLongForASocketPathStillWorks) {
  TempDir root;
  // A Unix socket path on Linux holds 108 bytes, so this 120-character folder name alone is too
  // long and the socket cannot be a file in it.
  const auto run = root / std::string(120, 'r');
  Inbox inbox;
  auto first = SingleInstance::acquire(run, root / "data", {"p"});
  ASSERT_TRUE(first);
  first->listen(inbox.receiver());
  EXPECT_FALSE(SingleInstance::acquire(run, root / "data", {"p", "x"}));
  ASSERT_TRUE(inbox.wait_first());
  EXPECT_EQ(inbox.count(), 1u);
}

TEST(SingleInstance, AnAbstractNameTakenByAnotherUserDoesNotStopTheStart) {
  TempDir root;
  const auto run = root / std::string(120, 'r');
  const auto data = root / "data";
  // The name derives from the data folder alone, so the test can work it out and occupy it before
  // the first launch.
  testing::AbstractNameSquatter squatter(detail::instance_socket_name(data));
  // Without the name really taken, the rest of the test would prove nothing.
  ASSERT_TRUE(squatter.bound());

  Inbox inbox;
  auto first = SingleInstance::acquire(run, data, {"p"});
  ASSERT_TRUE(first);
  first->listen(inbox.receiver());
  // The second launch finds the name the first one bound instead.
  EXPECT_FALSE(SingleInstance::acquire(run, data, {"p", "tellaro-quillon://x"}));
  const auto launch = inbox.wait_first();
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->arguments, (std::vector<std::string>{"p", "tellaro-quillon://x"}));
  EXPECT_FALSE(squatter.received_anything());
}

TEST(SingleInstance, ASecondLaunchHandsNothingToAListenerOfAnotherUser) {
  TempDir root;
  const auto run = root / std::string(120, 'r');
  const auto data = root / "data";
  // A running instance holds the lock but has not published its name yet; another user holds
  // the usual one.
  auto first = SingleInstance::acquire(run, data, {"p"});
  ASSERT_TRUE(first);
  // Ending the instance frees the lock but leaves its file behind, which the test then opens
  // without O_CREAT and locks itself.
  first.reset();
  const auto lock_file = run / (detail::instance_socket_name(data) + ".lock");
  const int lock = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  // flock locks belong to the open file description, so this one also blocks an acquire in the
  // same process that opens the file anew.
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  // With the name file gone, a second launch cannot learn which name the lock holder listens on.
  std::filesystem::remove(run / (detail::instance_socket_name(data) + ".name"));
  testing::AbstractNameSquatter squatter(detail::instance_socket_name(data));
  ASSERT_TRUE(squatter.bound());

  // The held lock still means that another instance runs, so the result is empty even though
  // nothing could be handed over.
  EXPECT_FALSE(SingleInstance::acquire(run, data, {"p", "tellaro-quillon://secret"}));
  // Leaves time for a message already under way to arrive; checking at once could miss it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(squatter.received_anything());
  ::close(lock);
}

}  // namespace
}  // namespace quillon::platform
