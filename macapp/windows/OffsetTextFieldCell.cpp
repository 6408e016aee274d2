/*
 * Draws the base cell's text in a frame moved down by the offset and shortened by the same amount.
 */
#include "macapp/windows/OffsetTextFieldCell.h"

macplat::Rect OffsetTextFieldCell::adjustedFrame(macplat::Rect frame, float offset) {
  frame.y += offset;
  frame.height -= offset;
  return frame;
}

void OffsetTextFieldCell::drawInteriorWithFrame(macplat::Rect frame, macplat::View* view) {
  macplat::TextFieldCell::drawInteriorWithFrame(adjustedFrame(frame, _offset), view);
}
