// Cobbet: reads one property of a Windows Installer package, for the merge-module removal.
//
// The installer's user-interface level and external handler are settings of the whole process;
// the call changes both while it reads and puts them back before it returns, whatever
// happened to the package. Not for use from two threads at once.
#pragma once

#include <string>
#include <string_view>

namespace pellow {

// The value of property `propertyName` of the package at `packagePath` (a Windows path), read
// with the machine's state ignored and without any installer window. Returns an empty text
// when the package cannot be opened or the property is empty or undefined. The caller owns
// the result.
std::wstring GetMSIProperty(std::wstring_view packagePath, std::wstring_view propertyName);

}  // namespace pellow
