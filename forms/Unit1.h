#pragma once

#include "TForm.h"
#include "TImage.h"
#include "TLabel.h"
#include "ui_Unit1.h"

// The report window: the form picture with sixteen labels over it. Never shown;
// the rest of the program sees it only through GetFormImage and Image1's picture.
class TForm1 : public TForm, public Ui::TForm1 {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
};

extern TForm1* Form1;
