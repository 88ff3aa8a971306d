// Runs a test against both stores: the in-memory double and the session's real keyring.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "credentials/credentials.hpp"

namespace norvel::credentials::testing {

inline constexpr std::string_view kOtherService = "fr.norvelsuite.test-other";

enum class Backend { Memory, Keyring };

class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts again from an empty store.
  void reset();
  SecretStore& store() { return *store_; }
  std::map<std::string, std::string> entries(std::string_view service = kService);

 private:
  std::unique_ptr<shell::MemorySecretStore> memory_;
  SecretStore* store_ = nullptr;
};

std::string backend_name(const ::testing::TestParamInfo<Backend>& info);

}  // namespace norvel::credentials::testing
