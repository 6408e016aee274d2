// The terminal front end: a person (or a script file) uses the application's windows through
// text. Before each action it prints the front window (its title and shown controls, buttons
// numbered, then an attached sheet), and it prints every alert when it opens. A long
// document (the licence agreement) is printed in full when its window opens or it is loaded
// anew, and on "show"; the prints between actions give it one line. Actions, one per line:
//
//   choose <n>|<title>   choose an item of the window's pop-up button (numbered from 1)
//   select <n>|none      select a row of the window's table (numbered from 1)
//   click <n>|<title>    click a button of the window (of its sheet while one is attached)
//   menu <n>|<title>     choose an item of the application's menu; "menu" alone lists it
//   yes | no             answer an open alert
//   show                 print the window again, documents in full
//   help                 list the actions and the menu
//   quit                 end the application
//
// An open alert takes "yes" (the button titled "Yes", else the affirmative one of two
// buttons), "no" (the button that changes nothing: "Cancel", else "No", else the default),
// a button's number or title, alone or after "click". A yes or no that no button of the alert fits is
// refused and asked again: no verb presses a button whose title says the opposite. End of
// input ends the session cleanly: an open alert is answered with the button that changes
// nothing and the application is terminated, so that a script that stops early never leaves
// the program waiting and never confirms anything.
//
// After each action the session runs the main-thread work it queued and waits for the worker
// threads it started, so the window printed next shows their results.
//
// Thread safety: main thread only.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/mac/Alert.h"
#include "platform/mac/ui/Application.h"

namespace macplat {

class TerminalSession {
 public:
  // `echo` writes each action read after its prompt, so that the transcript of a script file
  // reads like a typed session.
  TerminalSession(std::istream& in, std::ostream& out, bool echo = false);
  // Restores the alert responder that was installed before run.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Finishes launching the application, then prints and reads actions until the application
  // terminates, "quit" or the end of input. Returns with the application terminated.
  void run();

 private:
  [[nodiscard]] bool readAction(std::string* line);
  void handle(const std::string& line);
  void printFront();
  void printHelp();
  [[nodiscard]] std::optional<std::size_t> answerAlert(const Alert& alert);

  std::istream& in_;
  std::ostream& out_;
  bool echo_;
  bool ended_ = false;
  bool installed_ = false;
  AlertResponder previous_;
  // What the last print showed in full, so that the next one shows a document again only
  // when it is new; a "show" clears it.
  const Window* printedWindow_ = nullptr;
  const Window* printedSheet_ = nullptr;
  int printedLoads_ = -1;
};

// Runs a session reading actions from the file at a host path (echoed). False, with nothing
// run, when the file cannot be opened.
[[nodiscard]] bool runTerminalScript(const std::string& hostPath, std::ostream& out);

}  // namespace macplat
