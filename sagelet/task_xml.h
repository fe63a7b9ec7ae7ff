// The Task Scheduler task of a Windows board: the zip's sagelet-task.xml
// (built in) filled in with the board's folder, and the name it is
// registered by. Plain text work, so that both systems build and test it.
#pragma once

#include <string>

namespace sagelet {

// The task for the board folder (absolute, as Windows names it): the
// template's directions for filling it in by hand dropped, the folder put
// in each place marked BOARD, escaped as XML takes it. UTF-8, LF line ends.
std::string filled_task(const std::string& folder);

// The task's name, one for each board in a folder of its own: C:\BBS\Tips &
// Tricks is "Sagelet\C_BBS_Tips & Tricks", since a task's name may hold
// none of \ / : * ? " < > |.
std::string task_name(const std::string& folder);

}  // namespace sagelet
