/*
 * Exercises the platform file layer, and the Host commands built on it, against real files in a
 * TempDir. Atomic writes go through platform::writeFileAtomically. The tests check that a
 * concurrent reader never sees a mixed file and that a failed write keeps the old contents. They
 * also check that permission bits survive and that no file ending in .morl-tmp is left behind.
 * readRegularFile must refuse folders, devices, pipes and oversized files, and listFolder is
 * checked for its order and depth. HostFileCommandsTest runs the same operations as asynchronous
 * Host commands, pumping an EditorLoop until each reply arrives.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <atomic>
#include <csignal>
#include <thread>

#include "core/paths.h"
#include "host/file_listing.h"
#include "host/host.h"
#include "host/platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace morl {
namespace {

using morl::testing::readText;
using morl::testing::TempDir;
using morl::testing::writeText;
using namespace std::chrono_literals;

// Returns the names of entries ending in .morl-tmp at the top level of folder only. Tests expect
// an empty list once all writes have finished.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".morl-tmp")) out.push_back(name);
  }
  return out;
}

#ifndef _WIN32
// The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type, so
// a regular file with mode 0600 compares equal to 0600u.
mode_t modeOf(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_mode & 07777;
}
#endif

// ownerOnly selects KeepOrOwnerOnly. The permission test shows that this keeps an existing file's
// mode and makes a new file 0600. Keep gives a new file 0644 under umask 022.
Result<void> write(const fs::path& path, const std::string& text, bool ownerOnly = false) {
  const Bytes bytes = toBytes(text);
  return platform::writeFileAtomically(path, bytes,
                                       ownerOnly ? platform::FileAccess::KeepOrOwnerOnly : platform::FileAccess::Keep);
}

// Two writer threads each replace files twelve times while a reader keeps reading all three
// targets. A read that equals none of the four payloads would be a torn or mixed file.
TEST(AtomicWriteTest, ConcurrentWritersNeverPublishAMix) {
  TempDir tmp;
  const std::vector<fs::path> targets = {tmp / "a.vox", tmp / "a.morl", tmp / "shared.vox"};
  std::vector<std::string> payloads;
  // Four payloads of 1 << 20 = 1,048,576 bytes, filled with A, B, C and D.
  for (char c : std::string("ABCD")) payloads.push_back(std::string(1 << 20, c));
  // Each target starts with a full payload, so the reader never meets a missing or empty file.
  for (const auto& target : targets) ASSERT_TRUE(write(target, payloads[0]).ok());

  std::atomic<bool> stop{false};
  std::atomic<int> badReads{0};
  const auto writer = [&](int first) {
    for (int round = 0; round < 12; ++round) {
      const std::string& payload = payloads[(first + round) % payloads.size()];
      // In even rounds both writers hit shared.vox and race on one target. In odd rounds writer 0
      // writes a.vox and writer 1 writes a.morl. Payloads rotate, so writer 1 in round 2 writes
      // payloads[(1+2)%4] = payloads[3], the D file.
      EXPECT_TRUE(write(targets[round % 2 == 0 ? 2 : first % 2], payload).ok());
    }
  };
  std::thread reader([&] {
    while (!stop) {
      for (const auto& target : targets) {
        std::ifstream in(target, std::ios::binary);
#ifdef _WIN32
        // Windows may refuse to open a file for the moment it is being replaced (wine does, as
        // its rename opens the target): no read, no mix.
        if (!in) continue;
#endif
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (std::find(payloads.begin(), payloads.end(), text) == payloads.end()) ++badReads;
      }
    }
  });
  std::thread one(writer, 0);
  std::thread two(writer, 1);
  one.join();
  two.join();
  // stop is set only after both writers have joined, so the reader covers the whole writing
  // period.
  stop = true;
  reader.join();

  EXPECT_EQ(badReads, 0);
  for (const auto& target : targets) {
    const std::string text = readText(target);
    EXPECT_NE(std::find(payloads.begin(), payloads.end(), text), payloads.end()) << target;
  }
  EXPECT_TRUE(leftovers(tmp.path()).empty());
}

// Three failures are tried in turn: a write cut short by the file size limit, a rename onto a
// folder and a missing parent folder. Each must leave the target as it was, with no temporary
// file.
TEST(AtomicWriteTest, AFailedWriteOrRenameLeavesTheOldContents) {
  TempDir tmp;
  writeText(tmp / "model.vox", "old bytes");

#ifndef _WIN32
  // Writing fails part-way: the file size limit is below the payload.
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignoring the signal
  // makes the write fail with an error instead. The limit and the handler are restored right after
  // this one write, so the later steps can write normally.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // A 64 KiB soft limit against a 1 MiB payload makes the write fail part-way.
  small.rlim_cur = 64 * 1024;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const auto tooBig = write(tmp / "model.vox", std::string(1 << 20, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  ASSERT_FALSE(tooBig.ok());
  // A failed write reads "Could not save <path>: " plus the system's reason. Failing to create the
  // temporary file, below, reads "Could not write".
  EXPECT_TRUE(tooBig.error().starts_with("Could not save " + pathText(tmp / "model.vox") + ": ")) << tooBig.error();
  EXPECT_EQ(readText(tmp / "model.vox"), "old bytes");
#endif

  // The rename fails: the target is a folder.
  fs::create_directories(tmp / "folder.vox" / "inside");
  const auto overFolder = write(tmp / "folder.vox", "new");
  ASSERT_FALSE(overFolder.ok());
  EXPECT_TRUE(overFolder.error().starts_with("Could not save ")) << overFolder.error();
  // The folder and its contents survive the failed rename.
  EXPECT_TRUE(fs::is_directory(tmp / "folder.vox" / "inside"));

  // The temporary file cannot be made: the folder does not exist.
  const auto noFolder = write(tmp / "missing" / "x.vox", "new");
  ASSERT_FALSE(noFolder.ok());
  EXPECT_TRUE(noFolder.error().starts_with("Could not write " + pathText(tmp / "missing" / "x.vox") + ": "));

  EXPECT_TRUE(leftovers(tmp.path()).empty());
}

#ifndef _WIN32
// Windows files have no permission bits: they take their folder's access rules.
TEST(AtomicWriteTest, PermissionBitsAreKept) {
  TempDir tmp;
  // umask 022 fixes what a newly created file gets, so the 0644 expected for new-plain.vox does
  // not depend on the caller's mask.
  const mode_t previousMask = ::umask(022);
  writeText(tmp / "secret.json", "{}");
  ::chmod((tmp / "secret.json").c_str(), 0600);
  writeText(tmp / "shared.txt", "x");
  ::chmod((tmp / "shared.txt").c_str(), 0664);
  // Rewriting must keep 0600 and 0664 rather than take the umask default. Only the new file
  // written with ownerOnly becomes 0600.
  ASSERT_TRUE(write(tmp / "secret.json", "{\"token\":\"t\"}").ok());
  ASSERT_TRUE(write(tmp / "shared.txt", "y").ok());
  ASSERT_TRUE(write(tmp / "new-private.json", "{}", true).ok());
  ASSERT_TRUE(write(tmp / "new-plain.vox", "v").ok());
  ::umask(previousMask);
  EXPECT_EQ(modeOf(tmp / "secret.json"), 0600u);
  EXPECT_EQ(modeOf(tmp / "shared.txt"), 0664u);
  EXPECT_EQ(modeOf(tmp / "new-private.json"), 0600u);
  EXPECT_EQ(modeOf(tmp / "new-plain.vox"), 0644u);
}
#endif

// readRegularFile takes a byte limit and the text that names it in the error. Each refused case
// must give exactly the listed message.
TEST(ReadRegularFileTest, RefusesWhatIsNotASmallEnoughRegularFile) {
  TempDir tmp;
  fs::create_directories(tmp / "folder");
  {
    std::ofstream sparse(tmp / "huge.vox", std::ios::binary);
  }
  // resize_file makes the empty file one byte larger than Host::kReadLimit without writing data.
  // The error quotes the limit text passed in, giving "larger than 1 GiB".
  fs::resize_file(tmp / "huge.vox", Host::kReadLimit + 1);
  writeText(tmp / "small.vox", "VOX ");

  struct Case {
    const char* name;
    fs::path path;
    std::string error;
  };
  std::vector<Case> cases = {
      {"folder", tmp / "folder", "not a regular file"},
      {"sparse over the cap", tmp / "huge.vox", "larger than 1 GiB"},
      {"missing", tmp / "missing.vox", "No such file or directory"},
      {"missing folder", tmp / "nowhere" / "x.vox", "No such file or directory"},
  };
#ifdef _WIN32
  // Device names are refused before anything is opened: opening a port may block or act on it.
  cases.insert(cases.end(), {
                                {"the null device", "NUL", "not a regular file"},
                                {"a serial port", "COM1", "not a regular file"},
                                {"a printer port in a folder", tmp / "LPT1.vox", "not a regular file"},
                                {"the console", "CONIN$", "not a regular file"},
                                {"a pipe", "\\\\.\\pipe\\morl-none", "not a regular file"},
                                {"a device name with an extension", tmp / "con.vox", "not a regular file"},
                                {"a file through the device namespace",
                                 pathFromText("\\\\?\\" + pathText(tmp / "small.vox")), "not a regular file"},
                            });
#else
  // Opening a FIFO for reading blocks until a writer appears, so it has to be refused as not a
  // regular file.
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  cases.insert(cases.end(), {
                                {"fifo", tmp / "pipe", "not a regular file"},
                                {"device", "/dev/zero", "not a regular file"},
                            });
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = platform::readRegularFile(c.path, Host::kReadLimit, "1 GiB");
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error(), c.error);
  }
  const auto small = platform::readRegularFile(tmp / "small.vox", Host::kReadLimit, "1 GiB");
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(toText(*small), "VOX ");
  // A limit of 3 refuses the 4-byte small.vox, so any size above the limit is refused, not only
  // huge files.
  EXPECT_FALSE(platform::readRegularFile(tmp / "small.vox", 3, "3 bytes").ok());
}

// Files directly in the folder come first, with empty folder text. After them come folders in
// order, then names, and names lose their extension. z.VOX is listed, while notes.md and the model
// four levels down under a/b/c/d are not.
TEST(FolderListingTest, SortsByFolderThenNameAndStopsThreeLevelsDown) {
  TempDir tmp;
  const fs::path listed = tmp / "listed";
  writeText(listed / "z.VOX", "");
  writeText(listed / "a" / "x.vox", "");
  writeText(listed / "b" / "Y.vox", "");
  writeText(listed / "b" / "notes.md", "");
  writeText(listed / "a" / "b" / "c" / "model.vox", "");
  writeText(listed / "a" / "b" / "c" / "d" / "model.vox", "");
  writeText(listed / "a" / "b" / "c" / "shader.txt", "");

  const auto entries = listFolder(listed, kLibraryExtensions);
  ASSERT_TRUE(entries.ok());
  std::vector<std::string> seen;
  for (const ListingEntry& e : *entries) seen.push_back(e.folder + "|" + e.name);
  EXPECT_EQ(seen, (std::vector<std::string>{"|z", "a|x", "a/b/c|model", "b|Y"}));
  EXPECT_EQ(entries->front().path, listed / "z.VOX");
  // modified must hold a real timestamp, not zero.
  EXPECT_GT(entries->front().modified, 1'700'000'000u);

  const auto shaders = listFolder(listed, kShaderExtensions);
  ASSERT_TRUE(shaders.ok());
  ASSERT_EQ(shaders->size(), 1u);
  EXPECT_EQ(shaders->front().name, "shader");

  // A file passed as the folder is an error, not an empty listing.
  const auto notFolder = listFolder(listed / "z.VOX", kLibraryExtensions);
  ASSERT_FALSE(notFolder.ok());
  EXPECT_EQ(notFolder.error(), pathText(listed / "z.VOX") + " is not a folder");
}

// The same operations through the host commands: answers on the editor thread, error texts.
class HostFileCommandsTest : public ::testing::Test {
 protected:
  // Starts one asynchronous Host command, then pumps the loop up to 5000 times with runPending and
  // a wait of at most 1 ms. That is roughly five seconds of waiting before it gives up with "no
  // answer". The reply must arrive on the editor thread, which is the thread running this loop.
  template <class T>
  Result<T> await(const std::function<void(Reply<T>)>& call) {
    std::optional<Result<T>> answer;
    call([&](Result<T> r) {
      EXPECT_TRUE(loop.isEditorThread());
      answer.emplace(std::move(r));
    });
    for (int i = 0; i < 5000 && !answer; ++i) {
      loop.runPending();
      loop.waitForWork(1ms);
    }
    if (!answer) return fail("no answer");
    return std::move(*answer);
  }

  TempDir tmp;
  // The same folders under either system's names for them.
  Environment env{{{"HOME", (tmp / "home").string()}, {"USERPROFILE", (tmp / "home").string()},
                   {"XDG_CONFIG_HOME", (tmp / "config").string()}, {"APPDATA", (tmp / "config").string()},
                   {"XDG_DOCUMENTS_DIR", (tmp / "docs").string()}}};
  SystemClock clock;
  EditorLoop loop{clock};
  WorkerPool pool{2};
  // The Host reads the environment through the lambda rather than from the process, so every
  // folder it resolves lies inside tmp.
  Host host{loop, pool, [this] { return env; }, platform::currentOs(), platform::osName()};
};

TEST_F(HostFileCommandsTest, ReadWriteAndFolders) {
  // The non-ASCII letters and the space check that paths pass through the commands unchanged.
  const fs::path file = tmp / "héllo wörld.vox";
  ASSERT_TRUE(await<void>([&](auto r) { host.writeFile(file, toBytes("VOX 150"), r); }).ok());
  const auto read = await<Bytes>([&](auto r) { host.readFile(file, r); });
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(toText(*read), "VOX 150");

  const auto missing = await<Bytes>([&](auto r) { host.readFile(tmp / "gone.vox", r); });
  ASSERT_FALSE(missing.ok());
  // A missing file gives "Could not read <path>: " plus the system's message.
  EXPECT_EQ(missing.error(), "Could not read " + pathText(tmp / "gone.vox") + ": No such file or directory");

  const auto library = await<fs::path>([&](auto r) { host.defaultLibraryDir(r); });
  ASSERT_TRUE(library.ok());
#ifdef _WIN32
  const fs::path documents = tmp / "home" / "Documents";  // Windows reads no XDG_DOCUMENTS_DIR
#else
  const fs::path documents = tmp / "docs";
#endif
  EXPECT_EQ(*library, documents / "Morl" / "Library");
  // defaultLibraryDir also creates the folder, which did not exist before the call.
  EXPECT_TRUE(fs::is_directory(*library));
  const auto shaders = await<fs::path>([&](auto r) { host.defaultShaderDir(r); });
  EXPECT_TRUE(fs::is_directory(*shaders));

  ASSERT_TRUE(await<void>([&](auto r) { host.ensureDir(tmp / "x" / "y", r); }).ok());
  EXPECT_TRUE(fs::is_directory(tmp / "x" / "y"));
  const auto listing = await<std::vector<ListingEntry>>([&](auto r) { host.listLibrary(tmp / "nowhere", r); });
  ASSERT_FALSE(listing.ok());
  EXPECT_EQ(listing.error(), pathText(tmp / "nowhere") + " is not a folder");
}

#ifndef _WIN32
// Windows files have no permission bits, and Explorer takes the place of xdg-open.
TEST_F(HostFileCommandsTest, NewFilesInTheSettingsFolderAreOwnerOnly) {
  // New files in the settings folder (XDG_CONFIG_HOME plus com.morl.app) are made owner-only. A
  // file elsewhere gets the umask default of 0644.
  const fs::path settings = tmp / "config" / "com.morl.app";
  fs::create_directories(settings);
  const mode_t previousMask = ::umask(022);
  const auto written = await<void>([&](auto r) { host.writeFile(settings / "ai-connection.json", toBytes("{}"), r); });
  const auto elsewhere = await<void>([&](auto r) { host.writeFile(tmp / "model.vox", toBytes("v"), r); });
  ::umask(previousMask);
  ASSERT_TRUE(written.ok());
  ASSERT_TRUE(elsewhere.ok());
  EXPECT_EQ(modeOf(settings / "ai-connection.json"), 0600u);
  EXPECT_EQ(modeOf(tmp / "model.vox"), 0644u);
}

// A script placed first on PATH stands in for xdg-open and writes its argument to bin/opened. The
// test can then see which folder was handed over without opening anything.
TEST_F(HostFileCommandsTest, OpenLogFolderCreatesItAndHandsItToTheOpener) {
  // A stand-in xdg-open that notes its argument.
  writeText(tmp / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"\n");
  ::chmod((tmp / "bin" / "xdg-open").c_str(), 0755);
  // PATH is saved and restored around the command, because setenv changes it for the whole
  // process.
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ((tmp / "bin").string() + ":" + savedPath).c_str(), 1);
  const auto opened = await<void>([&](auto r) { host.openLogFolder(r); });
  ::setenv("PATH", savedPath.c_str(), 1);
  ASSERT_TRUE(opened.ok()) << opened.error();
  // With no XDG_STATE_HOME in env, the log folder falls back on HOME/.local/state.
  const fs::path logs = tmp / "home" / ".local" / "state" / "com.morl.app" / "logs";
  EXPECT_TRUE(fs::is_directory(logs));
  EXPECT_EQ(readText(tmp / "bin" / "opened"), logs.string());
}
#endif

}  // namespace
}  // namespace morl
