/*
 * Creates and removes a test's own folder, and reads and writes whole files in binary mode so that
 * bytes pass unchanged.
 */
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace zelvo::testing {

TempDir::TempDir() {
  // mkdtemp replaces the six X in place, so the pattern must be a writable string and is read back
  // afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path ExamplesDir() {
  return ZELVO_EXAMPLES_DIR;
}

std::filesystem::path FixturesDir() {
  return ZELVO_FIXTURES_DIR;
}

}  // namespace zelvo::testing
