#include "platform/mac/Alert.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/image/Journal.h"
#include "platform/image/MachineImage.h"

namespace macplat {

namespace {

std::mutex responderMutex;
[[nodiscard]] AlertResponder& responderSlot() {
  static AlertResponder responder;
  return responder;
}

[[nodiscard]] bool journalAlert(const Alert& alert) {
  if (!machine::imageRoot()) return false;
  std::string detail(alert.messageText);
  detail += '\n';
  detail += alert.informativeText;
  return machine::journal("alert", detail);
}

[[nodiscard]] std::optional<std::size_t> indexOfTitle(const std::vector<std::string>& titles, std::string_view title) {
  for (std::size_t i = 0; i < titles.size(); ++i)
    if (titles[i] == title) return i;
  return std::nullopt;
}

// The index of the button that answers the alert.
[[nodiscard]] std::size_t askResponder(const Alert& alert) {
  AlertResponder responder;
  {
    std::lock_guard<std::mutex> lock(responderMutex);
    responder = responderSlot();
  }
  std::optional<std::size_t> answer = responder ? responder(alert) : std::optional<std::size_t>(0);
  if (!answer || *answer >= alert.buttonTitles().size()) return alert.cancelButtonIndex();
  return *answer;
}

}  // namespace

const std::vector<std::string>& Alert::buttonTitles() const {
  static const std::vector<std::string> ok{"OK"};
  return buttons_.empty() ? ok : buttons_;
}

std::size_t Alert::cancelButtonIndex() const {
  if (const std::optional<std::size_t> cancel = indexOfTitle(buttonTitles(), "Cancel")) return *cancel;
  return indexOfTitle(buttonTitles(), "No").value_or(0);
}

std::optional<std::size_t> Alert::affirmativeButtonIndex() const {
  const std::vector<std::string>& titles = buttonTitles();
  std::optional<std::size_t> yes = indexOfTitle(titles, "Yes");
  if (!yes && titles.size() == 1) yes = 0;
  if (!yes && titles.size() == 2) yes = 1 - cancelButtonIndex();
  // A button whose title says no is never pressed by a yes.
  if (yes && (titles[*yes] == "No" || titles[*yes] == "Cancel")) return std::nullopt;
  return yes;
}

std::optional<std::size_t> Alert::negativeButtonIndex() const {
  const std::size_t cancel = cancelButtonIndex();
  if (buttonTitles()[cancel] == "Yes") return std::nullopt;
  return cancel;
}

int Alert::runModal() const {
  // The record is kept as far as it can be; what the alert says is shown and answered all the
  // same, since a failure to record it must not hide it (it often tells of a failure itself).
  (void)journalAlert(*this);
  return kAlertFirstButtonReturn + static_cast<int>(askResponder(*this));
}

AlertResponder setAlertResponder(AlertResponder responder) {
  std::lock_guard<std::mutex> lock(responderMutex);
  AlertResponder previous = std::move(responderSlot());
  responderSlot() = std::move(responder);
  return previous;
}

bool runModalAlert(std::string_view message, std::string_view informativeText) {
  Alert alert;
  alert.messageText = message;
  alert.informativeText = informativeText;
  if (!journalAlert(alert)) return false;
  (void)askResponder(alert);  // the one button is the one answer
  return true;
}

}  // namespace macplat
