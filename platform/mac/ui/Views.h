// The window model of the application: windows, sheets and the controls the windows hold
// (text fields, buttons, pop-up buttons, boxes, table views fed by a data source or an array
// controller, a web view, an image view, a progress indicator) and menus. Nothing is drawn:
// the model keeps the state a person would see, tests read and drive it directly, and the
// terminal front end (Terminal.h) prints it and turns typed actions into the same calls.
//
// Controls are shared (std::shared_ptr) between the window that shows them and the
// controller that holds them as outlets. Programmatic changes never run a control's action;
// a person's action (performClick, choose, a table selection) does, as on the target system.
//
// Thread safety: main thread only, like every user-interface object of the target system.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace macplat {

// Frames in points; y grows downward, as in the tables of the application.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

class View {
 public:
  explicit View(Rect frame = {}) : frame_(frame) {}
  virtual ~View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  [[nodiscard]] Rect frame() const { return frame_; }
  void setFrame(Rect frame) { frame_ = frame; }
  [[nodiscard]] bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  // Counts redraw requests, so tests can tell that a resized control was redrawn.
  void setNeedsDisplay() { ++displayRequests_; }
  [[nodiscard]] int displayRequests() const { return displayRequests_; }

  // Writes what a person sees of the control as lines of text (nothing when it is hidden is
  // the window's business, not the control's).
  virtual void print(std::ostream& out) const = 0;
  // What a person who has read the control once needs to see again: the same as print, but
  // a long document in one line.
  virtual void printBrief(std::ostream& out) const { print(out); }

 private:
  Rect frame_;
  bool hidden_ = false;
  int displayRequests_ = 0;
};

class TextField : public View {
 public:
  using View::View;
  [[nodiscard]] const std::string& stringValue() const { return value_; }
  void setStringValue(std::string value) { value_ = std::move(value); }
  void print(std::ostream& out) const override;

 private:
  std::string value_;
};

// Draws a text inside a frame of a view (a table's cells). Nothing is drawn: the model records
// the interior frames, so that a subclass's geometry can be checked.
class TextFieldCell {
 public:
  TextFieldCell() = default;
  virtual ~TextFieldCell() = default;
  TextFieldCell(const TextFieldCell&) = delete;
  TextFieldCell& operator=(const TextFieldCell&) = delete;

  [[nodiscard]] const std::string& stringValue() const { return value_; }
  void setStringValue(std::string value) { value_ = std::move(value); }
  virtual void drawInteriorWithFrame(Rect frame, View* view);
  [[nodiscard]] const std::vector<Rect>& drawnInteriorFrames() const { return drawn_; }

 private:
  std::string value_;
  std::vector<Rect> drawn_;
};

class Button : public View {
 public:
  explicit Button(std::string title = {}, Rect frame = {}) : View(frame), title_(std::move(title)) {}
  [[nodiscard]] const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  [[nodiscard]] bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  void setAction(std::function<void(Button&)> action) { action_ = std::move(action); }
  // A person's click: runs the action when the button is shown and enabled. Returns whether
  // it ran.
  [[nodiscard]] bool performClick();
  void print(std::ostream& out) const override;

 private:
  std::string title_;
  bool enabled_ = true;
  std::function<void(Button&)> action_;
};

class PopUpButton : public View {
 public:
  using View::View;
  [[nodiscard]] const std::vector<std::string>& itemTitles() const { return titles_; }
  [[nodiscard]] std::size_t numberOfItems() const { return titles_.size(); }
  void removeAllItems();
  void addItem(std::string title);
  // Inserts before `index` (appends when the index is past the end).
  void insertItem(std::string title, std::size_t index);
  // Selects an item without running the action; an index past the end selects nothing.
  void selectItemAtIndex(std::size_t index);
  // Selects the item with exactly this title; false (selection unchanged) when there is none.
  [[nodiscard]] bool selectItemWithTitle(const std::string& title);
  [[nodiscard]] std::optional<std::size_t> indexOfSelectedItem() const { return selected_; }
  // The selected item's title, or "" when nothing is selected.
  [[nodiscard]] std::string titleOfSelectedItem() const;
  void setAction(std::function<void(PopUpButton&)> action) { action_ = std::move(action); }
  // A person's choice: selects the item and runs the action. False for an index past the end.
  [[nodiscard]] bool choose(std::size_t index);
  void print(std::ostream& out) const override;

 private:
  std::vector<std::string> titles_;
  std::optional<std::size_t> selected_;
  std::function<void(PopUpButton&)> action_;
};

