#include "runtime/console.h"

#include <string>

#include "platform/terminal.h"
#include "textio/run_time_error.h"

namespace {

constexpr int text_area_rows = 24;
constexpr int console_rows = 25;
constexpr int console_columns = 80;

// What the program knows of the console, and has done to it.
struct Console {
  bool to_terminal = false;                   // standard output is a terminal
  bool position_known = false;                // the cursor's place is known
  bool used = false;                          // a console operation has run
  int row = 1, column = 1;                    // cursor of the console operations
  int teletype_row = 1, teletype_column = 1;  // column 81: wrap pending
  int foreground = 7, background = 0;
};
Console state;

// PC colour numbers 0 to 7 as the colour numbers of SGR; 8 to 15 are the
// bright forms (SGR 90 to 97).
constexpr int sgr_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(std::string& out, int number) { out += std::to_string(number); }

void append_position(std::string& out, int row, int column) {
  out += "\x1b[";
  append_number(out, row);
  out += ';';
  append_number(out, column);
  out += 'H';
}

void append_colours(std::string& out) {
  int foreground = state.foreground;
  bool blinking = foreground >= 16;
  if (blinking) foreground -= 16;
  out += "\x1b[0;";
  if (blinking) out += "5;";
  append_number(out, (foreground < 8 ? 30 : 90) + sgr_colour[foreground % 8]);
  out += ';';
  append_number(out, 40 + sgr_colour[state.background % 8]);
  out += 'm';
}

// Scrolls rows 1 to 24 up by one and leaves row 25 alone.
void append_text_area_scroll(std::string& out) { out += "\x1b[1;24r\x1b[24;1H\n\x1b[r"; }

void send(const std::string& out) {
  if (!out.empty()) platform::write_output(out.data(), out.size());
}

// The first console operation hides the cursor and, when the cursor stands
// on row 25, scrolls the text area to bring it onto row 24.
void begin_operation(std::string& out) {
  if (state.used) return;
  state.used = true;
  if (!state.to_terminal) return;
  platform::set_terminal_drawn(true);
  out += "\x1b[?25l";
  if (state.position_known && state.row == console_rows) {
    append_text_area_scroll(out);
    state.row = text_area_rows;
  }
}

}  // namespace

void console_start() {
  state = Console{};
  state.to_terminal = platform::output_is_terminal();
  int row, column;
  if (state.to_terminal && platform::input_is_terminal() && platform::query_cursor_position(row, column)) {
    state.position_known = true;
    state.row = state.teletype_row = row < console_rows ? row : console_rows;
    state.column = state.teletype_column = column < console_columns ? column : console_columns;
  }
}

void console_clear() {
  std::string out;
  begin_operation(out);
  state.position_known = true;
  state.row = state.column = state.teletype_row = state.teletype_column = 1;
  if (!state.to_terminal) return;
  append_colours(out);
  out += "\x1b[2J\x1b[1;1H";
  send(out);
}

void console_color(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
    throw RunTimeError(ErrorCode::illegal_function_call);
  std::string out;
  begin_operation(out);
  state.foreground = foreground;
  state.background = background;
  send(out);
}

void console_locate(int row, int column) {
  if (row < 1 || row > console_rows || column < 1 || column > console_columns)
    throw RunTimeError(ErrorCode::illegal_function_call);
  std::string out;
  begin_operation(out);
  state.position_known = true;
  state.row = state.teletype_row = row;
  state.column = state.teletype_column = column;
  send(out);
}

void console_print_line(std::string_view text) {
  std::string out;
  begin_operation(out);
  if (!state.to_terminal) {
    out.append(text);
    out += "\r\n";
    send(out);
    return;
  }
  append_position(out, state.row, state.column);
  append_colours(out);
  out.append(text);
  if (state.row >= text_area_rows) {
    append_text_area_scroll(out);
    state.row = text_area_rows;
  } else {
    ++state.row;
  }
  state.column = 1;
  send(out);
}

void teletype_write(std::string_view text) {
  std::string out;
  if (state.to_terminal && state.used) {
    if (state.teletype_column > console_columns && !text.empty() && text[0] != '\r' && text[0] != '\n') {
      // A wrap was pending when the last text ended; take it now, since
      // positioning the cursor would cancel it.
      state.teletype_column = 1;
      if (state.teletype_row < console_rows) {
        ++state.teletype_row;
      } else {
        append_position(out, console_rows, 1);
        out += '\n';
      }
    }
    append_position(out, state.teletype_row,
                    state.teletype_column > console_columns ? console_columns : state.teletype_column);
    append_colours(out);
  }
  out.append(text);
  // Follow the terminal: a character after column 80 goes on the next row,
  // a line feed on row 25 scrolls the whole screen.
  for (char byte : text) {
    if (byte == '\r') {
      state.teletype_column = 1;
    } else if (byte == '\n') {
      if (state.teletype_row < console_rows) ++state.teletype_row;
      if (state.row < text_area_rows) ++state.row;
      state.column = 1;
    } else {
      if (state.teletype_column > console_columns) {
        state.teletype_column = 1;
        if (state.teletype_row < console_rows) ++state.teletype_row;
      }
      ++state.teletype_column;
    }
  }
  send(out);
}

void console_release() {
  if (!state.to_terminal || !state.used) return;
  std::string out;
  if (state.position_known) append_position(out, state.row, state.column);
  out += "\x1b[0m\x1b[?25h";
  send(out);
  platform::set_terminal_drawn(false);
}
