/*
 * Edits the back buffer in memory and turns a row of cells into UTF-8 text; nothing here draws on
 * a screen. Cells lie row by row in back_, with (x, y) at y * width_ + x, so the two sizes and the
 * vector have to change together, as ResizeBuffer does. RowText reads any buffer laid out that way
 * and encodes it through AppendUtf8.
 */
#include "quelby/cli/terminal/terminal.h"

#include "quelby/cli/utils/table_utils/table_utils.h"

namespace quelby::cli::terminal {

void Terminal::SetCell(int x, int y, char32_t ch, uint16_t fg, uint16_t bg) {
  // Both coordinates are checked: an x past the end of a row would otherwise land in the next row.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  // The 0 drops a combining mark left from the cell's former character.
  back_[static_cast<size_t>(y) * width_ + x] = Cell{ch, 0, fg, bg};
}

void Terminal::SetCell(int x, int y, const Cell& c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  back_[static_cast<size_t>(y) * width_ + x] = c;
}

void Terminal::AddCombining(int x, int y, char32_t mark) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  Cell& c = back_[static_cast<size_t>(y) * width_ + x];
  // The first mark stays; later ones are ignored.
  if (c.comb == 0) c.comb = mark;
}

void Terminal::Clear() {
  for (Cell& c : back_) c = Cell();
}

void Terminal::SetCursor(int x, int y) {
  cursor_x_ = x;
  cursor_y_ = y;
}

void Terminal::ResizeBuffer(int w, int h) {
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  if (w == width_ && h == height_) return;
  // Going from width 80 to 100 moves cell (5, 2) from index 165 to 205, so cells are copied one at
  // a time into a fresh buffer.
  std::vector<Cell> next(static_cast<size_t>(w) * h);
  for (int y = 0; y < h && y < height_; ++y)
    for (int x = 0; x < w && x < width_; ++x)
      next[static_cast<size_t>(y) * w + x] = back_[static_cast<size_t>(y) * width_ + x];
  back_ = std::move(next);
  width_ = w;
  height_ = h;
}

void AppendUtf8(std::string* out, char32_t r) {
  if (r < 0x80) {
    out->push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (r >> 6)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (r >> 12)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x110000) {
    out->push_back(static_cast<char>(0xF0 | (r >> 18)));
    out->push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    // Past U+10FFFF there is no code point: U+FFFD is written instead.
    out->append("\xEF\xBF\xBD");
  }
}

std::string RowText(const std::vector<Cell>& cells, int width, int y) {
  std::string out;
  if (width <= 0 || y < 0 || static_cast<size_t>(y + 1) * width > cells.size()) return out;
  for (int x = 0; x < width;) {
    const Cell& c = cells[static_cast<size_t>(y) * width + x];
    AppendUtf8(&out, c.ch);
    if (c.comb) AppendUtf8(&out, c.comb);
    int w = utils::table_utils::RuneWidth(c.ch);
    x += w > 1 ? w : 1;
  }
  return out;
}

}  // namespace quelby::cli::terminal
