#pragma once

#include <QString>

namespace askwell {

// The parts of the program behind the heaviest libraries, the web engine of the answer view and
// the media framework of the audio player, live in one module that the application loads only
// when it first needs one of them, after its window is on screen. Programs that link the module
// (the tests) find its entry points in themselves.
//
// The address of an entry point of the module, loading it on first use (it then stays loaded);
// null with *error set when the module cannot be found or loaded. Call on the user-interface
// thread, with a QApplication.
void* DeferredModuleSymbol(const char* symbol, QString* error);

} // namespace askwell
