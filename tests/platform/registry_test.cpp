/*
 * Tests the registry Key tree, its text format and the Store that keeps it in a file. Key paths
 * use backslashes, and lookup ignores case but keeps the spelling used when a key was created.
 * format writes a tree as "Windows Registry Editor Version 5.00" text with keys under
 * HKEY_CLASSES_ROOT, and parse reads it back or reports the failing line. The Store tests at the
 * end cover reading, whole-tree updates under a lock, and how failed or refused writes leave the
 * old file.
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
#include "temp_registry.h"

namespace {

using registry::Key;
using registry::Store;

// Builds a tree meant to stress the text format. It has nested keys made by one path and default
// values under the name "". It also has runs of spaces and a trailing space, a quote, a backslash,
// a newline and a CR in names and values, a dword with its high bit set, a value named "@" that
// must stay apart from the default, and non-ASCII text.
Key sample_tree() {
  Key root;
  // create makes every missing level of a backslash path and returns the deepest key.
  Key* clsid = root.create("CLSID\\{3A7C1E52-6B90-4F1D-A2C4-7E0D95B3F618}");
  clsid->set("", std::string("Corvi Control"));
  clsid->create("Control");
  clsid->create("InprocServer32")->set("ThreadingModel", std::string("Apartment"));
  clsid->create("MiscStatus\\1")->set("", std::string("131473"));
  root.create("Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}")
      ->set("409", std::string("Controls   that   are   safely   scriptable "));
  Key* odd = root.create("Odd");
  odd->set("quote\"and\\slash", std::string("C:\\dir \"x\"\nline two\r"));
  odd->set("count", std::uint32_t{0xDEADBEEF});
  odd->set("@", std::string("named at-sign, not the default"));
  odd->set("wide", std::string("常规"));
  return root;
}

TEST(RegistryKey, NamesIgnoreCaseAndKeepTheirSpelling) {
  Key root;
  root.create("CLSID\\{ABC}")->set("ProgID", std::string("X.Y.1"));
  // The key path and the value name are both given in other case than when created, and both still
  // match.
  ASSERT_NE(root.find_string("clsid\\{abc}", "progid"), nullptr);
  EXPECT_EQ(*root.find_string("clsid\\{abc}", "progid"), "X.Y.1");
  // The stored name keeps the spelling "CLSID" it was created with.
  EXPECT_EQ(root.subkeys().begin()->first, "CLSID");
  // A doubled backslash makes an empty segment, so create gives nullptr. A trailing backslash does
  // the same for find.
  EXPECT_EQ(root.create("a\\\\b"), nullptr);
  EXPECT_EQ(root.find("CLSID\\"), nullptr);
  // remove ignores case too and deletes only the last segment. CLSID stays, now empty, and a
  // second remove returns false.
  EXPECT_TRUE(root.remove("Clsid\\{abc}"));
  EXPECT_TRUE(root.find("CLSID")->empty());
  EXPECT_FALSE(root.remove("CLSID\\{abc}"));
}

TEST(RegistryText, RoundTripKeepsEveryKeyAndValue) {
  const Key tree = sample_tree();
  const std::string text = registry::format(tree);
  Key parsed;
  // The tree survives format then parse unchanged, and formatting again gives identical text, so
  // the output order is fixed.
  ASSERT_TRUE(registry::parse(text, parsed).ok()) << text;
  EXPECT_EQ(parsed, tree);
  EXPECT_EQ(registry::format(parsed), text);
  // A key with no values still gets its own section line.
  EXPECT_NE(
      text.find("[HKEY_CLASSES_ROOT\\CLSID\\{3A7C1E52-6B90-4F1D-A2C4-7E0D95B3F618}\\Control]"),
      std::string::npos);
  // A dword is written as eight lowercase hex digits.
  EXPECT_NE(text.find("\"count\"=dword:deadbeef"), std::string::npos);
}

TEST(RegistryText, AcceptsCommentsBlankLinesCrLfAndBom) {
  Key parsed;
  // A UTF-8 byte order mark, CRLF line ends, blank lines, a ";" comment and a lowercase root name
  // are all accepted. So are spaces around @ and = and after the value. An unquoted @ sets the
  // default value, which the single-argument find_string reads.
  const auto status = registry::parse(
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n; a comment\r\n"
      "[hkey_classes_root\\A]\r\n  @ = \"x\"  \r\n",
      parsed);
  ASSERT_TRUE(status.ok()) << status.error;
  EXPECT_EQ(*parsed.find_string("A"), "x");
  // Text with nothing but whitespace parses as an empty tree without any header line.
  EXPECT_TRUE(registry::parse("  \n\n", parsed).ok());
}

TEST(RegistryText, RejectsMalformedTextWithTheLine) {
  const std::string header = "Windows Registry Editor Version 5.00\n";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"REGEDIT4\n", "line 1: not a registry file"},
      {header + "\"a\"=\"b\"\n", "line 2: value outside a key"},
      {header + "[HKEY_LOCAL_MACHINE\\A]\n", "line 2: key outside HKEY_CLASSES_ROOT"},
      {header + "[-HKEY_CLASSES_ROOT\\A]\n", "line 2: key outside"},
      {header + "[HKEY_CLASSES_ROOT\\A\n", "line 2: unterminated key name"},
      {header + "[HKEY_CLASSES_ROOT\\A\\\\B]\n", "line 2: empty key name"},
      {header + "[HKEY_CLASSES_ROOT\\]\n", "line 2: empty key name"},
      {header + "[HKEY_CLASSES_ROOT\\A]\n\"a\"=\"b\n", "line 3: unterminated string"},
      {header + "[HKEY_CLASSES_ROOT\\A]\n\"a\"=\"\\t\"\n", "line 3: unknown escape \\t"},
      {header + "[HKEY_CLASSES_ROOT\\A]\n\"a\"=\"b\" junk\n", "line 3: unexpected text"},
      {header + "[HKEY_CLASSES_ROOT\\A]\n\"a\"=hex:01,02\n", "line 3: unsupported value type"},
      {header + "[HKEY_CLASSES_ROOT\\A]\n\"a\"=dword:123456789\n", "line 3: bad dword"},
      {header + "[HKEY_CLASSES_ROOT\\A]\n\"a\"=dword:xyz\n", "line 3: bad dword"},
      {header + "[HKEY_CLASSES_ROOT\\A]\n\"a\" \"b\"\n", "line 3: expected '='"},
      {header + "[HKEY_CLASSES_ROOT\\A]\nname=\"b\"\n", "line 3: expected a quoted string"},
  };
  for (const auto& c : cases) {
    Key parsed;
    const auto status = registry::parse(c.text, parsed);
    // A substring match, so the error may add context, as the store's "is corrupt:" message does.
    EXPECT_NE(status.error.find(c.error), std::string::npos) << c.text << " -> " << status.error;
  }
}

TEST(RegistryText, RefusesKeysNestedBeyondTheLimit) {
  std::string path = "[HKEY_CLASSES_ROOT";
  // i runs from 0 to kMaxKeyDepth inclusive, so the path gets kMaxKeyDepth + 1 segments, one more
  // than allowed.
  for (int i = 0; i <= registry::kMaxKeyDepth; ++i) path += "\\k";
  Key parsed;
  const auto status =
      registry::parse("Windows Registry Editor Version 5.00\n" + path + "]\n", parsed);
  EXPECT_NE(status.error.find("nested too deeply"), std::string::npos);
}

TEST(RegistryLocation, FollowsTheEnvironment) {
  ::setenv("CORVI_REGISTRY", "/x/r.reg", 1);
  // CORVI_REGISTRY wins while it is non-empty. Once it is emptied, the location is built from
  // HOME.
  EXPECT_EQ(registry::default_location(), "/x/r.reg");
  ::setenv("CORVI_REGISTRY", "", 1);
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(registry::default_location(), "/home/someone/.local/share/corvi/registry.reg");
  ::unsetenv("CORVI_REGISTRY");
}

using RegistryStore = TempRegistry;

TEST_F(RegistryStore, MissingFileIsAnEmptyRegistry) {
  Key root;
  // A registry file that does not exist reads as an empty tree, not as an error.
  EXPECT_TRUE(Store(registry_).read(root).ok());
  EXPECT_TRUE(root.empty());
}

TEST_F(RegistryStore, UpdateWritesTheWholeTreeAndLeavesNoTemporaryFile) {
  const Store store = Store::at_default_location();
  // The fixture points the default location at registry_.
  ASSERT_EQ(store.path(), registry_);
  // Each update reads the current tree first, so the second change is applied on top of the first.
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
  // The folder holds only the file and its lock, with no temporary left from writing.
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
  // A tree that cannot be parsed is never passed to the change function and never written over.
  EXPECT_FALSE(store.update([&](Key&) { changed = true; }).ok());
  EXPECT_FALSE(changed);
  EXPECT_EQ(slurp(registry_), "Windows Registry Editor Version 5.00\n\"stray\"=\"value\"\n");
}

TEST_F(RegistryStore, LocationThatCannotBeCreatedGivesAnError) {
  std::ofstream(dir_ / "plain-file") << "x";
  const Store store((dir_ / "plain-file" / "registry.reg").string());
  // The parent path is a regular file, so creating the registry folder fails and is reported.
  const auto status = store.update([](Key& root) { root.create("A"); });
  EXPECT_NE(status.error.find("cannot create the registry folder"), std::string::npos)
      << status.error;
  // check_writable fails for the same path without writing, but succeeds for the fixture's
  // location.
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
  // SIGXFSZ was ignored just above so that the oversize write fails with an error. The old limit
  // is kept here and put back after the update.
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // 4096 bytes is well below the 10000-byte value, so the write breaks off partway.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto status =
      store.update([](Key& root) { root.create("Big")->set("", std::string(10000, 'x')); });
  ::setrlimit(RLIMIT_FSIZE, &saved);

  EXPECT_NE(status.error.find("cannot write"), std::string::npos) << status.error;
  // The old text is unchanged and the folder still holds exactly the file and its lock.
  EXPECT_EQ(slurp(registry_), before);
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
  // Reading on another thread lets the test notice a blocked open with a timeout instead of
  // hanging.
  auto read = std::async(std::launch::async, [&] {
    Key root;
    return Store(registry_).read(root);
  });
  const bool prompt = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // If the reader is stuck, opening the write end without blocking lets its open finish, so get()
  // returns.
  if (!prompt) ::close(::open(registry_.c_str(), O_WRONLY | O_NONBLOCK));
  EXPECT_TRUE(prompt) << "reading a FIFO blocked";
  EXPECT_NE(read.get().error.find("not a regular file"), std::string::npos);
  // update refuses the FIFO too and leaves it in place as a FIFO.
  EXPECT_FALSE(Store(registry_).update([](Key& root) { root.create("A"); }).ok());
  EXPECT_TRUE(std::filesystem::is_fifo(registry_));
  const Store device("/dev/zero");
  Key root;
  EXPECT_NE(device.read(root).error.find("not a regular file"), std::string::npos);
}

// Writers in several processes at once: the lock must keep every one's change.
TEST_F(RegistryStore, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kUpdates = 20;
  // Four forked children make 20 updates each, each through a new Store. Every update adds value u
  // under key Ww.
  for (int w = 0; w < kWriters; ++w) {
    if (::fork() == 0) {
      bool ok = true;
      for (int u = 0; u < kUpdates; ++u) {
        ok &= Store(registry_)
                  .update([&](Key& root) {
                    // w and u are captured by reference, so they are read while the update runs.
                    root.create("W" + std::to_string(w))->set(std::to_string(u), std::uint32_t(u));
                  })
                  .ok();
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  // wait collects one child per turn, in any order. A nonzero exit means some update in that child
  // failed.
  for (int w = 0; w < kWriters; ++w) {
    int status = 0;
    ::wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Key root;
  ASSERT_TRUE(Store(registry_).read(root).ok());
  for (int w = 0; w < kWriters; ++w) {
    // Twenty values under every Ww show that no process's change was overwritten by another's.
    EXPECT_EQ(root.find("W" + std::to_string(w))->values().size(), std::size_t{kUpdates});
  }
}

}  // namespace
