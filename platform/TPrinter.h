#pragma once

#include <memory>
#include <string>
#include <vector>

class TCanvas;

// The current printer. A document is drawn on Canvas between BeginDoc and
// EndDoc, rendered in memory, and handed to the print service as one job at
// EndDoc; Abort discards it and nothing reaches the service.
class TPrinter {
public:
    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // Names of the installed printers.
    std::vector<std::string> Printers() const;

    void BeginDoc();
    void EndDoc();
    void Abort();
    bool Printing() const { return document_ != nullptr; }

    // The canvas of the open document.
    TCanvas* Canvas();
    // The printable area in device pixels at the printer's resolution; its
    // origin is the canvas origin.
    int PageWidth() const;
    int PageHeight() const;

    // The chosen printer; empty means the print service's default.
    const std::string& PrinterName() const { return printerName_; }
    int Copies() const { return copies_; }
    void SetPrinter(const std::string& name, int copies);

    // Abandons the document if it is still open when the guard goes out of
    // scope, so an error half-way through a print leaves no job behind.
    class AbortGuard {
    public:
        explicit AbortGuard(TPrinter& printer) : printer_(printer) {}
        ~AbortGuard()
        {
            if (printer_.Printing())
                printer_.Abort();
        }
        AbortGuard(const AbortGuard&) = delete;
        AbortGuard& operator=(const AbortGuard&) = delete;

    private:
        TPrinter& printer_;
    };

private:
    struct Document;
    void requirePrinting(const char* operation) const;

    std::unique_ptr<Document> document_;
    std::string printerName_;
    int copies_ = 1;
};

// The one current printer of the program.
TPrinter* Printer();
