#pragma once

#include "CupsDestination.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CupsJobFollower;
class TBitmap;
class TCanvas;

// The current printer: a destination of the print service with the settings
// the user confirmed for it. A document is drawn on Canvas between BeginDoc
// and EndDoc, rendered in memory on exactly the page the job asks for, and
// handed to the service as one job at EndDoc; Abort discards it and nothing
// reaches the service. Every wait on the service keeps the windows painting.
//
// The printer lives in the print module (PrintModule.h), which the program
// loads after its start: what the rest of the program calls is virtual, so
// that it reaches the module's code without linking it.
class TPrinter {
public:
    TPrinter();
    virtual ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // Names of the installed printers.
    virtual std::vector<std::string> Printers() const;

    virtual void BeginDoc();
    virtual void EndDoc();
    virtual void Abort();
    bool Printing() const { return document_ != nullptr; }

    // The canvas of the open document.
    virtual TCanvas* Canvas();
    // The printable area in device pixels at the printer's resolution; its
    // origin is the canvas origin.
    virtual int PageWidth() const;
    virtual int PageHeight() const;

    // The document's title and the job's name in the queue; when empty, the
    // program's name.
    std::string Title;

    // Makes ready what placing the bitmap on a page takes (its compressed
    // image), ahead of any document: a later print of the same pixels, on any
    // paper, places it at once. Only 32-bit bitmaps are prepared; raises
    // std::bad_alloc when the memory cannot be had.
    virtual void Prepare(const TBitmap& bitmap) const;

    // The destination and the settings confirmed for it; at start the print
    // service's default destination with its saved options.
    const PrinterChoice& Choice() const { return choice_; }
    void SetChoice(PrinterChoice choice) { choice_ = std::move(choice); }
    // The destination of a choice as the print service describes it now.
    virtual std::unique_ptr<CupsDestination> Describe(const PrinterChoice& choice) const;

    // From now on every job the service takes at EndDoc is followed to its
    // end; a page that does not print after all (the job ended aborted or
    // cancelled by someone else, or waits on a stopped printer) is told
    // through tell, which is called on the follower's own thread.
    virtual void FollowJobs(std::function<void(const std::string& message)> tell);
    // Stops following at once, forgetting the jobs followed; those taken
    // later are followed again.
    virtual void EndFollowing();
    // A job is still being followed.
    virtual bool Following() const;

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
    PrinterChoice choice_;
    std::unique_ptr<CupsJobFollower> follower_;
};

// The one current printer of the program; its first call loads the print
// module (PrintModule::Get).
TPrinter* Printer();
