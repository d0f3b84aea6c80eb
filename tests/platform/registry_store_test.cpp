/*
 * Tests the registry Store, which keeps a Key tree in a text file. read loads the tree, and a
 * missing file is an empty tree. update hands the root to a caller's change and writes the whole
 * tree back, with a registry.reg.lock file beside it. Each fixture test runs in a TempRegistry
 * whose registry_ is also the default location. The failure cases check that a corrupt,
 * uncreatable, over-limit, oversized or non-regular file is reported without losing the old
 * contents. Several processes updating at once must all keep their changes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "registry/reg_text.h"
#include "registry/store.h"
#include "sample_registry.h"
#include "temp_registry.h"

namespace {

using tarn::platform::registry::Key;
using tarn::platform::registry::Store;
using tarn_test::sample_tree;

TEST(RegistryLocation, FollowsTheEnvironment) {
  ::setenv("CORVI_REGISTRY", "/x/r.reg", 1);
  // A non-empty CORVI_REGISTRY is used as it stands. When it is empty, the path falls back to
  // HOME/.local/share/corvi/registry.reg.
  EXPECT_EQ(tarn::platform::registry::default_location(), "/x/r.reg");
  ::setenv("CORVI_REGISTRY", "", 1);
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(tarn::platform::registry::default_location(),
            "/home/someone/.local/share/corvi/registry.reg");
  ::unsetenv("CORVI_REGISTRY");
}

using RegistryStore = TempRegistry;

TEST_F(RegistryStore, MissingFileIsAnEmptyRegistry) {
  Key root;
  EXPECT_TRUE(Store(registry_).read(root).ok());
  EXPECT_TRUE(root.empty());
}

TEST_F(RegistryStore, UpdateWritesTheWholeTreeAndLeavesNoTemporaryFile) {
  const Store store = Store::at_default_location();
  ASSERT_EQ(store.path(), registry_);
  // The first change replaces the whole root. The second change sees that result and adds one key
  // to it.
  ASSERT_TRUE(store.update([](Key& root) { root = sample_tree(); }).ok());
  ASSERT_TRUE(store.update([](Key& root) { root.create("Second"); }).ok());
  Key expected = sample_tree();
  expected.create("Second");
  Key root;
  ASSERT_TRUE(store.read(root).ok());
  EXPECT_EQ(root, expected);
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "corvi")) {
    files.insert(entry.path().filename().string());
  }
  // Only the registry file and its lock remain afterwards, so any temporary file used for writing
  // is gone.
  EXPECT_EQ(files, (std::set<std::string>{"registry.reg", "registry.reg.lock"}));
}

TEST_F(RegistryStore, CorruptFileIsReportedAndNeverOverwritten) {
  std::filesystem::create_directories(dir_ / "corvi");
  std::ofstream(registry_) << "Windows Registry Editor Version 5.00\n\"stray\"=\"value\"\n";
  const Store store(registry_);
  Key root;
  const auto read = store.read(root);
  EXPECT_NE(read.error.find("registry file " + registry_ + " is corrupt: line 2"),
            std::string::npos)
      << read.error;
  bool changed = false;
  // update fails before the change function is ever called, and the corrupt bytes stay on disk
  // exactly as they were.
  EXPECT_FALSE(store.update([&](Key&) { changed = true; }).ok());
  EXPECT_FALSE(changed);
  EXPECT_EQ(slurp(registry_), "Windows Registry Editor Version 5.00\n\"stray\"=\"value\"\n");
}

TEST_F(RegistryStore, LocationThatCannotBeCreatedGivesAnError) {
  // A plain file stands where a folder is needed, so creating the folder fails. check_writable
  // reports the same without writing anything.
  std::ofstream(dir_ / "plain-file") << "x";
  const Store store((dir_ / "plain-file" / "registry.reg").string());
  const auto status = store.update([](Key& root) { root.create("A"); });
  EXPECT_NE(status.error.find("cannot create the registry folder"), std::string::npos)
      << status.error;
  EXPECT_FALSE(store.check_writable().ok());
  EXPECT_TRUE(Store(registry_).check_writable().ok());
}

// A write that fails half-way (here: the file size limit, which binds root too) must leave the
// old registry exactly as it was and no temporary file behind.
TEST_F(RegistryStore, FailedWriteLeavesTheOldFileIntact) {
  const Store store(registry_);
  ASSERT_TRUE(
      store.update([](Key& root) { root.create("Old")->set("", std::string("kept")); }).ok());
  const std::string before = slurp(registry_);

  ::signal(SIGXFSZ, SIG_IGN);
  // SIGXFSZ is ignored just above, so going past the limit makes the write fail with an error
  // instead of killing the process. The old limit is saved to be restored straight after the
  // update.
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // A 4096-byte limit against a 10000-byte value makes the write stop partway.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto status =
      store.update([](Key& root) { root.create("Big")->set("", std::string(10000, 'x')); });
  ::setrlimit(RLIMIT_FSIZE, &saved);

  EXPECT_NE(status.error.find("cannot write"), std::string::npos) << status.error;
  EXPECT_EQ(slurp(registry_), before);
  // Two entries mean the registry and its lock, with no leftover temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "corvi"),
                          std::filesystem::directory_iterator{}),
            2);
}

// A registry that would grow past what the store reads back is not written: the old file stays.
TEST_F(RegistryStore, UpdateTooLargeToReadBackIsRefused) {
  const Store store(registry_);
  ASSERT_TRUE(
      store.update([](Key& root) { root.create("Old")->set("", std::string("kept")); }).ok());
  const std::string before = slurp(registry_);
  // The value is 64 << 20 bytes. read succeeding afterwards shows the old file is still whole and
  // readable.
  const auto status = store.update(
      [](Key& root) { root.create("Big")->set("", std::string(std::size_t{64} << 20, 'x')); });
  EXPECT_NE(status.error.find("too large"), std::string::npos) << status.error;
  EXPECT_EQ(slurp(registry_), before);
  Key root;
  EXPECT_TRUE(store.read(root).ok());
}

// A FIFO (or a device) named as the registry gives an error at once instead of waiting for a
// writer that never comes. Should the read block, the test opens the FIFO's other end itself.
TEST_F(RegistryStore, FileThatIsNotRegularIsRefusedWithoutBlocking) {
  std::filesystem::create_directories(dir_ / "corvi");
  ASSERT_EQ(::mkfifo(registry_.c_str(), 0600), 0);
  // The read runs on another thread so that a blocking open can be caught by the five-second
  // timeout.
  auto read = std::async(std::launch::async, [&] {
    Key root;
    return Store(registry_).read(root);
  });
  const bool prompt = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Opening the write end without blocking releases a stuck reader, so get() below cannot hang.
  if (!prompt) ::close(::open(registry_.c_str(), O_WRONLY | O_NONBLOCK));
  EXPECT_TRUE(prompt) << "reading a FIFO blocked";
  EXPECT_NE(read.get().error.find("not a regular file"), std::string::npos);
  EXPECT_FALSE(Store(registry_).update([](Key& root) { root.create("A"); }).ok());
  // The refused update left the FIFO in place and did not replace it with a regular file.
  EXPECT_TRUE(std::filesystem::is_fifo(registry_));
  const Store device("/dev/zero");
  Key root;
  EXPECT_NE(device.read(root).error.find("not a regular file"), std::string::npos);
}

// Writers in several processes at once: the lock must keep every one's change.
TEST_F(RegistryStore, ConcurrentWritersLoseNothing) {
  // Four child processes each make 20 updates, every one with its own Store and lock. Each update
  // adds value u under key Ww, so a lost update would leave some key with fewer than 20 values.
  constexpr int kWriters = 4;
  constexpr int kUpdates = 20;
  for (int w = 0; w < kWriters; ++w) {
    if (::fork() == 0) {
      bool ok = true;
      // The child ends with _exit, which skips the atexit handlers and stdio flushing copied from
      // the parent.
      for (int u = 0; u < kUpdates; ++u) {
        ok &= Store(registry_)
                  .update([&](Key& root) {
                    root.create("W" + std::to_string(w))->set(std::to_string(u), std::uint32_t(u));
                  })
                  .ok();
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  // wait reaps the children in whatever order they end. Each must exit with 0, meaning all of its
  // updates succeeded.
  for (int w = 0; w < kWriters; ++w) {
    int status = 0;
    ::wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Key root;
  ASSERT_TRUE(Store(registry_).read(root).ok());
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(root.find("W" + std::to_string(w))->values().size(), std::size_t{kUpdates});
  }
}

}  // namespace
