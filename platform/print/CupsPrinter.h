#pragma once

// The print module's printer (TPrinter): a destination of the CUPS service,
// its documents written as PDF pages (pdf/), each handed over as one held job
// and then released, and what becomes of the jobs followed.

#include "TPrinter.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CupsJobFollower;

class CupsPrinter final : public TPrinter {
public:
    CupsPrinter();
    ~CupsPrinter() override;

    std::vector<std::string> Printers() const override;
    void BeginDoc() override;
    void EndDoc() override;
    void Abort() override;
    bool Printing() const override { return document_ != nullptr; }
    TCanvas* Canvas() override;
    int PageWidth() const override;
    int PageHeight() const override;
    void Prepare(const TBitmap& bitmap) const override;
    std::unique_ptr<CupsDestination> Describe(const PrinterChoice& choice) const override;
    void FollowJobs(std::function<void(const std::string& message)> tell) override;
    void EndFollowing() override;
    bool Following() const override;

private:
    struct Document;
    void requirePrinting(const char* operation) const;

    std::unique_ptr<Document> document_;
    std::unique_ptr<CupsJobFollower> follower_;
};
