#pragma once
// F1 anywhere in the program opens the user guide at the chapter of the window in front.

namespace help {

// Installs the key handler on the application once; later calls do nothing.
void installHelpKey();

} // namespace help