class Box : public View {
 public:
  using View::View;
  [[nodiscard]] const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  void print(std::ostream& out) const override;

 private:
  std::string title_;
};

class ImageView : public View {
 public:
  using View::View;
  // The machine path of the image file shown, or none.
  [[nodiscard]] const std::optional<std::string>& image() const { return image_; }
  void setImage(std::optional<std::string> image) { image_ = std::move(image); }
  void print(std::ostream& out) const override;

 private:
  std::optional<std::string> image_;
};

class ProgressIndicator : public View {
 public:
  using View::View;
  [[nodiscard]] bool isAnimating() const { return animating_; }
  void startAnimation() { animating_ = true; }
  void stopAnimation() { animating_ = false; }
  void print(std::ostream& out) const override;

 private:
  bool animating_ = false;
};

// Shows a document. The model keeps the loaded bytes and their type; the terminal shows the
// text of an HTML document without its markup. Scripts and links are never run or followed.
class WebView : public View {
 public:
  using View::View;
  void loadData(std::string data, std::string mimeType, std::string textEncodingName,
                std::optional<std::string> baseURL);
  [[nodiscard]] const std::string& data() const { return data_; }
  [[nodiscard]] const std::string& mimeType() const { return mimeType_; }
  [[nodiscard]] const std::string& textEncodingName() const { return encoding_; }
  [[nodiscard]] const std::optional<std::string>& baseURL() const { return baseURL_; }
  [[nodiscard]] int loadCount() const { return loads_; }
  // The document as plain text: markup removed, the common character references decoded,
  // runs of blank space folded, one line per block.
  [[nodiscard]] std::string plainText() const;
  void print(std::ostream& out) const override;
  void printBrief(std::ostream& out) const override;

 private:
  std::string data_;
  std::string mimeType_;
  std::string encoding_;
  std::optional<std::string> baseURL_;
  int loads_ = 0;
};

struct TableColumn {
  TableColumn(std::string identifier, std::string title, bool showsImages = false,
              std::shared_ptr<TextFieldCell> dataCell = nullptr)
      : identifier(std::move(identifier)), title(std::move(title)), showsImages(showsImages), dataCell(std::move(dataCell)) {}

  std::string identifier;
  std::string title;
  // The column shows images: its values are the machine paths of image files, printed by
  // their file names.
  bool showsImages = false;
  // The cell that draws the column's text; none: the table's plain text cell.
  std::shared_ptr<TextFieldCell> dataCell;
};

// What a table shows: its number of rows and the text of a cell by row and column identifier.
struct TableDataSource {
  std::function<std::size_t()> numberOfRows;
  std::function<std::string(std::size_t row, const std::string& column)> value;
};

class TableView : public View {
 public:
  using View::View;
  void setColumns(std::vector<TableColumn> columns) { columns_ = std::move(columns); }
  [[nodiscard]] const std::vector<TableColumn>& columns() const { return columns_; }
  void setDataSource(TableDataSource source);
  [[nodiscard]] std::size_t numberOfRows() const;
  [[nodiscard]] std::string value(std::size_t row, const std::string& column) const;
  // Reads the data source anew; a selection past the new end is cleared (and reported).
  void reloadData();
  [[nodiscard]] std::optional<std::size_t> selectedRow() const { return selected_; }
  // Selects a row (none: clears the selection); a row past the end clears it. Runs the
  // selection-change handler when the selection changed, whoever changed it.
  void selectRow(std::optional<std::size_t> row);
  void setSelectionDidChange(std::function<void(TableView&)> handler) { selectionDidChange_ = std::move(handler); }
  void print(std::ostream& out) const override;

 private:
  std::vector<TableColumn> columns_;
  TableDataSource source_;
  std::optional<std::size_t> selected_;
  std::function<void(TableView&)> selectionDidChange_;
};

// Rows of text keyed by column identifier, shown by the tables bound to it.
class ArrayController {
 public:
  using Row = std::map<std::string, std::string>;
  [[nodiscard]] const std::vector<Row>& content() const { return rows_; }
  // Replaces the rows and reloads every bound table.
  void setContent(std::vector<Row> rows);
  // Makes the table show this controller's rows (the controller must outlive the binding,
  // or be unbound by binding the table to another source).
  void bindTable(const std::shared_ptr<TableView>& table);

 private:
  std::vector<Row> rows_;
  std::vector<std::weak_ptr<TableView>> tables_;
};

