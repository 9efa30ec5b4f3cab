// The yardstick for a whole process that prints: the least a Qt Widgets
// program does to show one button and print the same page with it. The form
// picture is decoded and the printer (the system's default destination, through
// Qt's own print support) is set up before the window shows, so that once it
// has painted a click prints at once; the click prints the picture over the
// printable area and says so in a message box, like the program's "Psinter".
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QImage page = QImage(QStringLiteral(":/template.gif")).convertToFormat(QImage::Format_RGB32);
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Report Print"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(862, 613);
    auto* button = new QPushButton(QStringLiteral("Psinter"), &window);
    button->setGeometry(280, 96, 75, 25);
    QObject::connect(button, &QPushButton::clicked, &window, [&] {
        QPainter painter;
        const bool printed = painter.begin(&printer)
            && (painter.drawImage(QRect(0, 0, printer.width(), printer.height()), page), painter.end());
        QMessageBox::information(&window, QStringLiteral("minimal"),
                                 printed ? QStringLiteral("Printed.") : QStringLiteral("Not printed."));
    });
    window.show();
    return app.exec();
}
