/*
 * Turns a path's first component into the one place where machine::noFollow lets a link be
 * followed. A rename whose two paths start in different top folders gets noFollow() with no such
 * place.
 */
#include "utils/WriteResolve.h"

#include <string>

namespace VESKUtils {
namespace {

// "/tmp" for "//tmp/x"; empty for "/" and for relative paths (which the image refuses).
std::string topFolder(std::string_view path) {
  if (path.empty() || path[0] != '/') return {};
  const size_t start = path.find_first_not_of('/');
  if (start == std::string_view::npos) return {};
  const size_t end = path.find('/', start);
  std::string top = "/";
  // For "//tmp/x", start is 2 and end is 5, so top becomes "/tmp"; a path with no later slash
  // takes the rest of the text.
  top += path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  return top;
}

}  // namespace

machine::Resolve writeResolve(std::string_view path) { return machine::noFollow(topFolder(path)); }

machine::Resolve writeResolve(std::string_view first, std::string_view second) {
  std::string top = topFolder(first);
  if (top != topFolder(second)) return machine::noFollow();
  return machine::noFollow(std::move(top));
}

}  // namespace VESKUtils
