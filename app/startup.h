#pragma once
// Start-up: the quantiser check, then the window and the event loop. There is no command line;
// every start shows the form's defaults.
#include <functional>
#include <iosfwd>

#include "dialogs.h"

namespace fseq2ws2 {

// Runs the quantiser's self-test. On failure writes the reason and the call stack to `err` and
// gives false: the converter must not start, since every palette depends on the quantiser.
bool quantizer_ready(const std::function<bool()>& self_test, std::ostream& err);

// Builds the main window and FSEQConverterApp on it, shows it and runs the event loop until the
// window is closed. Needs a QApplication. Gives the event loop's exit status.
int run_window(Dialogs dialogs = desktop_dialogs());

// The program: the quantiser check before any window (exit status 1 when it fails), then the
// application object, Qt's own dialog texts in Russian, and run_window(). argc/argv go only to
// QApplication, which takes Qt's own options (such as -platform) from them.
int app_main(int& argc, char** argv, const std::function<bool()>& self_test, std::ostream& err);

}  // namespace fseq2ws2
