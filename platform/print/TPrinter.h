#pragma once

#include <functional>
#include <string>
#include <vector>

class TBitmap;
class TCanvas;

// The current printer: a destination of the print service with the settings
// the user confirmed for it. A document is drawn on Canvas between BeginDoc
// and EndDoc, rendered in memory on exactly the page the job asks for, and
// handed to the service as one job at EndDoc; Abort discards it and nothing
// reaches the service. Every wait on the service keeps the windows painting.
//
// The printer itself lives in the print module (PrintModule.h), which the
// program loads after its start: this is its interface, all of it virtual or
// inline but the destructor (in the library the program and the module
// share), so that the rest of the program reaches the module's printer
// (CupsPrinter) without linking it. It shows nothing of the print service's
// own types: which printer is current, and how the service describes it, is
// the module's business (CupsPrinter).
class TPrinter {
public:
    // Out of line (TPrinter.cpp): the one place of its type information.
    virtual ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // Names of the installed printers; raises when the service cannot be
    // asked (not running, not answering, refusing).
    virtual std::vector<std::string> Printers() const = 0;

    virtual void BeginDoc() = 0;
    virtual void EndDoc() = 0;
    virtual void Abort() = 0;
    virtual bool Printing() const = 0;

    // The canvas of the open document.
    virtual TCanvas* Canvas() = 0;
    // The printable area in device pixels at the printer's resolution; its
    // origin is the canvas origin.
    virtual int PageWidth() const = 0;
    virtual int PageHeight() const = 0;

    // The document's title and the job's name in the queue; when empty, the
    // program's name.
    std::string Title;

    // Makes ready what placing the bitmap on a page takes (its compressed
    // image), ahead of any document: a later print of the same pixels, on any
    // paper, places it at once. Only 32-bit bitmaps are prepared; raises
    // std::bad_alloc when the memory cannot be had.
    virtual void Prepare(const TBitmap& bitmap) const = 0;

    // From now on every job the service takes at EndDoc is followed to its
    // end; a page that does not print after all (the job ended aborted or
    // cancelled by someone else, or waits on a stopped printer) is told
    // through tell, which is called on the follower's own thread.
    virtual void FollowJobs(std::function<void(const std::string& message)> tell) = 0;
    // Stops following at once, forgetting the jobs followed; those taken
    // later are followed again.
    virtual void EndFollowing() = 0;
    // A job is still being followed.
    virtual bool Following() const = 0;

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

protected:
    TPrinter() = default;
};

// The one current printer of the program; its first call loads the print
// module (PrintModule::Get).
TPrinter* Printer();
