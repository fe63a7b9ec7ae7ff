// A board's bytes made safe for the sysop's terminal: what the screen
// formats are made of passes, every other control is shown, never obeyed.
#pragma once

#include <string>
#include <string_view>

namespace sagelet {

// Code page 437 bytes with each control byte but the CR LF of a line end
// written in caret notation (ESC as "^[", BEL as "^G", DEL as "^?", a lone
// LF as "^J"). With
// screen_sequences, the sequences an ANSI screen is made of pass as they
// are: CSI with digits and semicolons only, ending in m, H, f, A to D, J
// or K. Anything else (OSC, DCS, APC, PM, private modes) cannot set a
// title, a clipboard or a terminal mode this way.
std::string terminal_safe(std::string_view bytes, bool screen_sequences);

}  // namespace sagelet
