// Which target's build of the data store and of the uninstall order a caller runs. The
// macOS application runs the macOS flavour; the Windows uninstall-order tool carries the
// Windows flavour, whose schema versions, name comparison and upgrade resolution differ.
// Both are built into the same library so that either can be run and tested anywhere.
#pragma once

enum class VorniFlavour { MacOS, Windows };
