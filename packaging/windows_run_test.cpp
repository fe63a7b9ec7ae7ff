// sagelet-run.cmd, as Task Scheduler runs it every quarter hour: each run a
// line in sagelet.log with its date, time and status, the cause after a
// failure, the pair's status as the task's result, and the log kept small.
#include <windows.h>

#include <gtest/gtest.h>
#include <filesystem>

#include "testsupport/board.h"
#include "testsupport/test_files.h"

namespace {

using namespace testsupport;

namespace fs = std::filesystem;

// A board as README-Windows.txt sets it up: the sample files, the programs
// and the script beside them.
void set_up_board(const fs::path& board) {
  for (const char* name : {"sagelet.cfg", "sagelet.dat"}) write_file(board / name, example_file(name));
  for (const char* name : {"SGLT10-1.EXE", "SGLT10-2.EXE", "sagelet.exe"})
    fs::copy_file(built_program(name), board / name);
  fs::copy_file(SAGELET_RUN_SCRIPT, board / "sagelet-run.cmd");
}

// Runs the script as the task does, input from NUL, in the board directory;
// gives its exit status.
DWORD run_script(const fs::path& board) {
  std::wstring command = L"cmd.exe /d /c sagelet-run.cmd";
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  std::wstring directory = board.wstring();
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, directory.c_str(),
                        &startup, &process)) {
    ::CloseHandle(nul);
    ADD_FAILURE() << "cmd.exe did not start: " << ::GetLastError();
    return 0xFFFFFFFF;
  }
  ::WaitForSingleObject(process.hProcess, 60000);
  DWORD status = 0xFFFFFFFF;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(nul);
  return status;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(SageletRunScript, LogsEachRunWithItsStatusAndAFailuresCause) {
  TempDir board;
  set_up_board(board.path());
  EXPECT_EQ(run_script(board.path()), 0u);
  EXPECT_TRUE(fs::exists(fs::path(board.path()) / "ansi.ans"));
  std::vector<std::string> log = lines_of(read_file(board / "sagelet.log").value_or(""));
  ASSERT_EQ(log.size(), 1u);
  // The date and the time as the system writes them, then the status.
  EXPECT_TRUE(ends_with(log[0], " status 0")) << log[0];
  EXPECT_GT(log[0].size(), std::string(" status 0").size() + 8) << log[0];

  fs::remove(fs::path(board.path()) / "sagelet.dat");
  EXPECT_EQ(run_script(board.path()), 53u);
  log = lines_of(read_file(board / "sagelet.log").value_or(""));
  ASSERT_GE(log.size(), 3u);
  EXPECT_TRUE(ends_with(log[1], " status 53, the run failed:")) << log[1];
  std::string failure;
  for (std::size_t i = 2; i < log.size(); ++i) failure += log[i] + "\n";
  EXPECT_NE(failure.find("Sagelet"), std::string::npos) << failure;
  EXPECT_NE(failure.find("sagelet.dat: error: missing"), std::string::npos) << failure;
  // Nothing of the run is left in the board but the log.
  EXPECT_FALSE(fs::exists(fs::path(board.path()) / "sagelet.out"));
}

TEST(SageletRunScript, KeepsTheLogSmall) {
  TempDir board;
  set_up_board(board.path());
  std::string old_log(300 * 1024, 'x');
  write_file(board / "sagelet.log", old_log);
  EXPECT_EQ(run_script(board.path()), 0u);
  EXPECT_EQ(read_file(board / "sagelet.old"), old_log);
  EXPECT_EQ(lines_of(read_file(board / "sagelet.log").value_or("")).size(), 1u);
}

}  // namespace
