/*
 * Keeps the state of windows, controls and menus as plain values and prints it as text.
 * Window::print skips hidden controls and numbers each shown button, and buttonWithNumber counts
 * the same way. Menu::print and itemWithNumber likewise skip separators, so a number a person
 * reads names the item printed beside it. A TableView reads rows and cells only through its
 * TableDataSource functions, which ArrayController::bindTable points at the controller's own rows;
 * setContent then reloads each bound table still alive. WebView counts its loads and turns HTML
 * into folded plain text.
 */
#include "platform/mac/ui/Views.h"

#include <algorithm>
#include <cctype>

#include "platform/mac/ui/Application.h"

namespace macplat {

void TextField::print(std::ostream& out) const {
  if (!value_.empty()) out << value_ << '\n';
}

void TextFieldCell::drawInteriorWithFrame(Rect frame, View*) { drawn_.push_back(frame); }

bool Button::performClick() {
  // A shown, enabled button with no action still counts as clicked and returns true.
  if (isHidden() || !enabled_) return false;
  if (action_) action_(*this);
  return true;
}

void Button::print(std::ostream& out) const {
  // Disabled buttons are shown in parentheses: a person sees them but cannot click them.
  out << (enabled_ ? "[" : "(") << title_ << (enabled_ ? "]" : ")") << '\n';
}

void PopUpButton::removeAllItems() {
  // The selection is cleared along with the titles, so it never points past the end.
  titles_.clear();
  selected_.reset();
}

void PopUpButton::addItem(std::string title) {
  titles_.push_back(std::move(title));
  // Only the first item added becomes selected; later items leave the selection alone.
  if (!selected_) selected_ = 0;
}

void PopUpButton::insertItem(std::string title, std::size_t index) {
  index = std::min(index, titles_.size());
  titles_.insert(titles_.begin() + static_cast<std::ptrdiff_t>(index), std::move(title));
  // Keeps the same title selected: with {"A","B"} and "B" selected at 1, inserting at 1 moves the
  // selection to 2. Inserting into an empty pop-up selects the new item.
  if (!selected_)
    selected_ = 0;
  else if (*selected_ >= index)
    ++*selected_;
}

void PopUpButton::selectItemAtIndex(std::size_t index) {
  if (index < titles_.size())
    selected_ = index;
  else
    selected_.reset();
}

bool PopUpButton::selectItemWithTitle(const std::string& title) {
  auto found = std::find(titles_.begin(), titles_.end(), title);
  if (found == titles_.end()) return false;
  selected_ = static_cast<std::size_t>(found - titles_.begin());
  return true;
}

std::string PopUpButton::titleOfSelectedItem() const { return selected_ ? titles_[*selected_] : std::string(); }

bool PopUpButton::choose(std::size_t index) {
  // No enabled state is checked, and the action runs even when the index is already selected.
  if (isHidden() || index >= titles_.size()) return false;
  selected_ = index;
  if (action_) action_(*this);
  return true;
}

void PopUpButton::print(std::ostream& out) const {
  out << "Pop-up:";
  for (std::size_t i = 0; i < titles_.size(); ++i)
    out << (i == 0 ? " " : "  ") << (selected_ == i ? "*" : "") << i + 1 << ") " << titles_[i];
  out << '\n';
}

void Box::print(std::ostream& out) const {
  if (!title_.empty()) out << "-- " << title_ << " --\n";
}

void ImageView::print(std::ostream& out) const {
  if (image_) out << "Image: " << *image_ << '\n';
}

void ProgressIndicator::print(std::ostream& out) const {
  if (animating_) out << "(working...)\n";
}

void WebView::loadData(std::string data, std::string mimeType, std::string textEncodingName,
                       std::optional<std::string> baseURL) {
  data_ = std::move(data);
  mimeType_ = std::move(mimeType);
  encoding_ = std::move(textEncodingName);
  baseURL_ = std::move(baseURL);
  // Counted on every load, even of the same bytes, so the terminal can tell a reload from an
  // unchanged document.
  ++loads_;
}

namespace {

[[nodiscard]] bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  // Only the text side is lowered, so the prefix must be given in lower case, as every caller here
  // gives it.
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// Tags after which the text continues on a new line.
[[nodiscard]] bool isBlockTag(std::string_view tag) {
  static const char* const blocks[] = {"p", "/p", "br", "br/", "div", "/div", "h1", "/h1", "h2", "/h2", "h3",
                                       "/h3", "li", "/li", "ul", "/ul", "ol", "/ol", "tr", "/tr", "title", "/title"};
  std::string name;
  // The name ends at white space, so "P class=x" gives "p" and "BR/" gives "br/".
  for (char c : tag) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '>') break;
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return std::find(std::begin(blocks), std::end(blocks), name) != std::end(blocks);
}

}  // namespace

