// On Windows the task runs sagelet-run.cmd, which logs each run in the
// board's sagelet.log: the last run and its status come from there; Task
// Scheduler's next run is not read.
#include <fstream>
#include <sstream>

#include "platform/whole_files.h"
#include "sagelet/status_sources.h"

namespace sagelet {

std::optional<std::vector<std::string>> enabled_boards(std::string& why) {
  why = "on Windows the boards are named: sagelet status DIR...";
  return std::nullopt;
}

std::vector<RunFacts> run_facts(const std::vector<std::string>& boards) {
  std::vector<RunFacts> facts(boards.size());
  for (std::size_t i = 0; i < boards.size(); ++i) {
    // The task runs the sagelet-run.cmd that stands in the board.
    facts[i].enabled = static_cast<bool>(std::ifstream(platform::path_of(boards[i] + "/sagelet-run.cmd")));
    std::ifstream log(platform::path_of(boards[i] + "/sagelet.log"), std::ios::binary);
    if (!log) continue;
    std::ostringstream text;
    text << log.rdbuf();
    facts[i].last_run = last_run_in_log(text.str());
  }
  return facts;
}

}  // namespace sagelet
