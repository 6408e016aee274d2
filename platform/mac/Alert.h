// Modal alerts of the application: a message, an informative text and one or more buttons,
// the first of them the default. Every alert shown inside an image is written to the journal
// (kind "alert", detail: the message, a line break, the informative text), as a record of
// what the machine showed.
//
// Who answers: the responder installed with setAlertResponder (the terminal front end asks
// the person; a test answers as it needs). Without a responder the alert is answered at once
// with its default button, as a person at the machine would close it. A responder that gives
// no answer (the end of its input) presses the button that changes nothing.
//
// Thread safety: an alert may be run from any thread; the responder is called on the thread
// that runs the alert, so a responder that touches the windows must be used from the main
// thread only. Installing a responder is safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace macplat {

// runModal's answer for the first button; the n-th button answers kAlertFirstButtonReturn + n.
inline constexpr int kAlertFirstButtonReturn = 1000;

class Alert {
 public:
  std::string messageText;
  std::string informativeText;

  // Buttons in the order added; the first is the default. An alert without buttons shows "OK".
  void addButtonWithTitle(std::string title) { buttons_.push_back(std::move(title)); }
  [[nodiscard]] const std::vector<std::string>& buttonTitles() const;
  // The button that changes nothing, which closing the alert without a choice presses: the one
  // titled "Cancel", else the one titled "No", else the default (first) button.
  [[nodiscard]] std::size_t cancelButtonIndex() const;
  // The button that says yes: the one titled "Yes", else, of two buttons, the one that is not
  // the cancel button, else the only button. None when no button says yes (several choices
  // beside the cancel button) or when the one found is titled "No" or "Cancel".
  [[nodiscard]] std::optional<std::size_t> affirmativeButtonIndex() const;
  // The button a no presses: the cancel button, unless it is titled "Yes".
  [[nodiscard]] std::optional<std::size_t> negativeButtonIndex() const;

  // Journals the alert and waits for the answer. Returns kAlertFirstButtonReturn + the index
  // of the chosen button; an answer outside the buttons counts as the cancel button.
  [[nodiscard]] int runModal() const;

 private:
  std::vector<std::string> buttons_;
};

// Returns the index of the chosen button (std::nullopt: closed without a choice, which presses
// the cancel button).
using AlertResponder = std::function<std::optional<std::size_t>(const Alert&)>;

// Installs the responder (an empty function: none) and returns the previous one.
AlertResponder setAlertResponder(AlertResponder responder);

// An alert with the message, the informative text and one "OK" button. Returns false when no
// image is set or the journal cannot be written (nothing counts as shown).
[[nodiscard]] bool runModalAlert(std::string_view message, std::string_view informativeText);

}  // namespace macplat
