// Answers the page's native calls with the program's real dispatcher and synchro_ bodies, over
// JSON lines, so that the page's backup engine can run from node against the test cloud server
// with the real walk, register and file reads underneath.
//
//   usage: synchro_driver DIR       DIR holds the program's folders (config, data, cache, run):
//                                   a second driver on the same DIR is the program started again
//   in:  {"id": N, "command": "synchro_prochains", "args": {...}}   a command, as the page calls it
//        {"id": N, "pick": "/path"}                                 the next folder dialog's answer
//   out: {"ready": true}                                            once, when calls are accepted
//        {"id": N, "ok": true, "value": <the command's JSON>}
//        {"id": N, "ok": true, "bytes": "<base64>"}                  a command that answers bytes
//        {"id": N, "ok": false, "error": "<the command's error text>"}
//
// The rest of the protocol is json_lines_driver.hpp's.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../dispatch/headless_fixture.hpp"
#include "../dispatch/json_lines_driver.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: synchro_driver DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  shell::headless::Options options;
  options.paths = shell::AppPaths{dir / "config", dir / "data", dir / "cache", dir / "run"};
  auto built = shell::headless::HeadlessApp::build(norvel::testing::program_builder(), norvel::testing::test_context(), options);
  if (!built.ok()) {
    std::cerr << "synchro_driver: " << built.error() << '\n';
    return 2;
  }
  auto app = std::move(built).value();
  if (auto started = app->start(); !started.ok()) {
    std::cerr << "synchro_driver: " << started.error() << '\n';
    return 2;
  }
  using nlohmann::json;
  norvel::testing::serve_json_lines(*app, [&](const json& request, const json& id) {
    if (!request.is_object() || !request.contains("pick") || !request["pick"].is_string()) return false;
    app->queue_open_answer(std::vector<std::string>{request["pick"].get<std::string>()});
    norvel::testing::write_line({{"id", id}, {"ok", true}, {"value", nullptr}});
    return true;
  }, norvel::testing::Bytes::base64);
  return 0;
}
