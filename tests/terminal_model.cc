/*
 * Replays a program's output on an in-memory grid. Feed splits the bytes into printable
 * characters, line controls and escape sequences and changes the model it is given; Transcript
 * then reads scrollback and screen as one list of rows. A model has to come from MakeTerminal,
 * because a default one has no rows and the cursor code indexes them unchecked. RowsOf needs no
 * model and gives the rows to expect for a line.
 */
#include "terminal_model.h"

#include <algorithm>

namespace lev2bmp::testing {
namespace {

// For blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text goes.
std::string WithoutTrailingBlanks(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void LineFeed(TerminalModel& t) {
  if (t.row < t.height - 1) {
    ++t.row;
    return;
  }
  t.scrollback.push_back(WithoutTrailingBlanks(t.screen.front()));
  t.screen.erase(t.screen.begin());
  t.screen.push_back(std::string(static_cast<size_t>(t.width), ' '));
}

void Put(TerminalModel& t, char c) {
  // The wrap waits for the next character, so a line of exactly width characters and its line feed
  // take one row, not two.
  if (t.wrapPending) {
    t.wrapPending = false;
    t.column = 0;
    LineFeed(t);
  }
  t.screen[static_cast<size_t>(t.row)][static_cast<size_t>(t.column)] = c;
  if (t.column == t.width - 1) {
    t.wrapPending = true;
  } else {
    ++t.column;
  }
}

// Runs the control sequence ESC [ parameters final; returns false for one it
// does not know.
bool Control(TerminalModel& t, std::string_view parameters, char final) {
  if (parameters.find_first_not_of("0123456789") != std::string_view::npos) return false;
  // A missing parameter reads as 0, which cursor up raises to 1.
  const int n = parameters.empty() ? 0 : std::stoi(std::string(parameters));
  if (final == 'A') {
    t.row = std::max(0, t.row - std::max(n, 1));
    t.wrapPending = false;
    return true;
  }
  if (final == 'J' && n == 0) {
    std::string& line = t.screen[static_cast<size_t>(t.row)];
    std::fill(line.begin() + t.column, line.end(), ' ');
    for (size_t r = static_cast<size_t>(t.row) + 1; r < t.screen.size(); ++r) {
      t.screen[r].assign(static_cast<size_t>(t.width), ' ');
    }
    t.wrapPending = false;
    return true;
  }
  return false;
}

}  // namespace

TerminalModel MakeTerminal(int width, int height) {
  TerminalModel t;
  t.width = width;
  t.height = height;
  t.screen.assign(static_cast<size_t>(height), std::string(static_cast<size_t>(width), ' '));
  return t;
}

void Feed(TerminalModel& t, std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      t.column = 0;
      t.wrapPending = false;
    } else if (c == '\n') {
      t.column = 0;
      t.wrapPending = false;
      LineFeed(t);
    } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t end = i + 2;
      while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
      // No state is kept between calls, so a sequence cut off here is recorded as unknown and not
      // resumed by the next Feed.
      if (end == bytes.size()) {
        t.unknown.emplace_back(bytes.substr(i));
        return;
      }
      if (!Control(t, bytes.substr(i + 2, end - i - 2), bytes[end])) {
        t.unknown.emplace_back(bytes.substr(i, end + 1 - i));
      }
      i = end;
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      t.unknown.emplace_back(1, c);
    } else {
      Put(t, c);
    }
  }
}

std::vector<std::string> Transcript(const TerminalModel& t) {
  std::vector<std::string> rows = t.scrollback;
  size_t used = t.screen.size();
  while (used > 0 && WithoutTrailingBlanks(t.screen[used - 1]).empty()) --used;
  for (size_t r = 0; r < used; ++r) rows.push_back(WithoutTrailingBlanks(t.screen[r]));
  return rows;
}

std::vector<std::string> RowsOf(const std::string& line, int width) {
  if (line.empty()) return {""};
  std::vector<std::string> rows;
  const size_t w = static_cast<size_t>(width);
  // With width 80, 160 characters start rows at 0 and 80 only, as in Put. The width must be above
  // 0, or start would never advance.
  for (size_t start = 0; start < line.size(); start += w) {
    rows.push_back(WithoutTrailingBlanks(line.substr(start, w)));
  }
  return rows;
}

}  // namespace lev2bmp::testing
