#include "platform/mac/ui/Terminal.h"

#include <cctype>
#include <charconv>
#include <fstream>

namespace macplat {

namespace {

std::string trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

// "<verb> <argument>" with the verb in lower case.
std::pair<std::string, std::string> splitAction(const std::string& line) {
  const std::size_t space = line.find(' ');
  std::string verb = line.substr(0, space);
  for (char& c : verb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {verb, space == std::string::npos ? std::string() : trimmed(line.substr(space + 1))};
}

// A number from 1 counted as an index from 0, or none.
std::optional<std::size_t> ordinal(const std::string& text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value - 1;
}

void printAlert(std::ostream& out, const Alert& alert) {
  out << "!!! " << alert.messageText << '\n';
  if (!alert.informativeText.empty()) out << alert.informativeText << '\n';
  const auto& titles = alert.buttonTitles();
  for (std::size_t i = 0; i < titles.size(); ++i) out << (i == 0 ? "" : "  ") << i + 1 << ") [" << titles[i] << ']';
  out << '\n';
}

}  // namespace

TerminalSession::TerminalSession(std::istream& in, std::ostream& out, bool echo) : in_(in), out_(out), echo_(echo) {}

TerminalSession::~TerminalSession() {
  if (installed_) setAlertResponder(std::move(previous_));
}

bool TerminalSession::readAction(std::string* line) {
  out_ << "> " << std::flush;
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
    if (verb == "yes") return 0;
    if (verb == "no") return alert.cancelButtonIndex();
    if (auto index = ordinal(line); index && *index < titles.size()) return index;
    if (verb == "click")
      for (std::size_t i = 0; i < titles.size(); ++i)
        if (titles[i] == argument) return i;
    out_ << "Answer with yes, no, a button's number or click <button>.\n";
  }
  return std::nullopt;  // end of input: the cancel button
}

void TerminalSession::printFront() {
  Window* window = Application::shared().frontWindow();
  if (!window) {
    out_ << "(no window)\n";
    return;
  }
  window->print(out_);
  if (const auto& sheet = window->attachedSheet()) {
    out_ << "--- sheet ---\n";
    sheet->print(out_);
  }
}

void TerminalSession::handle(const std::string& line) {
  auto [verb, argument] = splitAction(line);
  Application& application = Application::shared();
  Window* window = application.frontWindow();
  // While a sheet is attached the window beneath it takes no action.
  Window* target = window && window->attachedSheet() ? window->attachedSheet().get() : window;
  if (line.empty() || verb == "show") return;
  if (verb == "quit") {
    application.terminate();
    return;
  }
  if (verb == "menu") {
    MenuItem* item = application.mainMenu().itemWithTitle(argument);
    if (!item)
      out_ << "No menu item \"" << argument << "\".\n";
    else if (!item->perform())
      out_ << "The menu item \"" << argument << "\" is disabled.\n";
    return;
  }
  if (verb == "yes" || verb == "no") {
    out_ << "No alert is open.\n";
    return;
  }
  if (!target) {
    out_ << "No window is open.\n";
    return;
  }
  if (verb == "click") {
    Button* button = target->buttonWithTitle(argument);
    if (!button)
      out_ << "No button \"" << argument << "\".\n";
    else if (!button->performClick())
      out_ << "The button \"" << argument << "\" is disabled.\n";
    return;
  }
  if (verb == "choose") {
    PopUpButton* popUp = target->firstVisible<PopUpButton>();
    if (!popUp) {
      out_ << "The window has no pop-up button.\n";
      return;
    }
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
  out_ << "Unknown action \"" << line
       << "\". Actions: choose <n>, select <n>|none, click <title>, menu <title>, yes, no, show, quit.\n";
}

void TerminalSession::run() {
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
