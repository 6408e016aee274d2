// The file-synchronisation component's uninstall hooks, run before that component's product
// or the desktop application is removed: "PalvaneCustomHook.exe" for the component and for
// its extension, each started from its own folder as working folder, waited for, its output
// dropped. The working folder is the program's folder again afterwards.
#pragma once

namespace pellow {

struct RunState;

// Where the extension's hook lies and what it is told to uninstall differ between the two
// callers; the component's hook and its arguments are the same.
enum class PalvaneHookVariant {
  // Removing the newest generation's file-synchronisation product: the extension hook in
  // [KorvoCommon]\PalvaneExtension\customhook, uninstalling [KorvoCommon].
  NewestGeneration,
  // Removing the desktop application: the extension hook in
  // [KorvoProgramFiles]\Korvo Sync\PalvaneExtension\customhook, uninstalling
  // [KorvoProgramFiles]\Korvo Sync.
  DesktopApplication,
};

// Runs both hooks when the component's hook exists ("Start: Removing Palvane", "Start:
// Removing PalvaneExtension", "Stop: Removing PalvaneExtension"); otherwise logs "Palvane
// custom hook not found". A hook that cannot be started logs "Exception during remove Palvane
// : <reason>" and ends the step.
void runPalvaneHooks(RunState& state, PalvaneHookVariant variant);

}  // namespace pellow
