// The yardstick for start-up: the least a Qt Widgets program does to put a window on screen.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("ref_widgets");
    window.setCentralWidget(new QLabel("A minimal Qt Widgets window.", &window));
    window.resize(800, 600);
    window.show();
    return QApplication::exec();
}
