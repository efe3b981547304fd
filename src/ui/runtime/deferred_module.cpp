/*
 * Finds and loads the deferred plugin once. The plugin's parts are kept in a function-local static
 * only when loading succeeds, so a failed call searches again on the next call.
 */
#include "ui/runtime/deferred_module.h"

#include "platform/file_util.h"
#include "platform/modules.h"

#include <QFileInfo>
#include <QPluginLoader>
#include <QStringList>

#include <filesystem>

namespace askwell {

DeferredParts* DeferredModule(QString* error) {
    static DeferredParts* parts = nullptr;
    if (parts != nullptr) {
        return parts;
    }
    QStringList looked;
    QStringList failures;
    for (const std::filesystem::path& folder : ModuleFolders()) {
        const QString file = QString::fromStdString(PathToUtf8(folder / ASKWELL_DEFERRED_FILE));
        looked << file;
        if (!QFileInfo::exists(file)) {
            continue;
        }
        // The loader's end leaves the plugin loaded: its code backs the views and players it made.
        QPluginLoader loader(file);
        QObject* instance = loader.instance();
        if (instance == nullptr) {
            failures << loader.errorString();
            continue;
        }
        // The cast fails when the plugin's interface identifier differs, meaning its build tag
        // does not match.
        parts = qobject_cast<DeferredParts*>(instance);
        if (parts != nullptr) {
            return parts;
        }
        failures << file + QStringLiteral(" is from another build of the program");
    }
    // If no file existed, the error lists every path tried; otherwise it gives one line for each
    // failure.
    if (error != nullptr) {
        *error = failures.isEmpty() ? QStringLiteral("Module not found: ") + looked.join(QStringLiteral(", "))
                                    : failures.join(QLatin1Char('\n'));
    }
    return nullptr;
}

} // namespace askwell
