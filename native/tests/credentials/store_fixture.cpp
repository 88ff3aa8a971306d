/*
 * Gives each test an empty store of the chosen backend and reads back what it holds. The keyring
 * backend wipes both test services and uses the system store. The memory backend gets a fresh
 * double. entries() returns entry name to secret for one service from whichever backend is in use.
 */
#include "store_fixture.hpp"

#include "keyring_view.hpp"

namespace norvel::credentials::testing {

void StoreTest::SetUp() { reset(); }

void StoreTest::TearDown() {
  // Keyring entries are wiped after each test as well, so no test secret outlives the run.
  end_memory_session();
  if (GetParam() == Backend::Keyring) {
    keyring_wipe(kService);
    keyring_wipe(kOtherService);
  }
}

void StoreTest::reset() {
  end_memory_session();
  if (GetParam() == Backend::Keyring) {
    keyring_wipe(kService);
    keyring_wipe(kOtherService);
    store_ = &shell::system_secret_store();
  } else {
    memory_ = std::make_unique<shell::MemorySecretStore>();
    store_ = memory_.get();
  }
}

std::map<std::string, std::string> StoreTest::entries(std::string_view service) {
  if (GetParam() == Backend::Keyring) return keyring_entries(service);
  std::map<std::string, std::string> out;
  for (const auto& [key, secret] : memory_->entries())
    if (key.first == service) out.emplace(key.second, secret);
  return out;
}

std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Keyring ? "keyring" : "memory";
}

}  // namespace norvel::credentials::testing
