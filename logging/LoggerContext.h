// The context a logger stamps on every record, in both builds of vesk (narrow texts in the
// POSIX one, wide in the Windows one): the target identifier it addresses and the session id,
// domain, sub-domain and component. Only the text type differs, so the fields, their setters
// and getters live here once.
//
// All texts are owned copies and start empty. No lock: see Logger.h.
#pragma once

#include <string>

namespace vesk {

template <typename Char>
class LoggerContext {
 public:
  // A null argument changes nothing and returns false; otherwise the text is copied.
  bool setTargetIdentifier(const Char* targetIdentifier) { return assign(targetIdentifier_, targetIdentifier); }
  bool setSessionId(const Char* sessionId) { return assign(sessionId_, sessionId); }
  bool setDomain(const Char* domain) { return assign(domain_, domain); }
  bool setSubDomain(const Char* subDomain) { return assign(subDomain_, subDomain); }

  // The field's text; valid until the field is set again or the logger is destroyed.
  const Char* getTargetIdentifier() const { return targetIdentifier_.c_str(); }
  const Char* getSessionId() const { return sessionId_.c_str(); }
  const Char* getDomain() const { return domain_.c_str(); }
  const Char* getSubDomain() const { return subDomain_.c_str(); }
  const Char* getComponent() const { return component_.c_str(); }

 protected:
  // A null argument leaves its field empty.
  LoggerContext(const Char* targetIdentifier, const Char* sessionId, const Char* domain,
                const Char* subDomain, const Char* component) {
    assign(targetIdentifier_, targetIdentifier);
    assign(sessionId_, sessionId);
    assign(domain_, domain);
    assign(subDomain_, subDomain);
    assign(component_, component);
  }
  ~LoggerContext() = default;
  LoggerContext(const LoggerContext&) = default;
  LoggerContext& operator=(const LoggerContext&) = default;

  static bool assign(std::basic_string<Char>& field, const Char* text) {
    if (text == nullptr) return false;
    field = text;
    return true;
  }

  std::basic_string<Char> sessionId_;
  std::basic_string<Char> domain_;
  std::basic_string<Char> subDomain_;
  std::basic_string<Char> component_;
  std::basic_string<Char> targetIdentifier_;
};

}  // namespace vesk
