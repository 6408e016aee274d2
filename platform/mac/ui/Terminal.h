// The terminal front end: a person (or a script file) uses the application's windows through
// text. Before each action it prints the front window (its title and shown controls, then
// an attached sheet), and it prints every alert when it opens. Actions, one per line:
//
//   choose <n>|<title>   choose an item of the window's pop-up button (numbered from 1)
//   select <n>|none      select a row of the window's table (numbered from 1)
//   click <title>        click a button of the window (of its sheet while one is attached)
//   menu <title>         choose an item of the application's menu
//   yes | no             answer an open alert with its default or its cancel button
//   show                 print the window again
//   quit                 end the application
//
// An open alert also takes "click <title>" or the button's number. End of input ends the
// session cleanly: an open alert is answered with its cancel button and the application is
// terminated, so that a script that stops early never leaves the program waiting.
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
  bool readAction(std::string* line);
  void handle(const std::string& line);
  void printFront();
  std::optional<std::size_t> answerAlert(const Alert& alert);

  std::istream& in_;
  std::ostream& out_;
  bool echo_;
  bool ended_ = false;
  bool installed_ = false;
  AlertResponder previous_;
};

// Runs a session reading actions from the file at a host path (echoed). False, with nothing
// run, when the file cannot be opened.
bool runTerminalScript(const std::string& hostPath, std::ostream& out);

}  // namespace macplat