class Window {
 public:
  explicit Window(std::string title = {}, Rect frame = {}) : title_(std::move(title)), frame_(frame) {}
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  [[nodiscard]] const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  [[nodiscard]] Rect frame() const { return frame_; }
  void setFrame(Rect frame) { frame_ = frame; }

  // Controls in the order a person reads them; the window shares them with its controller.
  void addView(std::shared_ptr<View> view) { views_.push_back(std::move(view)); }
  void addViews(std::initializer_list<std::shared_ptr<View>> views) { views_.insert(views_.end(), views); }
  [[nodiscard]] const std::vector<std::shared_ptr<View>>& views() const { return views_; }
  // The first shown button with exactly this title (enabled or not), or null.
  [[nodiscard]] Button* buttonWithTitle(const std::string& title) const;
  // The shown button printed with this number (from 1, in the order of the controls), or null.
  [[nodiscard]] Button* buttonWithNumber(std::size_t number) const;
  // The first shown control of a kind, or null.
  template <typename T>
  [[nodiscard]] T* firstVisible() const {
    for (const auto& view : views_)
      if (auto* typed = dynamic_cast<T*>(view.get()); typed && !typed->isHidden()) return typed;
    return nullptr;
  }

  [[nodiscard]] bool isVisible() const { return visible_; }
  [[nodiscard]] bool isKeyWindow() const;
  // Shows the window, makes it the application's key window and brings it to the front.
  void makeKeyAndOrderFront();
  // Takes the window off the screen (it stops being the key window).
  void orderOut();
  // Places the window in the middle of the screen.
  void center();
  [[nodiscard]] bool isCentered() const { return centered_; }

  // Shows `sheet` attached to this window, replacing nothing: a window holds one sheet.
  // Returns false when a sheet is already attached.
  [[nodiscard]] bool beginSheet(const std::shared_ptr<Window>& sheet);
  // Detaches the sheet (it stays on screen until orderOut, as on the target system).
  void endSheet(const Window& sheet);
  [[nodiscard]] const std::shared_ptr<Window>& attachedSheet() const { return sheet_; }
  [[nodiscard]] bool isSheet() const { return sheetParent_ != nullptr; }

  // The title, then each shown control; a button after its number. Brief: a long document in
  // one line (printBrief).
  void print(std::ostream& out, bool brief = false) const;

 private:
  std::string title_;
  Rect frame_;
  std::vector<std::shared_ptr<View>> views_;
  bool visible_ = false;
  bool centered_ = false;
  std::shared_ptr<Window> sheet_;
  Window* sheetParent_ = nullptr;
};

class MenuItem {
 public:
  explicit MenuItem(std::string title = {}) : title_(std::move(title)) {}
  [[nodiscard]] const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  // A line between groups of items: no title, never enabled, never performed.
  [[nodiscard]] static std::shared_ptr<MenuItem> separatorItem();
  [[nodiscard]] bool isSeparatorItem() const { return separator_; }
  // A value the application keeps on the item (a group's title, a path) so that its action
  // knows exactly what the item stands for.
  [[nodiscard]] const std::string& representedObject() const { return represented_; }
  void setRepresentedObject(std::string value) { represented_ = std::move(value); }
  void setAction(std::function<void(MenuItem&)> action) { action_ = std::move(action); }
  // Asked before the item is shown or chosen; without one the item is enabled when it has an
  // action.
  void setValidator(std::function<bool(const MenuItem&)> validator) { validator_ = std::move(validator); }
  [[nodiscard]] bool isEnabled() const;
  // A person's choice: runs the action when the item is enabled. Returns whether it ran.
  [[nodiscard]] bool perform();

 private:
  std::string title_;
  std::string represented_;
  std::function<void(MenuItem&)> action_;
  std::function<bool(const MenuItem&)> validator_;
  bool separator_ = false;
};

class Menu {
 public:
  explicit Menu(std::string title = {}) : title_(std::move(title)) {}
  [[nodiscard]] const std::string& title() const { return title_; }
  MenuItem& addItem(std::string title);
  void addSeparatorItem();
  [[nodiscard]] const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  // The first item with exactly this title (never a separator), or null.
  [[nodiscard]] MenuItem* itemWithTitle(const std::string& title) const;
  // The item printed with this number (from 1, separators not counted), or null.
  [[nodiscard]] MenuItem* itemWithNumber(std::size_t number) const;
  // The title, then each item after its number ([enabled], (disabled)), a separator as a line.
  void print(std::ostream& out) const;

 private:
  std::string title_;
  std::vector<std::shared_ptr<MenuItem>> items_;
};

}  // namespace macplat
