#include "foundation/file_buffer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/temp_folder.h"

namespace {

bool isFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(FileBuffer, LoadsWholeFilesAndRefusesEmptyMissingAndFolders) {
  TempFolder tmp;
  FileBuffer buffer;
  initFileBuffer(&buffer);

  tmp.write("data.bin", std::string("\x00\x01\xff", 3));
  ASSERT_TRUE(fileBufferLoad(&buffer, tmp.file("data.bin").c_str()));
  EXPECT_EQ(buffer.size, 3u);
  EXPECT_EQ(buffer.bytes, (std::vector<uint8_t>{0x00, 0x01, 0xff}));

  tmp.write("empty.bin", "");
  EXPECT_FALSE(fileBufferLoad(&buffer, tmp.file("empty.bin").c_str()));
  EXPECT_EQ(buffer.size, 0u);
  EXPECT_TRUE(buffer.bytes.empty());

  EXPECT_FALSE(fileBufferLoad(&buffer, tmp.file("missing.bin").c_str()));
  EXPECT_FALSE(fileBufferLoad(&buffer, tmp.path.c_str()));  // a folder is no file
  EXPECT_EQ(buffer.size, 0u);
}

TEST(FileBuffer, BackslashesAreReadAsSlashes) {
  TempFolder tmp;
  ASSERT_EQ(mkdir(tmp.file("sub").c_str(), 0755), 0);
  tmp.write("sub/x.prg", "ab");
  FileBuffer buffer;
  std::string windowsStyle = tmp.path + "sub\\x.prg";
  EXPECT_STREQ(fileBufferNormalizePath(&buffer, windowsStyle.c_str()), tmp.file("sub/x.prg").c_str());
  ASSERT_TRUE(fileBufferLoad(&buffer, windowsStyle.c_str()));
  EXPECT_EQ(buffer.size, 2u);

  ASSERT_TRUE(fileBufferWriteFile(&buffer, (tmp.path + "sub\\y.bin").c_str(), "xyz", 3));
  EXPECT_EQ(tmp.read("sub/y.bin"), "xyz");
}

TEST(FileBuffer, WriteReplacesAndAppendAdds) {
  TempFolder tmp;
  FileBuffer buffer;
  std::string path = tmp.file("log.txt");
  ASSERT_TRUE(fileBufferWriteFile(&buffer, path.c_str(), "one\n", 4));
  ASSERT_TRUE(fileBufferAppendFile(&buffer, path.c_str(), "two\n", 4));
  EXPECT_EQ(tmp.read("log.txt"), "one\ntwo\n");
  ASSERT_TRUE(writeBufferToFile(path.c_str(), "new", 3));
  EXPECT_EQ(tmp.read("log.txt"), "new");
  ASSERT_TRUE(writeBufferToFile(path.c_str(), nullptr, 0));
  EXPECT_EQ(tmp.read("log.txt"), "");
  EXPECT_FALSE(writeBufferToFile(tmp.file("no/such/folder/f").c_str(), "x", 1));
  EXPECT_FALSE(fileBufferAppendFile(&buffer, tmp.file("no/such/folder/f").c_str(), "x", 1));
}

TEST(FileBuffer, ReplacingWriteKeepsTheOldFileWhenItFails) {
  TempFolder tmp;
  std::string path = tmp.file("Morvex.cfg");
  ASSERT_TRUE(writeFileReplacing(path.c_str(), "old", 3));
  ASSERT_TRUE(writeFileReplacing(path.c_str(), "newer", 5));
  EXPECT_EQ(tmp.read("Morvex.cfg"), "newer");
  EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);

  // The temporary file cannot be created (a folder stands in its place): the old file stays whole.
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  EXPECT_FALSE(writeFileReplacing(path.c_str(), "lost", 4));
  EXPECT_EQ(tmp.read("Morvex.cfg"), "newer");

  EXPECT_FALSE(writeFileReplacing(tmp.file("missing/x.cfg").c_str(), "x", 1));
}

