// Self-update from signed packages: the release manifest fetched over https from the configured
// endpoint, the package downloaded and checked against the built-in key before anything is
// written, then installed beside the executable and renamed over it in one step.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_context.hpp"
#include "shell/facilities/http.hpp"
#include "shell/facilities/minisign.hpp"
#include "shell/result.hpp"

namespace shell::updater {

// "linux-x86_64": the manifest's key for this build.
std::string current_target();

struct Release {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;        // https only
  std::string signature;  // the minisign signature file's text
  nlohmann::json raw;     // the manifest as served
};

// The manifest's entry for `target`; none when it names no package for it. Refuses what is
// not a well-formed manifest, a non-https package address and a missing or unreadable signature.
Result<std::optional<Release>> parse_manifest(std::string_view json, std::string_view target);

// Semantic-version precedence; `nullopt` when either text is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

struct Settings {
  std::vector<std::string> endpoints;  // the manifest's addresses, tried in order
  std::string pubkey;                  // Base64 of the two-line public-key file
  std::string current_version;
  std::string target = current_target();
  std::optional<std::chrono::milliseconds> timeout;
};

// A newer release, or none when the program is up to date.
Result<std::optional<Release>> check(const std::shared_ptr<http::Client>& client, const Settings& settings);

struct Progress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;
  std::function<void()> finished;
};

// The package's bytes, verified against the key, whose signed comment must name the release's
// version ("NorvelSuite <version>"), above the running one; a transfer can be stopped with `cancel`.
Result<std::vector<std::uint8_t>> download(const std::shared_ptr<http::Client>& client, const Settings& settings,
                                           const Release& release, const Progress& progress);

// Writes the verified package beside `executable`, checks it again as written, makes it
// executable and renames it over `executable`. Nothing is changed when any step fails.
Result<void> install(const Settings& settings, const Release& release, std::span<const std::uint8_t> package,
                     const std::filesystem::path& executable);

// Whether this user may replace `executable`: its folder must take a new file and a rename over
// the old one. A copy installed under a system prefix belongs to the package manager.
bool may_replace(const std::filesystem::path& executable);

// Why an installation is refused where the user may not write.
inline constexpr std::string_view kManagedCopyText =
    "Cette copie de NorvelSuite est installée dans un dossier du système : c’est le gestionnaire de paquets du "
    "système qui la met à jour.";

// The texts whose words the page looks for: transport failures name the network, signature
// failures the signature.
std::string network_error_text(std::string_view cause);

}  // namespace shell::updater
