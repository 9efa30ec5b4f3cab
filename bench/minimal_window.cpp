#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <cstring>

// "minimal_window" shows one empty window; "minimal_window button" adds one push
// button, so that the font set-up every window with text pays is counted too.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(862, 613);
    if (argc > 1 && std::strcmp(argv[1], "button") == 0)
        (new QPushButton(QStringLiteral("Psinter"), &window))->setGeometry(280, 96, 75, 25);
    window.show();
    return app.exec();
}
