#include "PrintFixture.h"

#include "forms/Unit2.h"
#include "support/ModalDriver.h"

#include <QDir>
#include <QFile>

QStringList printDirect()
{
    ModalDriver driver;
    Form2->Button1->click();
    return driver.messages();
}

PrivateHome::PrivateHome() : saved_(qgetenv("HOME"))
{
    qputenv("HOME", home_.path().toLocal8Bit());
    QDir(home_.path()).mkpath(QStringLiteral(".cups"));
}

PrivateHome::~PrivateHome() { qputenv("HOME", saved_); }

void PrivateHome::save(const std::string& lpoptions)
{
    QFile file(home_.filePath(QStringLiteral(".cups/lpoptions")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(lpoptions));
}
