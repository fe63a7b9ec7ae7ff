#pragma once

// The flow of SGLT10-2: the ANSI screen, or an error report.
[[noreturn]] void ansi_main();
