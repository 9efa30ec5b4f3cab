/*
 * The click handlers take Form1's picture to the printer or the clipboard, so Form1 must exist
 * before the first click.
 */
#pragma once

#include "StretchBitmapToPage.h"
#include "TButton.h"
#include "TForm.h"
#include "TImage.h"
#include "TPrintDialog.h"
#include "ui_Unit2.h"

class TCanvas;

// The control window, the program's main window: three commands and the preview.
class TForm2 : public TForm, public Ui::TForm2 {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    TPrintDialog* const PrintDialog1;

    Q_INVOKABLE void Button1Click(TObject* Sender);
    Q_INVOKABLE void Button2Click(TObject* Sender);
    Q_INVOKABLE void Button3Click(TObject* Sender);

    void Painted() override;

private:
    // Button1Click calls this between BeginDoc and EndDoc, and the result picks its message.
    bool PrintFormImage(TCanvas* canvas, TPoint origin);
};

extern TForm2* Form2;
