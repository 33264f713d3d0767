// The window program. The wizard is built up in this layer; this entry opens the main window.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Corvane Omni-Keep");
    QMainWindow main;
    main.setObjectName("main");
    main.setWindowTitle(QString::fromUtf8("Corvane Omni-Keep\u00a9"));
    main.resize(551, 550);
    main.show();
    return app.exec();
}
