/*
 * Loads a library with dlopen and looks up its symbols with dlsym. A failed load leaves a null
 * handle, and Symbol then answers null.
 */
#include "platform/shared_library.h"

#include "platform/file_util.h"

#include <dlfcn.h>

namespace askwell {

SharedLibrary SharedLibrary::Load(const std::filesystem::path& file, std::string* error) {
    SharedLibrary library;
    // RTLD_NOW resolves every symbol now, so a missing dependency fails here.
    library.m_handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library.m_handle && error) {
        const char* reason = ::dlerror();
        *error = reason ? reason : "Cannot load " + PathToUtf8(file);
    }
    return library;
}

void* SharedLibrary::Symbol(const char* name) const {
    return m_handle ? ::dlsym(m_handle, name) : nullptr;
}

} // namespace askwell
