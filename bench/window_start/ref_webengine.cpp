// The yardstick for idle memory (and a second one for start-up): the least a Qt WebEngine program
// does to show one page, set up as the application sets itself up.
#include <QApplication>
#include <QWebEngineView>

#include <unistd.h>

int main(int argc, char* argv[]) {
    // As the application: the engine's sandbox refuses to run as root.
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.setWindowTitle("ref_webengine");
    view.setHtml("<!DOCTYPE html><html><body><h1>Reference</h1><p>A minimal Qt WebEngine window showing one "
                 "page.</p></body></html>");
    view.resize(800, 600);
    view.show();
    return QApplication::exec();
}
