// The pair's program files, as a board and a package hold them:
// SGLT10-1.EXE writes the plain screen and hands its process over to
// SGLT10-2.EXE, which writes the ANSI screen.
#pragma once

#include <string_view>

inline constexpr std::string_view plain_program = "SGLT10-1.EXE";
inline constexpr std::string_view ansi_program = "SGLT10-2.EXE";
