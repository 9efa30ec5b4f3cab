#include "Unit2.h"

#include "Dialogs.h"
#include "Messages.h"
#include "TBitmap.h"
#include "TClipboard.h"
#include "TPrinter.h"
#include "Unit1.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : TForm(parent), PrintDialog1(new TPrintDialog(this))
{
    setupUi(this);
    Loaded();
}

bool TForm2::PrintFormImage(TCanvas* canvas, TPoint origin)
{
    const std::unique_ptr<TBitmap> page = Form1->GetFormImage();
    return StretchBitmapToPage(*page, *canvas, origin);
}

// The page "Psinter" prints is made ready for the printer once the window has
// painted, so that the first print places it as quickly as any later one.
void TForm2::Painted()
{
    if (Form1)
        Printer()->Prepare(*Form1->GetFormImage());
}

// "Psinter": the composed page on the current printer at once.
void TForm2::Button1Click(TObject*)
{
    TPrinter& printer = *Printer();
    printer.BeginDoc();
    const TPrinter::AbortGuard abandonOnError(printer);
    const bool drawn = PrintFormImage(printer.Canvas(), {0, 0});
    printer.EndDoc();
    ShowMessage(drawn ? kPrintSucceeded : kPrintFailed);
}

// "Button2": the composed page to the clipboard, and from there into the preview.
void TForm2::Button2Click(TObject*)
{
    const std::unique_ptr<TBitmap> page = Form1->GetFormImage();
    Clipboard()->Assign(*page);
    Image1->Picture().Assign(*Clipboard());
}

// "Button3": the bare form picture on a printer the user chooses.
void TForm2::Button3Click(TObject*)
{
    TPrinter& printer = *Printer();
    if (printer.Printers().empty())
        return;
    PrintDialog1->Options = {};
    PrintDialog1->FromPage = 1;
    PrintDialog1->MinPage = 1;
    PrintDialog1->ToPage = 1;
    PrintDialog1->MaxPage = 1;
    if (!PrintDialog1->Execute())
        return;
    printer.BeginDoc();
    const TPrinter::AbortGuard abandonOnError(printer);
    {
        auto page = std::make_unique<TBitmap>();
        page->Assign(*Form1->Image1->Picture().Graphic());
        StretchBitmapToPage(*page, *printer.Canvas(), {0, 0});
    }
    printer.EndDoc();
}
