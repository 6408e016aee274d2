// The text cell of the main window's title column: draws its text lower in the row by a fixed
// offset, so that a title lines up with the icon beside it.
//
// Thread safety: main thread only.
#pragma once

#include "platform/mac/ui/Views.h"

class OffsetTextFieldCell : public macplat::TextFieldCell {
 public:
  // init: no offset.
  OffsetTextFieldCell() : OffsetTextFieldCell(0.0f) {}
  explicit OffsetTextFieldCell(float offset) : _offset(offset) {}

  float offset() const { return _offset; }
  void setOffset(float offset) { _offset = offset; }

  // `frame` moved down by the offset and made as much shorter (the table's y grows downward).
  static macplat::Rect adjustedFrame(macplat::Rect frame, float offset);

  // Draws as the base cell does, in adjustedFrame(frame, offset()).
  void drawInteriorWithFrame(macplat::Rect frame, macplat::View* view) override;

 private:
  float _offset;
};