// A write that fails part-way (files of this process may not grow past 100 bytes for a moment; SIGXFSZ
// ignored, so the writes fail with EFBIG as on a full disk) is reported and leaves nothing of itself: a
// new or replaced file is gone, an appended one keeps exactly its old bytes, and a replacing write
// through a temporary file leaves the old file whole and no temporary behind.
TEST(FileBuffer, AWriteThatFailsPartWayLeavesNothingOfItself) {
  enum Writer { kWriteFile, kToFile, kInFolder, kAppend, kReplacing };
  struct Case {
    const char* name;
    Writer writer;
    const char* before;  // the file's bytes before the write, null when there is none
    const char* after;   // the file's bytes after the failed write, null when there must be none
  };
  const Case cases[] = {
      {"new file", kWriteFile, nullptr, nullptr},
      {"replaced file", kWriteFile, "older", nullptr},
      {"new file, as given", kToFile, nullptr, nullptr},
      {"new file in a folder", kInFolder, nullptr, nullptr},
      {"replaced file in a folder", kInFolder, "older", nullptr},
      {"appended to", kAppend, "line one\n", "line one\n"},
      {"appended to a new file", kAppend, nullptr, nullptr},
      {"replaced through a temporary", kReplacing, "older", "older"},
  };
  const std::string big(4096, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder tmp;
    const std::string path = tmp.file("out.bin");
    if (c.before) tmp.write("out.bin", c.before);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    limit.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    FileBuffer buffer;
    bool written = true;
    switch (c.writer) {
      case kWriteFile: written = fileBufferWriteFile(&buffer, path.c_str(), big.data(), big.size()); break;
      case kToFile: written = writeBufferToFile(path.c_str(), big.data(), big.size()); break;
      case kInFolder: written = writeFileInFolder(tmp.path, "out.bin", big.data(), big.size()); break;
      case kAppend: written = fileBufferAppendFile(&buffer, path.c_str(), big.data(), big.size()); break;
      case kReplacing: written = writeFileReplacing(path.c_str(), big.data(), big.size()); break;
    }
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(written) << "the failed write was reported as written";
    if (c.after) {
      EXPECT_EQ(tmp.read("out.bin"), c.after);
    } else {
      EXPECT_NE(access(path.c_str(), F_OK), 0) << "a partial file was left";
    }
    EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0) << "a temporary file was left";
  }
}

TEST(FileBuffer, ReadFileExactNeedsTheExactLength) {
  TempFolder tmp;
  tmp.write("kernal.bin", std::string(8192, '\xEA'));
  tmp.write("long.bin", std::string(8193, '\xEA'));
  tmp.write("short.bin", std::string(8191, '\xEA'));
  std::vector<uint8_t> rom(8192, 0);
  EXPECT_TRUE(readFileExact(tmp.file("kernal.bin").c_str(), rom.data(), rom.size()));
  EXPECT_EQ(rom[0], 0xEA);
  EXPECT_EQ(rom[8191], 0xEA);

  std::vector<uint8_t> untouched(8192, 0);
  EXPECT_FALSE(readFileExact(tmp.file("long.bin").c_str(), untouched.data(), untouched.size()));
  EXPECT_FALSE(readFileExact(tmp.file("short.bin").c_str(), untouched.data(), untouched.size()));
  EXPECT_FALSE(readFileExact(tmp.file("none.bin").c_str(), untouched.data(), untouched.size()));
  EXPECT_EQ(untouched[0], 0);
}

