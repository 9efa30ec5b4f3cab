/*
 * Builds the report window from its generated layout.
 */
#include "Unit1.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : TForm(parent)
{
    setupUi(this);
    // Comes after setupUi, so the widgets already exist.
    Loaded();
}
