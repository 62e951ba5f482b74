// A fresh folder under the system's temporary directory, removed with everything in it at the end of
// the test. Tests write only here.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

struct TempFolder {
  std::string path;  // ends with '/'

  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvex_test_XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path = made != nullptr ? std::string(made) + "/" : std::string();
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string file(const std::string& name) const { return path + name; }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path + name, std::ios::binary);
    out << bytes;
  }

  std::string read(const std::string& name) const {
    std::ifstream in(path + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};