// Special files never block the caller and are refused like missing files: a named pipe (nobody on its
// other end), a link to a device, a folder; writes do not go into a pipe or a device either.
TEST(FileBuffer, SpecialFilesAreRefusedAtOnce) {
  TempFolder tmp;
  ASSERT_EQ(mkfifo(tmp.file("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", tmp.file("zero").c_str()), 0);
  ASSERT_EQ(mkdir(tmp.file("folder").c_str(), 0755), 0);
  FileBuffer buffer;
  std::vector<uint8_t> rom(8192, 0);
  for (const char* name : {"fifo", "zero", "folder"}) {
    SCOPED_TRACE(name);
    const std::string path = tmp.file(name);
    EXPECT_FALSE(fileBufferLoad(&buffer, path.c_str()));
    EXPECT_FALSE(fileBufferLoadLimited(&buffer, path.c_str(), 1000));
    EXPECT_FALSE(readFileExact(path.c_str(), rom.data(), rom.size()));
    EXPECT_FALSE(fileBufferWriteFile(&buffer, path.c_str(), "x", 1));
    EXPECT_FALSE(fileBufferAppendFile(&buffer, path.c_str(), "x", 1));
    uint64_t size = 1;
    EXPECT_FALSE(fileBufferLoadInFolder(&buffer, tmp.path, name, 1000, &size));
    EXPECT_FALSE(writeFileInFolder(tmp.path, name, "x", 1));
    EXPECT_FALSE(regularFileInFolder(tmp.path, name, nullptr));
  }
  struct stat info;
  ASSERT_EQ(lstat(tmp.file("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Inside a folder nothing goes through a symbolic link: a link out of the folder is neither read nor
// written through, whatever it points at; a file larger than the limit is refused before it is read, with
// its size told.
TEST(FileBuffer, FolderFilesAreNeverReachedThroughLinks) {
  TempFolder tmp;
  ASSERT_EQ(mkdir(tmp.file("inside").c_str(), 0755), 0);
  tmp.write("outside.txt", "keep");
  ASSERT_EQ(symlink(tmp.file("outside.txt").c_str(), tmp.file("inside/out").c_str()), 0);
  const std::string folder = tmp.file("inside/");
  FileBuffer buffer;
  uint64_t size = 0;
  EXPECT_FALSE(fileBufferLoadInFolder(&buffer, folder, "out", 1000, &size));
  EXPECT_FALSE(writeFileInFolder(folder, "out", "lost", 4));
  EXPECT_EQ(tmp.read("outside.txt"), "keep");
  EXPECT_FALSE(regularFileInFolder(folder, "out", nullptr));

  ASSERT_TRUE(writeFileInFolder(folder, "own", "12345", 5));
  ASSERT_TRUE(regularFileInFolder(folder, "own", &size));
  EXPECT_EQ(size, 5u);
  EXPECT_TRUE(fileBufferLoadInFolder(&buffer, folder, "own", 5, &size));
  EXPECT_EQ(buffer.bytes, (std::vector<uint8_t>{'1', '2', '3', '4', '5'}));
  EXPECT_FALSE(fileBufferLoadInFolder(&buffer, folder, "own", 4, &size));
  EXPECT_EQ(size, 5u);
  EXPECT_TRUE(buffer.bytes.empty());
  EXPECT_FALSE(fileBufferLoadLimited(&buffer, (folder + "own").c_str(), 4));
  EXPECT_TRUE(fileBufferLoadLimited(&buffer, (folder + "own").c_str(), 5));
}

TEST(DataFolders, AreCreatedBelowTheBaseFolder) {
  TempFolder tmp;
  std::string saved = gBaseFolder;
  fileSetBaseFolder(tmp.path.substr(0, tmp.path.size() - 1));  // no trailing separator given
  EXPECT_EQ(gBaseFolder, tmp.path);

  EXPECT_EQ(dataFolderPath(), tmp.path + "MorvexData/");
  EXPECT_TRUE(isFolder(tmp.path + "MorvexData"));
  EXPECT_EQ(dataSubfolderPath("ROM_Files"), tmp.path + "MorvexData/ROM_Files/");
  EXPECT_TRUE(isFolder(tmp.path + "MorvexData/ROM_Files"));
  EXPECT_EQ(dataNestedFolderPath("Renderings", "tune_1"), tmp.path + "MorvexData/Renderings/tune_1/");
  EXPECT_TRUE(isFolder(tmp.path + "MorvexData/Renderings/tune_1"));
  EXPECT_EQ(dataSubfolderPath("ROM_Files"), tmp.path + "MorvexData/ROM_Files/");  // existing is fine

  fileSetBaseFolder("C:\\x\\y");
  EXPECT_EQ(gBaseFolder, "C:/x/y/");
  gBaseFolder = saved;
}

TEST(DataFolders, BaseFolderIsTheProgramsFolder) {
  std::string saved = gBaseFolder;
  ASSERT_TRUE(fileSetBaseFolderFromExecutable());
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string program(self, static_cast<size_t>(n));
  EXPECT_EQ(gBaseFolder, program.substr(0, program.rfind('/') + 1));
  gBaseFolder = saved;
}

TEST(OutputNames, BaseNameAndExtension) {
  struct Case {
    const char* path;
    const char* baseName;
    const char* extension;       // as written
    const char* lowerExtension;  // lower-cased
  };
  const Case cases[] = {
      {"/home/c64/disks/my game.d64", "my_game", "d64", "d64"},
      {"C:\\Games\\my game.D64", "my_game", "D64", "d64"},
      {"mixed\\dir/Last Ninja.T.A.P", "Last_Ninja.T.A", "P", "p"},
      {"name without dot", "name_without_dot", "", ""},
      {"archive.tar.GZ", "archive.tar", "GZ", "gz"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outputBaseName(c.path), c.baseName) << c.path;
    EXPECT_EQ(fileExtension(c.path, false), c.extension) << c.path;
    EXPECT_EQ(fileExtension(c.path, true), c.lowerExtension) << c.path;
  }
}

}  // namespace
