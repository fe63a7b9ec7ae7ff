// sagelet enable and disable on Windows: the timer is systemd's, so the
// rows only send the sysop to the Task Scheduler. Linux's: enable.cpp.
#include <string_view>

#include "sagelet/command.h"

namespace {

// The timer is systemd's; on Windows the sysop sets up the task by hand.
constexpr std::string_view task_scheduler =
    "not on Windows: import sagelet-task.xml into the Task Scheduler (README-Windows.txt)";

}  // namespace

const Command enable_command{.name = "enable", .elsewhere = task_scheduler};
const Command disable_command{.name = "disable", .elsewhere = task_scheduler};
