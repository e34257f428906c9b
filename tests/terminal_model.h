// A tiny terminal for the tests: shows bytes as a screen of a set size would,
// with the few controls the console sends, so that tests check what stays on
// the screen and in the scrollback rather than which escape codes went out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lev2bmp::testing {

// Knows printable ASCII, carriage return, line feed (shown as a terminal with
// output processing shows it: back to the first column, then down), cursor up
// (ESC [ n A) and erase to the end of the screen (ESC [ J). It wraps as
// terminals do: a character on the last column leaves the cursor there, and
// the next printable character goes to the next row.
struct TerminalModel {
  int width = 80;
  int height = 24;
  std::vector<std::string> scrollback;  // rows pushed off the top, oldest first
  std::vector<std::string> screen;      // height rows of width characters
  int row = 0;
  int column = 0;
  bool wrapPending = false;
  std::vector<std::string> unknown;  // every control byte or sequence it does not know
};

/// A blank screen of width x height with the cursor at the top left.
TerminalModel MakeTerminal(int width, int height);

/// Shows bytes on the terminal. Unknown controls are recorded and skipped.
void Feed(TerminalModel& terminal, std::string_view bytes);

/// The scrollback, then the screen's rows down to the last one that is not
/// blank, each without its trailing blanks.
std::vector<std::string> Transcript(const TerminalModel& terminal);

/// The rows a line of text fills on a terminal of this width, each without its
/// trailing blanks.
std::vector<std::string> RowsOf(const std::string& line, int width);

}  // namespace lev2bmp::testing
