// A fresh folder per test, and CORVI_REGISTRY pointing at a registry file inside it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scratch_dir.h"

// Gives each test its own scratch folder and points CORVI_REGISTRY at registry.reg in a corvi
// subfolder, then unsets it after the test.
class TempRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_ = (dir_ / "corvi" / "registry.reg").string();
    ::setenv("CORVI_REGISTRY", registry_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("CORVI_REGISTRY"); }

  // Reads a whole file as raw bytes; a missing file yields an empty string.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  tarn_test::ScratchDir scratch_{"platform-test"};
  // dir_ is declared after scratch_, so it is initialised from an already-built ScratchDir.
  const std::filesystem::path dir_ = scratch_.path();
  std::string registry_;
};
