#include "ui/runtime/deferred_module.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QStringList>
#include <QSurfaceFormat>

#include <dlfcn.h>

// Qt's global share context has no public header; the web engine sets it through these same two
// exported functions when it is loaded before the application is made.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace askwell {

namespace {

QOpenGLContext* g_shareContext = nullptr;

void DeleteShareContext() {
    if (qt_gl_global_share_context() == g_shareContext) {
        qt_gl_set_global_share_context(nullptr);
    }
    delete g_shareContext;
    g_shareContext = nullptr;
}

// The web engine draws through OpenGL contexts that share with Qt's own. Linked into the program it
// has Qt make the shared context with the application, which loads the OpenGL driver before the
// window can show; loaded later it expects it made, which is this, before the first OpenGL widget.
void ShareOpenGlContexts() {
    if (qt_gl_global_share_context() != nullptr) {
        return;
    }
    g_shareContext = new QOpenGLContext;
    g_shareContext->setFormat(QSurfaceFormat::defaultFormat());
    g_shareContext->create();
    qt_gl_set_global_share_context(g_shareContext);
    qAddPostRoutine(DeleteShareContext);
    // The widgets read the attribute when their first OpenGL context is made, which is still to
    // come; Qt's warning that it is set late is meant for programs that set it after that.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(previous);
}

void* LoadModule(QString* error) {
    static void* module = nullptr;
    if (module != nullptr) {
        return module;
    }
    ShareOpenGlContexts();
    // Beside the executable first (the build tree, a copied folder), then where it is installed.
    const QStringList candidates = {
        QCoreApplication::applicationDirPath() + QStringLiteral("/" ASKWELL_DEFERRED_MODULE),
        QCoreApplication::applicationDirPath() + QStringLiteral("/" ASKWELL_DEFERRED_MODULE_INSTALLED),
    };
    QString failures;
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        // Never closed: its code backs the views and players it made until the program ends.
        module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr) {
            return module;
        }
        failures += QString::fromLocal8Bit(dlerror()) + QLatin1Char('\n');
    }
    if (error != nullptr) {
        *error = failures.isEmpty() ? QStringLiteral("Module not found: ") + candidates.join(QStringLiteral(", "))
                                    : failures.trimmed();
    }
    return nullptr;
}

} // namespace

void* DeferredModuleSymbol(const char* symbol, QString* error) {
    if (void* linked = dlsym(RTLD_DEFAULT, symbol)) {
        return linked;
    }
    void* module = LoadModule(error);
    if (module == nullptr) {
        return nullptr;
    }
    void* entry = dlsym(module, symbol);
    if (entry == nullptr && error != nullptr) {
        *error = QStringLiteral("No entry point ") + QLatin1String(symbol) + QStringLiteral(" in " ASKWELL_DEFERRED_MODULE);
    }
    return entry;
}

} // namespace askwell
