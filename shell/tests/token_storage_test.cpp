// The data folder's probe on real folders: created when missing, refused
// where it cannot be written or the disk is full.
#include "core/token_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kova {
namespace {

namespace fs = std::filesystem;

class DataFolderProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "kova-probe-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }
  std::string path(const std::string& below) const { return (root_ / below).string(); }

  fs::path root_;
};

TEST_F(DataFolderProbe, CreatesAMissingFolderPrivateAndLeavesNothingInIt) {
  const std::string folder = path("share/com.tqharbor.desktop");
  EXPECT_TRUE(probe_data_folder(folder));
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_TRUE(probe_data_folder(folder)) << "an existing folder";
}

TEST_F(DataFolderProbe, RefusesWhatCannotHoldTheTokens) {
  std::ofstream(path("file")) << "x";
  EXPECT_FALSE(probe_data_folder(path("file"))) << "a file in the folder's place";
  EXPECT_FALSE(probe_data_folder(path("file/below"))) << "a file in a parent's place";
  EXPECT_FALSE(probe_data_folder("relative/folder"));
  EXPECT_FALSE(probe_data_folder(""));
  EXPECT_FALSE(probe_data_folder("/proc")) << "a file system that takes no files";
  EXPECT_FALSE(probe_data_folder(root_.string(), UINT64_MAX)) << "less free space than asked";
  EXPECT_TRUE(probe_data_folder(root_.string(), 1));
}

TEST_F(DataFolderProbe, RefusesAFolderItMayNotWrite) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  const std::string folder = path("read-only");
  ASSERT_TRUE(fs::create_directory(folder));
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(probe_data_folder(folder));
  EXPECT_FALSE(probe_data_folder(folder + "/below")) << "nor create a folder in it";
}

}  // namespace
}  // namespace kova
