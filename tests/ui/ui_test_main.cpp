#include <QApplication>

#include <gtest/gtest.h>

// GUI tests need one QApplication for the whole run; the offscreen platform keeps them headless.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The answer view's web engine: CI runs as root in containers, where Chromium's sandbox refuses to
    // start, and there is neither a display nor a GPU, so it draws in software.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu --disable-dev-shm-usage");
    qputenv("QT_QUICK_BACKEND", "software");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