std::string WebView::plainText() const {
  std::string text;
  bool pendingSpace = false;
  auto breakLine = [&] {
    if (!text.empty() && text.back() != '\n') text += '\n';
    pendingSpace = false;
  };
  std::string_view rest(data_);
  while (!rest.empty()) {
    // Neither the script nor the style of a document is text a person reads.
    if (startsWithNoCase(rest, "<script") || startsWithNoCase(rest, "<style")) {
      const std::string_view closing = startsWithNoCase(rest, "<script") ? "</script" : "</style";
      std::size_t at = 0;
      while (at < rest.size() && !startsWithNoCase(rest.substr(at), closing)) ++at;
      rest.remove_prefix(at);
      std::size_t end = rest.find('>');
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      continue;
    }
    if (rest.front() == '<') {
      // A tag without '>' swallows the rest of the document.
      std::size_t end = rest.find('>');
      std::string_view tag = rest.substr(1, end == std::string_view::npos ? rest.size() - 1 : end - 1);
      if (isBlockTag(tag)) breakLine();
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      continue;
    }
    std::string piece;
    if (rest.front() == '&') {
      static const std::pair<const char*, const char*> references[] = {
          {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"},
          {"&nbsp;", " "}};
      bool decoded = false;
      for (const auto& [name, value] : references) {
        if (startsWithNoCase(rest, name)) {
          piece = value;
          rest.remove_prefix(std::char_traits<char>::length(name));
          decoded = true;
          break;
        }
      }
      // An unknown reference yields only its '&'; the letters after it follow as ordinary text, so
      // "&copy;" stays as typed.
      if (!decoded) {
        piece = "&";
        rest.remove_prefix(1);
      }
    } else {
      piece.assign(1, rest.front());
      rest.remove_prefix(1);
    }
    for (char c : piece) {
      // White space, including newlines, only marks a pending space, and none is marked at the
      // start of a line. breakLine clears it, so no line ends in a space. For example, "<p>a
      // b</p><p>c</p>" gives "a b\nc\n".
      if (std::isspace(static_cast<unsigned char>(c))) {
        pendingSpace = !text.empty() && text.back() != '\n';
        continue;
      }
      if (pendingSpace) text += ' ';
      pendingSpace = false;
      text += c;
    }
  }
  // Every non-empty result ends in a newline, so printBrief's newline count is the line count.
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

void WebView::print(std::ostream& out) const { out << plainText(); }

void WebView::printBrief(std::ostream& out) const {
  const std::string text = plainText();
  if (text.empty()) return;
  const auto lines = std::count(text.begin(), text.end(), '\n');
  out << "(the document shown above, " << lines << (lines == 1 ? " line" : " lines") << "; \"show\" prints it again)\n";
}

void TableView::setDataSource(TableDataSource source) {
  source_ = std::move(source);
  // Reloading at once drops a selection the new source has no row for.
  reloadData();
}

std::size_t TableView::numberOfRows() const { return source_.numberOfRows ? source_.numberOfRows() : 0; }

std::string TableView::value(std::size_t row, const std::string& column) const {
  // The row is checked here, so a source such as ArrayController's may index its rows without a
  // check.
  if (!source_.value || row >= numberOfRows()) return {};
  return source_.value(row, column);
}

void TableView::reloadData() {
  if (selected_ && *selected_ >= numberOfRows()) selectRow(std::nullopt);
}

void TableView::selectRow(std::optional<std::size_t> row) {
  // A row past the end becomes no selection, and setting the selection it already has runs no
  // handler.
  if (row && *row >= numberOfRows()) row.reset();
  if (row == selected_) return;
  selected_ = row;
  if (selectionDidChange_) selectionDidChange_(*this);
}

namespace {

// An image cell as text: the image file's name, or "-" when the row has no image.
[[nodiscard]] std::string imageName(const std::string& path) {
  // "/a/b/icon.png" gives "icon.png"; a path without a slash is printed whole.
  if (path.empty()) return "-";
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void TableView::print(std::ostream& out) const {
  out << "Table:";
  // A column without a title (an icon column) is headed by its identifier.
  for (const TableColumn& column : columns_)
    out << (&column == &columns_.front() ? " " : " | ") << (column.title.empty() ? column.identifier : column.title);
  out << '\n';
  const std::size_t rows = numberOfRows();
  if (rows == 0) out << "  (no rows)\n";
  for (std::size_t row = 0; row < rows; ++row) {
    // The selected row is marked "> ", and rows are numbered from 1, the numbers the terminal's
    // select action takes.
    out << (selected_ == row ? "> " : "  ") << row + 1 << ')';
    for (const TableColumn& column : columns_) {
      const std::string cell = value(row, column.identifier);
      // The separator is chosen by the column's address, so only the first column gets a single
      // space.
      out << (&column == &columns_.front() ? " " : " | ") << (column.showsImages ? imageName(cell) : cell);
    }
    out << '\n';
  }
}

void ArrayController::setContent(std::vector<Row> rows) {
  rows_ = std::move(rows);
  for (const auto& weak : tables_)
    if (auto table = weak.lock()) table->reloadData();
}

void ArrayController::bindTable(const std::shared_ptr<TableView>& table) {
  tables_.push_back(table);
  // Both functions capture this and read the controller's rows at each call; a column a row lacks
  // reads as "".
  table->setDataSource({[this] { return rows_.size(); },
                        [this](std::size_t row, const std::string& column) {
                          auto found = rows_[row].find(column);
                          return found == rows_[row].end() ? std::string() : found->second;
                        }});
}

Window::~Window() { Application::shared().forgetWindow(this); }

Button* Window::buttonWithTitle(const std::string& title) const {
  for (const auto& view : views_)
    if (auto* button = dynamic_cast<Button*>(view.get()); button && !button->isHidden() && button->title() == title)
      return button;
  return nullptr;
}

Button* Window::buttonWithNumber(std::size_t number) const {
  std::size_t counted = 0;
  for (const auto& view : views_)
    if (auto* button = dynamic_cast<Button*>(view.get()); button && !button->isHidden() && ++counted == number)
      return button;
  return nullptr;
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow() == this; }

void Window::makeKeyAndOrderFront() {
  visible_ = true;
  Application::shared().setKeyWindow(this);
}

void Window::orderOut() {
  visible_ = false;
  // Only a key window passes the key on, to its sheet parent; after endSheet that parent is null,
  // and null is passed.
  if (isKeyWindow()) Application::shared().setKeyWindow(sheetParent_);
}

void Window::center() { centered_ = true; }

bool Window::beginSheet(const std::shared_ptr<Window>& sheet) {
  // Refuses a second sheet, a null one and the window itself. The sheet is shown but not made key.
  if (sheet_ || !sheet || sheet.get() == this) return false;
  sheet_ = sheet;
  sheet->sheetParent_ = this;
  sheet->visible_ = true;
  return true;
}

void Window::endSheet(const Window& sheet) {
  if (sheet_.get() != &sheet) return;
  // The sheet stays on screen until it is ordered out, but belongs to no window any more.
  sheet_->sheetParent_ = nullptr;
  sheet_.reset();
}

void Window::print(std::ostream& out, bool brief) const {
  out << "=== " << title_ << " ===\n";
  std::size_t buttons = 0;
  for (const auto& view : views_) {
    // Hidden controls are skipped and get no number, as in buttonWithNumber, so while the window
    // is unchanged a printed number clicks the button it was printed beside.
    if (view->isHidden()) continue;
    // A number names a button whose title a person cannot type.
    if (dynamic_cast<const Button*>(view.get())) out << ++buttons << ") ";
    if (brief)
      view->printBrief(out);
    else
      view->print(out);
  }
}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
  auto item = std::make_shared<MenuItem>();
  item->separator_ = true;
  return item;
}

bool MenuItem::isEnabled() const {
  // When set, a validator decides alone, even for an item without an action; perform then returns
  // true and runs nothing.
  if (separator_) return false;
  if (validator_) return validator_(*this);
  return static_cast<bool>(action_);
}

bool MenuItem::perform() {
  if (!isEnabled()) return false;
  if (action_) action_(*this);
  return true;
}

MenuItem& Menu::addItem(std::string title) {
  // Items are held by shared_ptr, so the returned reference stays valid when later items grow the
  // vector.
  items_.push_back(std::make_shared<MenuItem>(std::move(title)));
  return *items_.back();
}

void Menu::addSeparatorItem() { items_.push_back(MenuItem::separatorItem()); }

MenuItem* Menu::itemWithTitle(const std::string& title) const {
  for (const auto& item : items_)
    if (!item->isSeparatorItem() && item->title() == title) return item.get();
  return nullptr;
}

MenuItem* Menu::itemWithNumber(std::size_t number) const {
  std::size_t counted = 0;
  for (const auto& item : items_)
    if (!item->isSeparatorItem() && ++counted == number) return item.get();
  return nullptr;
}

void Menu::print(std::ostream& out) const {
  out << "Menu" << (title_.empty() ? "" : " ") << title_ << ":\n";
  std::size_t counted = 0;
  for (const auto& item : items_) {
    if (item->isSeparatorItem()) {
      out << "  ----\n";
      continue;
    }
    const bool enabled = item->isEnabled();
    out << "  " << ++counted << ") " << (enabled ? "[" : "(") << item->title() << (enabled ? "]" : ")") << '\n';
  }
}

}  // namespace macplat
