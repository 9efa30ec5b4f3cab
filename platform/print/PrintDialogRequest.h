#pragma once

// What TPrintDialog asks of the print module's dialog: plain values, so that
// the module takes nothing of the program's own classes.

#include <set>

enum class TPrintDialogOption { poPrintToFile, poPageNums, poSelection };
using TPrintDialogOptions = std::set<TPrintDialogOption>;

struct PrintDialogRequest {
    TPrintDialogOptions Options;
    int FromPage = 0;
    int MinPage = 0;
    int ToPage = 0;
    int MaxPage = 0;
};
