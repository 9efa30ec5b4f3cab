#pragma once

// The print module's printer (TPrinter): a destination of the CUPS service,
// its documents written as PDF pages (pdf/), each handed over as one held job
// and then released, and what becomes of the jobs followed.

#include "CupsDestination.h"
#include "TPrinter.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CupsJobFollower;

class CupsPrinter final : public TPrinter {
public:
    CupsPrinter();
    ~CupsPrinter() override;

    // The one printer of the module, the one Printer() gives.
    static CupsPrinter& Current();

    std::vector<std::string> Printers() const override;
    void BeginDoc() override;
    void EndDoc() override;
    void Abort() override;
    bool Printing() const override { return document_ != nullptr; }
    TCanvas* Canvas() override;
    int PageWidth() const override;
    int PageHeight() const override;
    void Prepare(const TBitmap& bitmap) const override;
    // The destination and the settings confirmed for it; at start the print
    // service's default destination with its saved options.
    const PrinterChoice& Choice() const { return choice_; }
    void SetChoice(PrinterChoice choice) { choice_ = std::move(choice); }
    // The destination of a choice as the print service describes it now.
    std::unique_ptr<CupsDestination> Describe(const PrinterChoice& choice) const;
    void FollowJobs(std::function<void(const std::string& message)> tell) override;
    void EndFollowing() override;
    bool Following() const override;

private:
    struct Document;
    void requirePrinting(const char* operation) const;

    PrinterChoice choice_;
    std::unique_ptr<Document> document_;
    std::unique_ptr<CupsJobFollower> follower_;
};
