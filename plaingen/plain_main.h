#pragma once

// The flow of SGLT10-1: banner, plain screen, hand-off to SGLT10-2.
[[noreturn]] void plain_main();
