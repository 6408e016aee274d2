/*
 * Drives the application from a text stream. run installs answerAlert as the alert responder and
 * finishes launching, then loops: printFront prints the front window and its sheet, readAction
 * reads one trimmed line, handle sends it to the front window, its sheet or the menu, and settle
 * drains the main queue and waits for worker threads. When the responder is called, answerAlert
 * prints the alert and reads lines from the same stream until one names a button, so those lines
 * never reach handle. printFront compares the window, the sheet and the document load count with
 * the last print to decide whether documents print briefly.
 */
#include "platform/mac/ui/Terminal.h"

#include <cctype>
#include <charconv>
#include <fstream>

namespace macplat {

namespace {

[[nodiscard]] std::string trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

// "<verb> <argument>" with the verb in lower case.
[[nodiscard]] std::pair<std::string, std::string> splitAction(const std::string& line) {
  // Only the first space splits: "click  Save As" gives the verb "click" and, after trimming, the
  // argument "Save As". A line with no space gives an empty argument, and the argument keeps its
  // case.
  const std::size_t space = line.find(' ');
  std::string verb = line.substr(0, space);
  for (char& c : verb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {verb, space == std::string::npos ? std::string() : trimmed(line.substr(space + 1))};
}

// A number from 1 counted as an index from 0, or none.
[[nodiscard]] std::optional<std::size_t> ordinal(const std::string& text) {
  // from_chars into an unsigned value rejects a sign, leading spaces and overflow, and the end
  // check rejects trailing text, so "3" gives 2 while "3x", "0" and "" give none.
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value - 1;
}

void printAlert(std::ostream& out, const Alert& alert) {
  out << "!!! " << alert.messageText << '\n';
  if (!alert.informativeText.empty()) out << alert.informativeText << '\n';
  const auto& titles = alert.buttonTitles();
  // Buttons are numbered from 1 on one line, e.g. "1) [Cancel]  2) [OK]", the same numbers
  // answerAlert accepts.
  for (std::size_t i = 0; i < titles.size(); ++i) out << (i == 0 ? "" : "  ") << i + 1 << ") [" << titles[i] << ']';
  out << '\n';
}

// The button a "click" argument names: its exact title first, then its number.
[[nodiscard]] Button* clickedButton(const Window& window, const std::string& argument) {
  // A title that is itself a number wins, so a button titled "2" is found before the second
  // button. ordinal gives an index from 0, and adding 1 gives back the number buttonWithNumber
  // counts.
  if (Button* button = window.buttonWithTitle(argument)) return button;
  const std::optional<std::size_t> index = ordinal(argument);
  return index ? window.buttonWithNumber(*index + 1) : nullptr;
}

[[nodiscard]] MenuItem* chosenMenuItem(const Menu& menu, const std::string& argument) {
  if (MenuItem* item = menu.itemWithTitle(argument)) return item;
  const std::optional<std::size_t> index = ordinal(argument);
  return index ? menu.itemWithNumber(*index + 1) : nullptr;
}

// The load count of every document the window and its sheet show: a change means a document
// was loaded anew.
[[nodiscard]] int documentLoads(const Window& window) {
  int loads = 0;
  for (const auto& view : window.views())
    if (const auto* document = dynamic_cast<const WebView*>(view.get())) loads += document->loadCount();
  // Recurses into the sheet, so a document loaded in an attached sheet also changes the sum.
  if (const auto& sheet = window.attachedSheet()) loads += documentLoads(*sheet);
  return loads;
}

constexpr const char* kActions =
    "Actions:\n"
    "  choose <n>|<title>   choose an item of the pop-up\n"
    "  select <n>|none      select a row of the table\n"
    "  click <n>|<title>    click a button (of the sheet while one is attached)\n"
    "  menu <n>|<title>     choose a menu item; menu alone lists the menu\n"
    "  yes | no             answer an open alert (no: the button that changes nothing);\n"
    "                       a button's number or title, alone or after click, too\n"
    "  show                 print the window again, documents in full\n"
    "  help                 this list\n"
    "  quit                 end the application\n";

}  // namespace

TerminalSession::TerminalSession(std::istream& in, std::ostream& out, bool echo) : in_(in), out_(out), echo_(echo) {}

TerminalSession::~TerminalSession() {
  // Only a session whose run installed a responder restores one; a session destroyed without run
  // leaves the responder alone.
  if (installed_) setAlertResponder(std::move(previous_));
}

bool TerminalSession::readAction(std::string* line) {
  out_ << "> " << std::flush;
  // ended_ makes the end of input sticky: every later call prints the prompt and "(end of input)"
  // again and returns false without reading the stream.
  if (ended_ || !std::getline(in_, *line)) {
    ended_ = true;
    out_ << "(end of input)\n";
    return false;
  }
  *line = trimmed(*line);
  if (echo_) out_ << *line << '\n';
  return true;
}

std::optional<std::size_t> TerminalSession::answerAlert(const Alert& alert) {
  printAlert(out_, alert);
  const auto& titles = alert.buttonTitles();
  std::string line;
  while (readAction(&line)) {
    auto [verb, argument] = splitAction(line);
    // The verb is compared in lower case, so "YES" works too. An alert with no button of that
    // meaning asks again rather than pressing another button.
    if (verb == "yes" || verb == "no") {
      const std::optional<std::size_t> index =
          verb == "yes" ? alert.affirmativeButtonIndex() : alert.negativeButtonIndex();
      if (index) return index;
      out_ << "No button of this alert means \"" << verb << "\": answer with a button's number.\n";
      continue;
    }
    // A button's number or title, alone or after "click".
    const std::string& named = verb == "click" ? argument : line;
    // Titles are tried before numbers: with titles {"Cancel","OK"}, "2" matches no title, ordinal
    // gives index 1 and OK is pressed; a number past the last button is refused.
    for (std::size_t i = 0; i < titles.size(); ++i)
      if (titles[i] == named) return i;
    if (auto index = ordinal(named); index && *index < titles.size()) return index;
    out_ << "Answer with yes, no, a button's number or click <button>.\n";
  }
  return std::nullopt;  // end of input: the button that changes nothing
}

void TerminalSession::printFront() {
  Window* window = Application::shared().frontWindow();
  if (!window) {
    out_ << "(no window)\n";
    return;
  }
  const Window* sheet = window->attachedSheet().get();
  const int loads = documentLoads(*window);
  // A document already read is not printed again before every action.
  const bool brief = window == printedWindow_ && sheet == printedSheet_ && loads == printedLoads_;
  // Recorded even after a brief print. The first print of a session, and the first after "show",
  // compares against a null window and so is full.
  printedWindow_ = window;
  printedSheet_ = sheet;
  printedLoads_ = loads;
  window->print(out_, brief);
  if (sheet) {
    out_ << "--- sheet ---\n";
    sheet->print(out_, brief);
  }
}

void TerminalSession::printHelp() {
  out_ << kActions;
  Application::shared().mainMenu().print(out_);
}

void TerminalSession::handle(const std::string& line) {
  auto [verb, argument] = splitAction(line);
  Application& application = Application::shared();
  Window* window = application.frontWindow();
  // While a sheet is attached the window beneath it takes no action.
  Window* target = window && window->attachedSheet() ? window->attachedSheet().get() : window;
  // An empty line prints no message; run then prints the window again.
  if (line.empty()) return;
  if (verb == "show") {
    // With no remembered window, the next printFront cannot match it and prints documents in full.
    printedWindow_ = nullptr;
    return;
  }
  if (verb == "help") {
    printHelp();
    return;
  }
  if (verb == "quit") {
    application.terminate();
    return;
  }
  if (verb == "menu") {
    if (argument.empty()) {
      application.mainMenu().print(out_);
      return;
    }
    MenuItem* item = chosenMenuItem(application.mainMenu(), argument);
    if (!item)
      out_ << "No menu item \"" << argument << "\".\n";
    else if (!item->perform())
      out_ << "The menu item \"" << item->title() << "\" is disabled.\n";
    return;
  }
  // An open alert takes its answers inside answerAlert, so a yes or no that reaches here has no
  // alert to answer.
  if (verb == "yes" || verb == "no") {
    out_ << "No alert is open.\n";
    return;
  }
  if (!target) {
    out_ << "No window is open.\n";
    return;
  }
  if (verb == "click") {
    Button* button = clickedButton(*target, argument);
    if (!button)
      out_ << "No button \"" << argument << "\".\n";
    else if (!button->performClick())
      out_ << "The button \"" << button->title() << "\" is disabled.\n";
    return;
  }
  if (verb == "choose") {
    PopUpButton* popUp = target->firstVisible<PopUpButton>();
    if (!popUp) {
      out_ << "The window has no pop-up button.\n";
      return;
    }
    // Unlike click, a number is tried before a title, and the title loop keeps the last match:
    // with items {"A","B","A"}, "choose A" selects index 2. A number past the end or a hidden
    // pop-up makes choose fail with the same message.
    std::optional<std::size_t> index = ordinal(argument);
    if (!index) {
      const auto& titles = popUp->itemTitles();
      for (std::size_t i = 0; i < titles.size(); ++i)
        if (titles[i] == argument) index = i;
    }
    if (!index || !popUp->choose(*index)) out_ << "No item \"" << argument << "\" in the pop-up.\n";
    return;
  }
  if (verb == "select") {
    TableView* table = target->firstVisible<TableView>();
    if (!table) {
      out_ << "The window has no table.\n";
      return;
    }
    // "0" is accepted here because ordinal refuses it. The bounds check below reports a row past
    // the end, where selectRow alone would silently clear the selection.
    if (argument == "none" || argument == "0") {
      table->selectRow(std::nullopt);
      return;
    }
    std::optional<std::size_t> row = ordinal(argument);
    if (!row || *row >= table->numberOfRows()) {
      out_ << "No row \"" << argument << "\" in the table.\n";
      return;
    }
    table->selectRow(row);
    return;
  }
  out_ << "Unknown action \"" << line << "\". Type help for the actions.\n";
}

void TerminalSession::run() {
  // The lambda captures this, so the session must outlive every alert raised during run.
  previous_ = setAlertResponder([this](const Alert& alert) { return answerAlert(alert); });
  installed_ = true;
  Application& application = Application::shared();
  MainQueue& queue = MainQueue::shared();
  // Work started by an action (a details load) ends before the window is printed again, so
  // that a person sees its result and a script's transcript does not depend on timing.
  const auto settle = [&queue] {
    queue.processPending();
    WorkerThread::waitForAll();
  };
  application.finishLaunching();
  settle();
  std::string line;
  while (!application.isTerminated()) {
    printFront();
    if (!readAction(&line)) break;
    handle(line);
    settle();
  }
  // Terminates only when the loop was left by the end of input, so terminate is not called a
  // second time after quit.
  if (!application.isTerminated()) application.terminate();
}

bool runTerminalScript(const std::string& hostPath, std::ostream& out) {
  std::ifstream script(hostPath);
  if (!script) return false;
  TerminalSession session(script, out, true);
  session.run();
  return true;
}

}  // namespace macplat
